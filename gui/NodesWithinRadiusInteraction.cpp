// NodesWithinRadiusInteraction.cpp - the circular cursor, and moving and deleting the nodes in it.
#include "gui/NodesWithinRadiusInteraction.h"

#include "graph/Graph.h"
#include "graph/GraphUtils.h"
#include "gui/DrawnNodes.h"
#include "gui/InteractionViews.h"
#include "gui/ViewCursor.h"
#include "sdk/gl/draw/ViewState.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace Tervanix
{
	// Delegates to the default constructor so the circle's look is set in one place, then records
	// the widget; the circle joins views only once setGraph receives a graph.
	NodesWithinRadiusInteraction::NodesWithinRadiusInteraction(DisplayWidgetMulti& widget)
		: NodesWithinRadiusInteraction()
	{
		m_widget = &widget;
	}

	NodesWithinRadiusInteraction::NodesWithinRadiusInteraction()
	{
		// The circle starts hidden at the origin with the default radius of 50; the first Passive
		// mouse event places and shows it.
		m_circle.setColor(Eigen::Vector3d(0, 0.5, 0));
		m_circle.setCenter(Eigen::Vector3d::Zero());
		m_circle.setRadius(m_radius);
		m_circle.setLabelVisible(false);
		m_circle.setVisible(false);
	}

	NodesWithinRadiusInteraction::~NodesWithinRadiusInteraction()
	{
		detail::removeFromMarkerViews(m_widget, &m_circle);
	}

	void NodesWithinRadiusInteraction::setGraph(Graph* graph)
	{
		if (m_graph)
			detail::removeFromMarkerViews(m_widget, &m_circle);
		m_graph = graph;
		if (m_graph)
			detail::addToEditingViews(m_widget, &m_circle, m_graph->dimension());
	}

	void NodesWithinRadiusInteraction::setRadius(double radius)
	{
		// Example: 150 becomes 100 and 0.5 becomes 1, the same bounds the Control-wheel keeps.
		m_radius = std::clamp(radius, minimumRadius, maximumRadius);
		m_circle.setRadius(m_radius);
	}

	void NodesWithinRadiusInteraction::cleanVisualizations()
	{
		m_circle.setVisible(false);
	}

	bool NodesWithinRadiusInteraction::viewEvent(QEvent* event, const GL::ViewState& view)
	{
		// With an empty graph every event is ignored, the Control-wheel included, so the radius
		// cannot change then.
		if (!event || !m_graph || m_graph->numNodes() == 0)
			return false;

		if (event->type() == QEvent::Wheel)
		{
			const auto* wheel = static_cast<const QWheelEvent*>(event);
			if (wheel->modifiers() != Qt::ControlModifier)
				return false;
			const int dy = wheel->angleDelta().y();
			// A Control-wheel event without vertical movement is still reported as used, so no
			// later interaction receives it.
			if (dy == 0)
				return true;
			// A fixed step per wheel event, whatever the wheel's resolution.
			const double step = (maximumRadius - minimumRadius) * 0.03;
			// The step is (100 - 1) * 0.03 = 2.97 pixels: from 50, one notch up gives 52.97; the
			// clamp stops at 100 or 1.
			m_radius = std::clamp(m_radius + (dy > 0 ? step : -step), minimumRadius, maximumRadius);
			m_circle.setRadius(m_radius);
			return true;
		}

		const std::optional<QPoint> pixel = detail::mousePosition(event);
		if (!pixel)
			return false;
		// Only Passive mode moves the circle and refreshes m_collectedNodes; in Active or Off the
		// circle is hidden and the last collected set stays for the derived tools. Mouse events
		// are never reported as used here, so a derived viewEvent can still act on them.
		if (m_mode == Passive)
		{
			const Eigen::Vector3d p = detail::cursorWorld(*pixel, view);
			// The circle's axes are the world steps of one pixel across the screen at p, so its
			// radius is measured in pixels, matching the pixel distance test in drawnNodesWithin.
			const auto [u, v] = view.unprojectPixelIncrement(p);
			m_circle.setCenter(p);
			m_circle.setAxes(u, v);
			m_circle.setRadius(m_radius);
			m_circle.setVisible(true);
			m_collectedNodes = hitTestNodes(*pixel, view);
		}
		else
			cleanVisualizations();
		return false;
	}

	std::vector<unsigned long> NodesWithinRadiusInteraction::hitTestNodes(const QPoint& pixel, const GL::ViewState& view) const
	{
		if (!m_graph)
			return {};
		// A dimension matching neither case yields no nodes.
		switch (m_graph->dimension())
		{
		case Graph::Dimension::TwoD: return hitTestNodes2D(pixel, view);
		case Graph::Dimension::ThreeD: return hitTestNodes3D(pixel, view);
		}
		return {};
	}

	std::vector<unsigned long> NodesWithinRadiusInteraction::hitTestNodes2D(const QPoint& pixel, const GL::ViewState& view) const
	{
		return drawnNodesWithin(pixel, view);
	}

	std::vector<unsigned long> NodesWithinRadiusInteraction::hitTestNodes3D(const QPoint& pixel, const GL::ViewState& view) const
	{
		return drawnNodesWithin(pixel, view);
	}

	std::vector<unsigned long> NodesWithinRadiusInteraction::drawnNodesWithin(const QPoint& pixel, const GL::ViewState& view) const
	{
		std::vector<unsigned long> nodes;
		if (!m_graph || m_graph->numNodes() == 0)
			return nodes;
		// The circle is drawn with a radius in pixels, so the nodes are measured in pixels too.
		const Eigen::Vector3d cursor = detail::windowPoint(pixel, view, 0.5);
		// windowPoint gives no value for a node the view does not draw, so such nodes are never
		// collected.
		const detail::DrawnNodes drawn(*m_graph, view);
		m_graph->forEachNode([&](unsigned long id, const Graph::NodeInfo& node) {
			const std::optional<Eigen::Vector3d> window = drawn.windowPoint(node.position);
			// Only screen x and y are compared, so depth plays no part; the strict comparison
			// leaves out a node exactly radius pixels away.
			if (window && (window->head<2>() - cursor.head<2>()).norm() < m_radius)
				nodes.push_back(id);
		});
		return nodes;
	}

	MoveNodesInteraction::~MoveNodesInteraction() = default;

	void MoveNodesInteraction::graphDeleted()
	{
		// The id lists are emptied before the base forgets the graph and switches Off, so no id of
		// the destroyed graph is used later.
		m_draggedNodes.clear();
		m_startPositions.clear();
		m_collectedNodes.clear();
		NodesWithinRadiusInteraction::graphDeleted();
	}

	bool MoveNodesInteraction::viewEvent(QEvent* event, const GL::ViewState& view)
	{
		NodesWithinRadiusInteraction::viewEvent(event, view);
		const std::optional<QPoint> pixel = detail::mousePosition(event);
		if (!pixel || !m_graph)
			return false;
		const Eigen::Vector3d p = detail::cursorWorld(*pixel, view);
		const auto* mouse = static_cast<const QMouseEvent*>(event);

		if (m_mode == Passive)
		{
			if (event->type() != QEvent::MouseButtonPress || mouse->button() != Qt::LeftButton)
				return false;
			setMode(Active);
			// The press point is kept; each move measures its offset from it rather than from the
			// previous move, so small errors do not add up over a drag.
			m_startPoint = p;
			m_draggedNodes.clear();
			m_startPositions.clear();
			// Nodes collected before the graph emptied may be gone: they are left out.
			for (unsigned long id : m_collectedNodes)
				if (const auto position = detail::nodePosition(*m_graph, id))
				{
					m_draggedNodes.push_back(id);
					m_startPositions.push_back(*position);
				}
			return true;
		}
		if (m_mode == Active)
		{
			if (event->type() == QEvent::MouseButtonRelease)
			{
				setMode(Passive);
				m_draggedNodes.clear();
				m_startPositions.clear();
				return true;
			}
			if (event->type() == QEvent::MouseMove)
			{
				// Example: the cursor moving from graph (0,0,0) to (2,1,0) puts a node that
				// started at (5,5,5) at (7,6,5).
				const Eigen::Vector3d delta = detail::worldToGraph(*m_graph, p) - detail::worldToGraph(*m_graph, m_startPoint);
				for (std::size_t i = 0; i < m_draggedNodes.size(); ++i)
					m_graph->editNode(m_draggedNodes[i], [&](Graph::NodeInfo& node) { node.position = m_startPositions[i] + delta; });
				// With no dragged nodes nothing was edited, so no change is reported.
				if (!m_draggedNodes.empty())
					GraphUtils::notePositionsChanged(*m_graph);
				return true;
			}
		}
		return false;
	}

	DeleteNodesInteraction::~DeleteNodesInteraction() = default;

	void DeleteNodesInteraction::graphDeleted()
	{
		m_pendingNodes.clear();
		m_collectedNodes.clear();
		NodesWithinRadiusInteraction::graphDeleted();
	}

	bool DeleteNodesInteraction::viewEvent(QEvent* event, const GL::ViewState& view)
	{
		NodesWithinRadiusInteraction::viewEvent(event, view);
		if (!event || !m_graph)
			return false;
		if (detail::mousePosition(event) && m_mode != Off)
		{
			// Each mouse event outside mode Off takes a copy of the circle's current nodes and
			// stays unused, so Delete acts on what was inside at the last mouse event.
			m_pendingNodes = m_collectedNodes;
			return false;
		}
		if (event->type() == QEvent::KeyPress && static_cast<const QKeyEvent*>(event)->key() == Qt::Key_Delete)
		{
			for (unsigned long id : m_pendingNodes)
				m_graph->removeNode(id);
			// Emptied afterwards, so a second Delete without a new mouse event removes nothing.
			m_pendingNodes.clear();
			return true;
		}
		return false;
	}
}
