// SingleSelection.cpp - picking the node under the cursor in flat and 3-D views.
#include "gui/SingleSelection.h"

#include "graph/Graph.h"
#include "graph/GraphUtils.h"
#include "gui/InteractionViews.h"
#include "gui/ViewCursor.h"
#include "sdk/gl/ViewState.h"

#include <Eigen/Geometry>
#include <Eigen/LU>

#include <QPoint>

#include <cmath>
#include <limits>

namespace Tervanix
{
	namespace
	{
		constexpr double markerPointSize = 8.0;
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
		m_marker.setPointSize(0.0);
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
		m_marker.setPointSize(0.0);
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
		const Eigen::Vector3d a1 = inverse.block<3, 1>(0, 0).normalized();
		const Eigen::Vector3d a2 = inverse.block<3, 1>(0, 1).normalized();
		const Eigen::Vector3d n = inverse.block<3, 1>(0, 2).normalized();

		const Graph& graph = *m_graph;
		const std::optional<unsigned long> candidate = GraphUtils::argmaxNode(graph, [&](const Graph::NodeInfo& node) {
			const Eigen::Vector3d d = p0 - detail::graphToWorld(graph, node.position);
			return -std::sqrt(std::pow(a1.dot(d), 2) + std::pow(a2.dot(d), 2) + std::pow(n.dot(d), 2));
		});
		if (!candidate)
			return std::nullopt;
		const Eigen::Vector3d d = p0 - detail::graphToWorld(graph, *detail::nodePosition(graph, *candidate));
		if (std::abs(a1.dot(d)) < tolerance && std::abs(a2.dot(d)) < tolerance && std::abs(n.dot(d)) < std::numeric_limits<double>::max())
			return candidate;
		return std::nullopt;
	}

	std::optional<unsigned long> SingleSelection::hitTestNodes3D(const QPoint& pixel, const GL::ViewState& view) const
	{
		if (!m_graph || m_graph->numNodes() == 0)
			return std::nullopt;
		// The ray under the cursor from the near to the far plane: right for perspective and
		// orthographic views alike.
		const Eigen::Vector3d nearPoint = detail::cursorWorld(pixel, view, 0.0);
		const Eigen::Vector3d farPoint = detail::cursorWorld(pixel, view, 1.0);
		const Eigen::ParametrizedLine<double, 3> ray(nearPoint, (farPoint - nearPoint).normalized());

		// Each node's distance to the ray in units of the diagonal pixel step at the node's own
		// depth, so that the tolerance is the same number of pixels near and far.
		const Graph& graph = *m_graph;
		std::optional<unsigned long> best;
		double bestScore = 0.0;
		graph.forEachNode([&](unsigned long id, const Graph::NodeInfo& node) {
			const Eigen::Vector3d w = detail::graphToWorld(graph, node.position);
			const double depth = view.project(w).z();
			if (!(depth >= 0.0 && depth <= 1.0))
				return;
			const double step = (detail::cursorWorld(pixel + QPoint(1, 1), view, depth) - detail::cursorWorld(pixel, view, depth)).norm();
			if (!(step > 0.0))
				return;
			const double score = ray.distance(w) / step;
			if (!best || score < bestScore)
			{
				best = id;
				bestScore = score;
			}
		});
		if (best && bestScore < pickRadius)
			return best;
		return std::nullopt;
	}
}
