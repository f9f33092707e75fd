// DrawnNodes.h - where a view draws a graph's nodes, as GlGraph draws them: the one test by which
// the editing tools tell which nodes they may pick and which of nodes stacked under the cursor
// the user means.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <cmath>
#include <optional>

namespace Tervanix
{
	class Graph;

	namespace GL
	{
		class ViewState;
	}

	namespace detail
	{
		/// GlGraph draws a flat graph at z = 0 and every graph through the view's projection, which
		/// clips at the near and far planes: a node beyond them is not drawn, and the tools must
		/// not pick it. (Which kinds of view draw a graph at all follows from the views the tools
		/// are installed in, the ones that draw graphs of its dimension.)
		class DrawnNodes
		{
		public:
			DrawnNodes(const Graph& graph, const GL::ViewState& view);

			/// The window point (pixels with the origin bottom left, depth 0 at the near plane and
			/// 1 at the far one) at which the view draws a node at this graph position; nothing
			/// when the view does not draw it.
			std::optional<Eigen::Vector3d> windowPoint(const Eigen::Vector3d& position) const
			{
				Eigen::Vector3d p = position;
				if (m_flat)
					p.z() = 0.0;
				const Eigen::Vector4d h = m_toWindow * p.homogeneous();
				const Eigen::Vector3d window = h.head<3>() / h.w();
				if (!window.allFinite() || !(window.z() >= 0.0 && window.z() <= 1.0))
					return std::nullopt;
				return window;
			}

			/// How far a drawn node lies in depth from the slice shown, which decides among nodes
			/// stacked under the cursor: in an orthographic view (a slice view) the distance of its
			/// window depth from 0.5, where a slice view keeps the slice it shows, a measure of the
			/// world distance; 0 in a perspective view, which shows no slice.
			double offSlice(const Eigen::Vector3d& window) const { return m_orthographic ? std::abs(window.z() - 0.5) : 0.0; }

		private:
			Eigen::Matrix4d m_toWindow;
			bool m_flat = false;
			bool m_orthographic = false;
		};
	}
}
