// GraphUtils.h - free functions over graphs: leaves, linear chains and segments, the cycle test, hop
// distances and shortest paths, feature transfer, clamping and smoothing along segments.
#pragma once

#include "graph/Graph.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Tervanix
{
	class SharedImage;
}

/// Terms used below:
/// - ascending order: nodes by ascending id, a node's entries by ascending neighbour id;
/// - entry count: Graph::entryCount(id), markers included, a self loop once; entry count 2 makes
///   a chain node;
/// - segment: the walk of collectLinearPathFeatures from a node through one neighbour along chain
///   nodes, ending after the first node whose entry count is not 2, or closing a ring to its start.
namespace Tervanix::GraphUtils
{
	using Reduction = std::function<double(const std::vector<double>&)>;

	// Paths, segments and cycles

	/// Nodes of total degree 1, ascending (a node with only a self loop has degree 2).
	std::vector<unsigned long> findLeafNodes(const Graph& graph);

	/// The graph's guided walk from start, in which choose picks the next node among the unvisited
	/// neighbours (null ends the walk). An empty choose throws std::bad_function_call when start is
	/// a node.
	void traversePath(const Graph& graph, unsigned long start, const std::function<const Graph::NodeInfo*(std::vector<const Graph::NodeInfo*>)>& choose);

	/// The node with the highest score; of equal scores the lowest id. A NaN score never beats a
	/// number. No value for an empty graph.
	std::optional<unsigned long> argmaxNode(const Graph& graph,
		const std::function<double(unsigned long, const Graph::NodeInfo&, const Graph::Adjacency&)>& score);
	std::optional<unsigned long> argmaxNode(const Graph& graph, const std::function<double(const Graph::NodeInfo&)>& score);

	/// Sum of the values, 0.0 for none.
	inline double sumReduction(const std::vector<double>& values)
	{
		double sum = 0.0;
		for (double v : values)
			sum += v;
		return sum;
	}

	/// Mean of the values, 0.0 for none.
	inline double avgReduction(const std::vector<double>& values)
	{
		return values.empty() ? 0.0 : sumReduction(values) / static_cast<double>(values.size());
	}

	/// Walks the segment from start through next (or through start's lowest neighbour when next is
	/// not one) and returns edge feature featureIndex of every edge passed, in walking order. The
	/// walk's nodes are appended to pathNodes, start first and again last when the walk closed a
	/// ring; value i belongs to the edge between path node i and i + 1.
	/// Throws std::out_of_range for a featureIndex that is not an edge feature.
	std::vector<double> collectLinearPathFeatures(Graph& graph, unsigned long start, unsigned long next, int featureIndex, std::vector<unsigned long>& pathNodes);

	/// reduce applied to the values of collectLinearPathFeatures.
	double aggregateLinearPathFeatures(Graph& graph, unsigned long start, unsigned long next, int featureIndex, Reduction reduce, std::vector<unsigned long>& pathNodes);

	/// True when the graph, every edge taken as a connection between its two nodes, has no cycle.
	/// A self loop is a cycle, and so is a pair of opposite directed edges.
	bool isAcyclic(const Graph& graph);

	/// The cycle test's depth-first search from node, whose way back to parent is not a cycle.
	/// True when a cycle is reachable. Runs on its own stack, so chains of any length are fine.
	bool dfsCycleHelper(unsigned long node, std::unordered_set<unsigned long>& visited, std::unordered_set<unsigned long>& onStack, const Graph& graph,
		std::optional<unsigned long> parent);

	/// Writes into int parameter attributeName of every node's properties its hop distance to the
	/// nearest target, ignoring edge directions and never entering an excluded node (targets get 0
	/// and are expanded even when excluded). Other nodes lose the parameter. Returns true.
	/// Throws std::out_of_range("map::at") for a target that is not a node.
	bool multipleTargetShortestPaths(Graph& graph, std::set<unsigned long> targets, const std::set<unsigned long>& excluded, const std::string& attributeName);
	bool singleTargetShortestPaths(Graph& graph, unsigned long target, const std::set<unsigned long>& excluded, const std::string& attributeName);
	/// Distances are symmetric: the same as singleTargetShortestPaths.
	bool singleSourceShortestPaths(Graph& graph, unsigned long source, const std::set<unsigned long>& excluded, const std::string& attributeName);
	/// The same as multipleTargetShortestPaths.
	bool multipleSourceShortestPaths(Graph& graph, const std::set<unsigned long>& sources, const std::set<unsigned long>& excluded, const std::string& attributeName);

