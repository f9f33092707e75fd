// DrawnNodes.cpp - the graph-to-window matrix of a view.
#include "gui/DrawnNodes.h"

#include "graph/Graph.h"
#include "sdk/gl/draw/ViewState.h"

namespace Tervanix::detail
{
	DrawnNodes::DrawnNodes(const Graph& graph, const GL::ViewState& view)
		: m_flat(graph.dimension() == Graph::Dimension::TwoD)
		, m_orthographic(view.isOrthographic())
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
}
