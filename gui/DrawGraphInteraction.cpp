// DrawGraphInteraction.cpp - drawing nodes and edges with the mouse.
#include "gui/DrawGraphInteraction.h"

#include "graph/Graph.h"
#include "graph/GraphUtils.h"
#include "gui/ViewCursor.h"

#include <QMouseEvent>

namespace Tervanix
{
	namespace
	{
		bool isNode(const Graph& graph, unsigned long id)
		{
			return graph.hasNode(id);
		}
	}

	DrawGraphInteraction::~DrawGraphInteraction()
	{
		// Removing the preview here keeps a node and edge that only followed the cursor from
		// outliving the tool in the graph.
		removePreview();
	}

	void DrawGraphInteraction::removePreview()
	{
		// The preview is taken out of the graph only while a graph is set; the id is dropped
		// either way, so a later call does nothing.
		if (m_previewNode && m_graph)
			m_graph->removeNode(*m_previewNode);
		m_previewNode.reset();
	}

	void DrawGraphInteraction::setMode(InteractionMode mode)
	{
		if (mode != Active)
			removePreview();
		SingleSelection::setMode(mode);
	}

	void DrawGraphInteraction::setGraph(Graph* graph)
	{
		// The preview lives in the old graph, so it must be removed before the base class switches
		// m_graph to the new one.
		if (graph != m_graph)
			removePreview();
		SingleSelection::setGraph(graph);
	}

	void DrawGraphInteraction::graphDeleted()
	{
		// The graph is gone with its preview node; nothing may touch it.
		m_previewNode.reset();
		SingleSelection::graphDeleted();
	}

	bool DrawGraphInteraction::viewEvent(QEvent* event, const GL::ViewState& view)
	{
		// The base class sees every event first, whatever this tool does with it afterwards.
		SingleSelection::viewEvent(event, view);
		const std::optional<QPoint> pixel = detail::mousePosition(event);
		if (!pixel || !m_graph)
			return false;
		const auto* mouse = static_cast<const QMouseEvent*>(event);

		// While Passive, the only thing that starts drawing is a middle press over a hovered node,
		// and that node becomes the start of the chain.
		if (m_hoveredNode && m_mode == Passive)
		{
			if (event->type() != QEvent::MouseButtonPress || mouse->button() != Qt::MiddleButton)
				return false;
			setMode(Active);
			m_lastNode = *m_hoveredNode;
		}
		else if (m_mode != Active)
			return false;

		Graph& graph = *m_graph;
		const Eigen::Vector3d q = detail::worldToGraph(graph, detail::cursorWorld(*pixel, view));
		switch (event->type())
		{
		case QEvent::MouseButtonPress:
		{
			if (mouse->button() != Qt::LeftButton && mouse->button() != Qt::RightButton)
				return true;
			// Left and right presses both add a node at the cursor, joined to the last node when
			// it still exists.
			const unsigned long n = graph.addNode(Graph::NodeInfo(q, {}));
			// The last node may have been deleted since it was drawn: then the chain starts anew.
			if (graph.numNodes() > 1 && isNode(graph, m_lastNode) && m_lastNode != n)
			{
				graph.addEdge(m_lastNode, n, Graph::EdgeInfo());
				// Its features hold their defaults until measured: the save says so.
				GraphUtils::noteEdgesDrawn(graph);
			}
			m_lastNode = n;
			// The new node replaces the preview; the next mouse move makes a fresh preview from n.
			removePreview();
			// A right press ends the chain after adding its node.
			if (mouse->button() == Qt::RightButton)
				setMode(Passive);
			return true;
		}
		case QEvent::MouseMove:
			if (graph.numNodes() == 0)
				return false;
			// While the preview node still exists it only follows the cursor.
			if (m_previewNode && isNode(graph, *m_previewNode))
			{
				graph.editNode(*m_previewNode, [&](Graph::NodeInfo& node) { node.position = q; });
				return true;
			}
			// The preview id is cleared before anything else, so an id the graph has since lost is
			// never reused.
			m_previewNode.reset();
			if (!isNode(graph, m_lastNode))
				return true;
			// The preview is a real node with an edge from the last node, so it is drawn like the
			// rest of the graph.
			m_previewNode = graph.addNode(Graph::NodeInfo(q, {}));
			graph.addEdge(m_lastNode, *m_previewNode, Graph::EdgeInfo());
			return true;
		default:
			return true;
		}
	}
}
