// NeighborhoodSmoothing.h - explicit averaging of node positions with their neighbours: the first
// mode of the graph smoothing and the closing passes of the curve shortening.
#pragma once

#include "graph/Graph.h"

#include <Eigen/Core>

#include <cmath>

namespace Tervanix
{
	/// More passes than this smooth nothing further that matters, yet would run for hours.
	inline constexpr double kMaxSmoothingPasses = 10000.0;

	/// The direction of v, or zero for a zero vector (a node on top of its neighbour).
	inline Eigen::Vector3d unitOrZero(const Eigen::Vector3d& v)
	{
		const double squared = v.squaredNorm();
		return squared > 0.0 ? Eigen::Vector3d(v / std::sqrt(squared)) : Eigen::Vector3d::Zero();
	}

	/// Mode NeighborhoodWeightedAverage: ceil(strength) passes, each moving every node towards the
	/// mean of the neighbours it has edges to, as they were at the start of the pass. Terminal nodes
	/// stay when preserveTerminalEdges is set, else follow their chain's direction. A strength that
	/// is not a positive finite number changes nothing; at most kMaxSmoothingPasses passes are made.
	/// rounds > 1 gives the same positions as that many calls one after the other.
	void neighborhoodSmoothing(Graph& graph, double strength, bool preserveTerminalEdges, int rounds = 1);
}
