// ViewCursor.cpp - cursor points of the editing tools.
#include "gui/ViewCursor.h"

#include "graph/Graph.h"
#include "sdk/gl/draw/ViewState.h"

#include <QEvent>
#include <QMouseEvent>

namespace Tervanix::detail
{
	// Only the four mouse event types are cast to QMouseEvent. A null event or any other type
	// gives no position, so callers can pass every view event through.
	std::optional<QPoint> mousePosition(const QEvent* event)
	{
		if (!event)
			return std::nullopt;
		switch (event->type())
		{
		case QEvent::MouseButtonPress:
		case QEvent::MouseButtonRelease:
		case QEvent::MouseButtonDblClick:
		case QEvent::MouseMove:
			return static_cast<const QMouseEvent*>(event)->pos();
		default:
			return std::nullopt;
		}
	}

	Eigen::Vector3d windowPoint(const QPoint& pixel, const GL::ViewState& view, double depth)
	{
		// Qt counts rows from the top of the view, OpenGL from the bottom of the viewport.
		const Eigen::Vector4i& viewport = view.viewport();
		// The 0.5 offsets put the point at the pixel's centre. For example, with viewport (0, 0,
		// 800, 600) and pixel (10, 20), the window point is (10.5, 579.5, depth).
		return Eigen::Vector3d(viewport[0] + pixel.x() + 0.5, viewport[1] + viewport[3] - pixel.y() - 0.5, depth);
	}

	Eigen::Vector3d cursorWorld(const QPoint& pixel, const GL::ViewState& view, double depth)
	{
		// The default depth of 0.5 lies halfway between near (0) and far (1) in OpenGL's default
		// depth range.
		return view.unproject(windowPoint(pixel, view, depth));
	}

	Eigen::Vector3d graphToWorld(const Graph& graph, const Eigen::Vector3d& position)
	{
		const Eigen::Matrix4d m = graph.matrixToWorld();
		// Only the upper 3×4 affine part of the matrix is applied, so a bottom row other than (0,
		// 0, 0, 1) has no effect.
		return m.topLeftCorner<3, 3>() * position + m.topRightCorner<3, 1>();
	}

	Eigen::Vector3d worldToGraph(const Graph& graph, const Eigen::Vector3d& world)
	{
		const Eigen::Matrix4d m = graph.matrixFromWorld();
		// This uses matrixFromWorld, so graphToWorld followed by worldToGraph gives back the same
		// point only when the two matrices are inverses.
		return m.topLeftCorner<3, 3>() * world + m.topRightCorner<3, 1>();
	}

	std::optional<Eigen::Vector3d> nodePosition(const Graph& graph, unsigned long id)
	{
		// Checking hasNode first means nodeInfo is only called for an id the graph still has.
		if (!graph.hasNode(id))
			return std::nullopt;
		return graph.nodeInfo(id).position;
	}
}