	/// Descends the hop-distance attribute from start towards its target: start, ..., target.
	/// An empty list when start is the target (or no neighbour is nearer); no value when start has
	/// no attribute. Throws std::out_of_range("map::at") when start is not a node.
	std::optional<std::vector<unsigned long>> shortestPath(const Graph& graph, unsigned long start, const std::string& attributeName);

	/// The path of least total edge feature "length" from start to end along edge directions, with
	/// that total. A missing "length" feature is created from the node positions first. No value,
	/// with an error logged, for a start or end that is not a node or a negative length met on the
	/// way; no value without a message when end cannot be reached.
	std::optional<std::pair<std::vector<unsigned long>, double>> shortestGeometricPath(Graph& graph, unsigned long start, unsigned long end);

	// Feature transfer and smoothing

	/// Edge feature edgeFeatureName (created when missing) of every edge becomes combine of node
	/// feature nodeFeatureIndex at its two ends: combine(source, target) for a directed edge,
	/// combine(higher id, lower id) for an undirected one. Returns the edge feature's index, or -1
	/// without any change for a nodeFeatureIndex that is not a node feature.
	int transformNodeFeatureToEdge(Graph& graph, unsigned long nodeFeatureIndex, std::function<double(double, double)> combine, const std::string& edgeFeatureName);

	/// Reduces edge feature featureIndex over every segment (junction segments first, then those
	/// from leaves, then closed rings) and writes the result into edge feature outputName (created
	/// when missing) of every edge of the segment; where segments overlap the first decides. An
	/// edge that no segment passes is a segment of its own.
	void accumulateFeatureAlongSegments(Graph& graph, Reduction reduce, int featureIndex, const std::string& outputName);
	/// Throws std::bad_optional_access, changing nothing, when inputName is not an edge feature.
	void accumulateFeatureAlongSegments(Graph& graph, Reduction reduce, const std::string& inputName, const std::string& outputName);

	/// Per segment: with clamp, values above factor times a bound (the median, lowered by the
	/// branches at the segment's ends, or Murray's law for short segments) are cut to it; with a
	/// window w >= 1, each value becomes the median of the values up to w positions away.
	/// NaN values order after all numbers in medians and never bound a segment.
	void clampAndSmoothEdgeFeature(Graph& graph, int featureIndex, bool clamp, std::optional<int> window, double factor);

	/// Extends every leaf outwards by new nodes one pixel apart while the label image is non-zero
	/// (a position reads the voxel whose centre is nearest). The new edges carry the leaf edge's
	/// feature values. Throws std::invalid_argument, changing nothing, unless the image has CPU
	/// memory of 8-bit unsigned pixels.
	void extendLeavesToEdge(Graph& graph, const SharedImage& labels);

	/// What a user wants to know first about a centerline graph.
	struct Summary
	{
		long nodes = 0;
		long edges = 0;
		long components = 0;
		/// Independent cycles: edges - nodes + components.
		long cycles = 0;
		long branchPoints = 0;	///< nodes with three or more edge ends
		long endPoints = 0;		///< nodes with one edge end
		/// The sum of the edges' "length" values, or of the distances of their end positions
		/// when the graph has no "length" feature.
		double totalLength = 0.0;
		/// The range of the finite "diameter" values; empty without such a feature or edges.
		std::optional<double> minDiameter;
		std::optional<double> maxDiameter;
	};
	/// The summary in one pass over the edges (a self loop counts two edge ends).
	Summary summarize(const Graph& graph);

	/// Null when every node position is finite; otherwise names the first node (ascending id) with
	/// a NaN or infinite coordinate and its position, for the refusal of an algorithm that
	/// computes with positions ("node 3 lies at (nan, 1, 2)").
	std::optional<std::string> nonFinitePosition(const Graph& graph);

	/// After node positions changed: when the graph holds edge features measured from them
	/// ("length", "diameter", "crossSection"), leaves a SaveNotice saying that they keep the values
	/// of the old positions and which algorithm measures them again.
	void notePositionsChanged(Graph& graph);
	/// After edges were drawn: when the graph holds edge features measured from positions, leaves
	/// a SaveNotice saying that the drawn edges hold them at their defaults, not measured, and
	/// which algorithm measures them.
	void noteEdgesDrawn(Graph& graph);
	/// After features were measured again: they leave the notice, which goes once none is left.
	void noteFeaturesMeasured(Graph& graph, const std::vector<std::string>& names);

	/// ComputeCommonGraphFeaturesAlgorithm::computeDiameters: the index of "diameter", or -1.
	int computeDiameters(Graph& graph, const SharedImage& labels, bool averageZeroEdges, double threshold);
}
