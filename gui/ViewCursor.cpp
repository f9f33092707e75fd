// ViewCursor.cpp - cursor points of the editing tools.
#include "gui/ViewCursor.h"

#include "graph/Graph.h"
#include "sdk/gl/draw/ViewState.h"

#include <QEvent>
#include <QMouseEvent>

namespace Tervanix::detail
{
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
		return Eigen::Vector3d(viewport[0] + pixel.x() + 0.5, viewport[1] + viewport[3] - pixel.y() - 0.5, depth);
	}

	Eigen::Vector3d cursorWorld(const QPoint& pixel, const GL::ViewState& view, double depth)
	{
		return view.unproject(windowPoint(pixel, view, depth));
	}

	Eigen::Vector3d graphToWorld(const Graph& graph, const Eigen::Vector3d& position)
	{
		const Eigen::Matrix4d m = graph.matrixToWorld();
		return m.topLeftCorner<3, 3>() * position + m.topRightCorner<3, 1>();
	}

	Eigen::Vector3d worldToGraph(const Graph& graph, const Eigen::Vector3d& world)
	{
		const Eigen::Matrix4d m = graph.matrixFromWorld();
		return m.topLeftCorner<3, 3>() * world + m.topRightCorner<3, 1>();
	}

	WindowProjection::WindowProjection(const Graph& graph, const GL::ViewState& view)
	{
		// The viewport transform is affine, so it goes before the division by w as well as after.
		const Eigen::Vector4i& vp = view.viewport();
		Eigen::Matrix4d viewport = Eigen::Matrix4d::Identity();
		viewport(0, 0) = 0.5 * vp[2];
		viewport(0, 3) = vp[0] + 0.5 * vp[2];
		viewport(1, 1) = 0.5 * vp[3];
		viewport(1, 3) = vp[1] + 0.5 * vp[3];
		viewport(2, 2) = 0.5;
		viewport(2, 3) = 0.5;
		m_toWindow = viewport * view.projectionMatrix() * view.viewMatrix() * graph.matrixToWorld();
	}

	std::optional<Eigen::Vector3d> nodePosition(const Graph& graph, unsigned long id)
	{
		if (!graph.hasNode(id))
			return std::nullopt;
		return graph.nodeInfo(id).position;
	}
}
