// MoveNodeInteraction.cpp - dragging one node.
#include "gui/MoveNodeInteraction.h"

#include "graph/Graph.h"
#include "graph/GraphUtils.h"
#include "gui/ViewCursor.h"
#include "sdk/gl/draw/ViewState.h"

#include <QMouseEvent>

namespace Tervanix
{
	MoveNodeInteraction::~MoveNodeInteraction() = default;

	bool MoveNodeInteraction::viewEvent(QEvent* event, const GL::ViewState& view)
	{
		SingleSelection::viewEvent(event, view);
		const std::optional<QPoint> pixel = detail::mousePosition(event);
		if (!pixel || !m_graph)
			return false;
		const auto* mouse = static_cast<const QMouseEvent*>(event);

		if (m_hoveredNode && m_mode == Passive)
		{
			if (event->type() != QEvent::MouseButtonPress || mouse->button() != Qt::LeftButton)
				return false;
			// A press only takes the node: a click without a drag leaves it where it is.
			setMode(Active);
			m_draggedNode = *m_hoveredNode;
			return true;
		}
		if (m_mode != Active)
			return false;
		if (event->type() == QEvent::MouseButtonRelease)
		{
			setMode(Passive);
			return true;
		}
		if (event->type() == QEvent::MouseMove)
		{
			const std::optional<Eigen::Vector3d> position = detail::nodePosition(*m_graph, m_draggedNode);
			if (!position)
				return true;
			// Unprojected at the node's own window depth, so the node stays at its depth in the
			// view and only follows the cursor across the screen.
			const double depth = view.project(detail::graphToWorld(*m_graph, *position)).z();
			const Eigen::Vector3d q = detail::worldToGraph(*m_graph, detail::cursorWorld(*pixel, view, depth));
			m_graph->editNode(m_draggedNode, [&](Graph::NodeInfo& node) { node.position = q; });
			GraphUtils::notePositionsChanged(*m_graph);
		}
		return true;
	}
}
