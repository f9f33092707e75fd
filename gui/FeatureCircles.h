// FeatureCircles.h - rings that show an edge feature (such as the vessel diameter) around the
// edges of a graph: one 4x4 matrix per ring maps the unit circle into graph coordinates.
#pragma once

#include <Eigen/Core>

#include <functional>
#include <string>
#include <vector>

namespace Tervanix
{
	class Graph;

	namespace detail
	{
		/// One ring of a linear chain: the chain's direction at its middle, the reduced feature value
		/// and the centre.
		struct ChainRecord
		{
			Eigen::Vector3d direction;
			double value;
			Eigen::Vector3d centre;
		};

		/// Appends one matrix per ring for the graph's `featureCircleOptions`; with `values`, that
		/// vector is replaced by the unscaled value of each ring. Nothing without a graph, options,
		/// a feature name that names an edge feature, or edges.
		void gatherDiameters(const Graph* graph, std::vector<Eigen::Matrix4d>& matrices, std::vector<double>* values);

		/// Walks the graph depth-first and reduces the feature along every linear chain (nodes with
		/// two adjacency entries) between nodes of other degrees. Every chain starts at the node it
		/// was reached from, so the rings lie on the graph.
		std::vector<ChainRecord> accumulateFeatureAndMidpoints(const Graph* graph, const std::function<double(const std::vector<double>&)>& reduce, int featureIndex);

		/// The label of a ring: the point on the ring in the direction of its first axis, and the
		/// text "{:.3g} {suffix}" of the value (the ring's diameter when `value` is null).
		std::pair<Eigen::Vector3d, std::string> circleLabel(const Eigen::Matrix4d& circle, const double* value, const std::string& suffix);
	}
}
