// SingleSelection.cpp - picking the node under the cursor in flat and 3-D views.
#include "gui/SingleSelection.h"

#include "graph/Graph.h"
#include "gui/DrawnNodes.h"
#include "gui/InteractionViews.h"
#include "gui/ViewCursor.h"
#include "sdk/gl/draw/ViewState.h"

#include <Eigen/LU>

#include <QPoint>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace Tervanix
{
	namespace
	{
		constexpr float markerPointSize = 8.0f;
	}

	SingleSelection::SingleSelection(DisplayWidgetMulti& widget)
		: SingleSelection()
	{
		m_widget = &widget;
		detail::addToMarkerViews(m_widget, &m_marker);
	}

	SingleSelection::SingleSelection()
	{
		m_marker.setColor(Eigen::Vector3d(0, 1, 0));
		m_marker.setVisible(false);
		m_marker.setPointSize(0.0f);
	}

	SingleSelection::~SingleSelection()
	{
		detail::removeFromMarkerViews(m_widget, &m_marker);
	}

	bool SingleSelection::viewEvent(QEvent* event, const GL::ViewState& view)
	{
		const std::optional<QPoint> pixel = detail::mousePosition(event);
		if (!pixel)
			return false;
		m_hoveredNode = hitTestNodes(*pixel, view);
		if (m_hoveredNode && m_mode == Passive)
		{
			m_marker.setPoint(detail::graphToWorld(*m_graph, *detail::nodePosition(*m_graph, *m_hoveredNode)));
			m_marker.setVisible(true);
			m_marker.setPointSize(markerPointSize);
		}
		else
			cleanVisualizations();
		return false;
	}

	void SingleSelection::cleanVisualizations()
	{
		m_marker.setVisible(false);
		m_marker.setPointSize(0.0f);
	}

	void SingleSelection::setGraph(Graph* graph)
	{
		Interaction::setGraph(graph);
		// A node is marked only where its graph is drawn: a 3-D graph's not in the flat view.
		detail::removeFromMarkerViews(m_widget, &m_marker);
		if (graph)
			detail::addToEditingViews(m_widget, &m_marker, graph->dimension());
		else
			detail::addToMarkerViews(m_widget, &m_marker);
	}

	void SingleSelection::graphDeleted()
	{
		m_hoveredNode.reset();
		Interaction::graphDeleted();
	}

	std::optional<unsigned long> SingleSelection::hitTestNodes(const QPoint& pixel, const GL::ViewState& view) const
	{
		if (!m_graph)
			return std::nullopt;
		switch (m_graph->dimension())
		{
		case Graph::Dimension::TwoD: return hitTestNodes2D(pixel, view);
		case Graph::Dimension::ThreeD: return hitTestNodes3D(pixel, view);
		}
		return std::nullopt;
	}

	std::optional<unsigned long> SingleSelection::hitTestNodes2D(const QPoint& pixel, const GL::ViewState& view) const
	{
		if (!m_graph || m_graph->numNodes() == 0)
			return std::nullopt;
		const Eigen::Vector3d p0 = detail::cursorWorld(pixel, view);
		const Eigen::Vector3d p1 = detail::cursorWorld(pixel + QPoint(1, 1), view);
		const double tolerance = pickRadius * (p1 - p0).norm();

		// The view axes in world space: the columns of the inverse view matrix.
		const Eigen::Matrix4d inverse = view.viewMatrix().inverse();
		Eigen::Matrix3d axes;
		axes.row(0) = inverse.block<3, 1>(0, 0).normalized().transpose();
		axes.row(1) = inverse.block<3, 1>(0, 1).normalized().transpose();
		axes.row(2) = inverse.block<3, 1>(0, 2).normalized().transpose();
		const Eigen::Matrix4d toWorld = m_graph->matrixToWorld();
		const Eigen::Matrix3d rotation = toWorld.topLeftCorner<3, 3>();
		const Eigen::Vector3d translation = toWorld.topRightCorner<3, 1>();
		// The offset of a node from the cursor point along the view axes (in the view plane
		// and in depth).
		auto offset = [&](const Eigen::Vector3d& position) -> Eigen::Vector3d { return axes * (p0 - (rotation * position + translation)); };

		// Among the nodes the view draws, the one nearest to the cursor point in space, depth
		// included; the lowest id among equals.
		const detail::DrawnNodes drawn(*m_graph, view);
		std::optional<unsigned long> candidate;
		Eigen::Vector3d candidateOffset = Eigen::Vector3d::Zero();
		double best = 0.0;
		m_graph->forEachNode([&](unsigned long id, const Graph::NodeInfo& node) {
			if (!drawn.windowPoint(node.position))
				return;
			const Eigen::Vector3d d = offset(node.position);
			const double distance = d.norm();
			if (!candidate || distance < best)
			{
				candidate = id;
				candidateOffset = d;
				best = distance;
			}
		});
		// Only that node is tried, in a square window around the cursor; any finite depth passes.
		if (candidate && std::abs(candidateOffset[0]) < tolerance && std::abs(candidateOffset[1]) < tolerance && std::abs(candidateOffset[2]) < std::numeric_limits<double>::max())
			return candidate;
		return std::nullopt;
	}

	std::optional<unsigned long> SingleSelection::hitTestNodes3D(const QPoint& pixel, const GL::ViewState& view) const
	{
		if (!m_graph || m_graph->numNodes() == 0)
			return std::nullopt;
		// Measured on screen, in window pixels at each node: the same tolerance near and far, and
		// for perspective and orthographic views alike. The tolerance is pickRadius diagonal
		// pixel steps.
		const Eigen::Vector3d cursor = detail::windowPoint(pixel, view, 0.5);
		const detail::DrawnNodes drawn(*m_graph, view);
		const double tolerance = pickRadius * std::numbers::sqrt2;
		struct Candidate
		{
			unsigned long id;
			double distance;
			double offSlice;
		};
		std::vector<Candidate> candidates;
		double nearest = tolerance;
		m_graph->forEachNode([&](unsigned long id, const Graph::NodeInfo& node) {
			const std::optional<Eigen::Vector3d> window = drawn.windowPoint(node.position);
			if (!window)
				return;
			const double distance = (window->head<2>() - cursor.head<2>()).norm();
			if (distance < tolerance)
			{
				candidates.push_back({id, distance, drawn.offSlice(*window)});
				nearest = std::min(nearest, distance);
			}
		});
		// Nodes within a pixel of the nearest one lie under the same spot, as a vessel seen along
		// its course in a slice view: the user means the one nearest the slice shown, then the
		// nearest on screen, then the lowest id.
		std::optional<Candidate> best;
		for (const Candidate& c : candidates)
			if (c.distance <= nearest + stackedWithin && (!best || c.offSlice < best->offSlice || (c.offSlice == best->offSlice && c.distance < best->distance)))
				best = c;
		if (!best)
			return std::nullopt;
		return best->id;
	}
}
