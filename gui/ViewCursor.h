// ViewCursor.h - where the editing tools' mouse cursor is: the event's pixel, its window point at a
// depth, and the conversions between world and graph coordinates.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <optional>

class QEvent;
class QPoint;

namespace Tervanix
{
	class Graph;

	namespace GL
	{
		class ViewState;
	}

	namespace detail
	{
		/// The mouse event's position in view pixels (origin top left), each coordinate rounded to
		/// the nearest integer as Qt's pos() rounds it; empty for any other event.
		std::optional<QPoint> mousePosition(const QEvent* event);

		/// The window point (OpenGL's, origin bottom left) at the centre of the view pixel under
		/// the cursor, at the given window depth.
		Eigen::Vector3d windowPoint(const QPoint& pixel, const GL::ViewState& view, double depth);
		/// The world point under the cursor at the given window depth.
		Eigen::Vector3d cursorWorld(const QPoint& pixel, const GL::ViewState& view, double depth = 0.5);

		/// Graph coordinates to world and back through the graph's matrix (its affine part).
		Eigen::Vector3d graphToWorld(const Graph& graph, const Eigen::Vector3d& position);
		Eigen::Vector3d worldToGraph(const Graph& graph, const Eigen::Vector3d& world);
		/// The node's position in graph coordinates, or nothing when the node is gone.
		std::optional<Eigen::Vector3d> nodePosition(const Graph& graph, unsigned long id);
	}
}
