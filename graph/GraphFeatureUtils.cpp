// GraphFeatureUtils.cpp - node-to-edge feature transfer, reductions, clamping and smoothing along
// segments, and extension of leaves through a label image.
#include "graph/GraphUtils.h"

#include "graph/ComputeCommonGraphFeaturesAlgorithm.h"
#include "graph/GraphErrors.h"
#include "sdk/lib/ImageDescriptorWorld.h"
#include "sdk/lib/SharedImage.h"
#include "sdk/lib/TypedImage.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <unordered_map>

namespace Tervanix::GraphUtils
{
	namespace
	{
		/// NaN after every number (either sign of NaN). operator< is no strict weak order once NaN
		/// is among the values, and sorting with it is undefined behaviour.
		bool nanLastLess(double a, double b)
		{
			if (std::isnan(a))
				return false;
			if (std::isnan(b))
				return true;
			return a < b;
		}

		/// 0.0 for no values; the middle value, or the mean of the two middle values, in NaN-last order.
		double computeMedian(std::vector<double> values)
		{
			if (values.empty())
				return 0.0;
			const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
			std::nth_element(values.begin(), middle, values.end(), nanLastLess);
			if (values.size() % 2 == 1)
				return *middle;
			const double lower = *std::max_element(values.begin(), middle, nanLastLess);
			return (*middle + lower) * 0.5;
		}

		struct PairHash
		{
			std::size_t operator()(const std::pair<unsigned long, unsigned long>& p) const
			{
				return std::hash<unsigned long>()(p.first * 0x9E3779B97F4A7C15ul ^ p.second);
			}
		};

		using PairValues = std::unordered_map<std::pair<unsigned long, unsigned long>, double, PairHash>;

		/// The value of an edge as seen from `at`: its own entry, or, for a marker, the entry of the
		/// other end that holds the incoming edge. Empty when neither holds an edge.
		const std::optional<Graph::EdgeInfo>& edgeSeenFrom(const Graph& graph, unsigned long at, unsigned long other, const std::optional<Graph::EdgeInfo>& entry)
		{
			return entry ? entry : graph.edge(other, at);
		}

		/// Feature values of the edges at `end` that lead off the segment, in ascending neighbour id.
		std::vector<double> branchValues(const Graph& graph, unsigned long end, const std::unordered_set<unsigned long>& onSegment, int featureIndex)
		{
			std::vector<double> values;
			for (const auto& [neighbour, entry] : graph.neighborhood(end))
			{
				if (onSegment.count(neighbour))
					continue;
				if (const std::optional<Graph::EdgeInfo>& edge = edgeSeenFrom(graph, end, neighbour, entry))
					values.push_back(edge->features.at(featureIndex));
			}
			return values;
		}

		/// The bound of a segment's values before the factor: the median, lowered to the largest
		/// branch at the ends for long segments; for short ones Murray's law on one pair of branches.
		/// A value of 0 is an edge not measured (a gap, a vessel not found), as NaN is: it bounds
		/// nothing, or one such edge would clamp its neighbours to 0 and they theirs, to the whole graph.
		double segmentBound(const std::vector<double>& values, const std::vector<double>& start, const std::vector<double>& end)
		{
			std::vector<double> measured;
			std::copy_if(values.begin(), values.end(), std::back_inserter(measured), [](double v) { return v != 0.0; });
			double bound = computeMedian(measured);
			if (measured.empty())
				return bound;
			if (values.size() > 4)
			{
				std::optional<double> largest;
				for (const std::vector<double>* branches : {&start, &end})
					for (double v : *branches)
						if (v > 0.0 && (!largest || v > *largest))
							largest = v;
				if (largest && nanLastLess(*largest, bound))
					bound = *largest;
				return bound;
			}

			const std::vector<double>* pair = nullptr;
			if (start.size() == 1 && end.size() == 2)
				pair = &end;
			else if (end.size() == 1 && start.size() == 2)
				pair = &start;
			else if (start.size() == 2 && end.size() == 2)
				pair = (start[0] + start[1]) * 0.5 < (end[0] + end[1]) * 0.5 ? &start : &end;
			if (pair && (*pair)[0] > 0.0 && (*pair)[1] > 0.0)
			{
				// The parent diameter whose cube is the sum of the daughters' cubes.
				const double murray = std::pow(std::pow((*pair)[0], 3.0) + std::pow((*pair)[1], 3.0), 0.3333333333333333);
				if (!std::isnan(murray))
					bound = murray;
			}
			return bound;
		}

		/// Each value becomes the median of the values up to `window` positions away, all taken
		/// from the values before smoothing.
		std::vector<double> medianSmoothed(const std::vector<double>& values, int window)
		{
			const std::size_t n = values.size();
			// Counted in size_t, so that a window near INT_MAX cannot overflow i + window.
			const std::size_t w = std::min<std::size_t>(static_cast<std::size_t>(window), n);
			if (n == 0 || w >= n - 1)
				return std::vector<double>(n, computeMedian(values));
			std::vector<double> smoothed(n);
			for (std::size_t i = 0; i < n; ++i)
			{
				const std::size_t lo = i > w ? i - w : 0;
				const std::size_t hi = std::min(i + w, n - 1);
				smoothed[i] = computeMedian(std::vector<double>(values.begin() + static_cast<std::ptrdiff_t>(lo), values.begin() + static_cast<std::ptrdiff_t>(hi) + 1));
			}
			return smoothed;
		}
	}

	int transformNodeFeatureToEdge(Graph& graph, unsigned long nodeFeatureIndex, std::function<double(double, double)> combine, const std::string& edgeFeatureName)
	{
		if (nodeFeatureIndex >= graph.nodeFeatureDescriptors().size())
			return -1;
		const int idx = graph.getOrCreateEdgeFeatureIdx(edgeFeatureName, 0.0);
		const bool undirected = graph.type() == Graph::Type::Undirected;
		graph.editEachEdge([&](Graph::EdgeInfo& edge, unsigned long a, const Graph::NodeInfo& first, unsigned long b, const Graph::NodeInfo& second) {
			const double va = first.features[nodeFeatureIndex];
			const double vb = second.features[nodeFeatureIndex];
			// An undirected edge is combined as seen from its higher id, the value that stays when
			// each end writes the edge from its own side in ascending order.
			edge.features[idx] = undirected && a != b ? combine(vb, va) : combine(va, vb);
		});
		return idx;
	}

	void accumulateFeatureAlongSegments(Graph& graph, Reduction reduce, int featureIndex, const std::string& outputName)
	{
		PairValues pairValues;
		std::unordered_set<unsigned long> covered;

		const auto takeSegment = [&](unsigned long s, unsigned long m) {
			std::vector<unsigned long> nodes;
			const double value = aggregateLinearPathFeatures(graph, s, m, featureIndex, reduce, nodes);
			for (std::size_t i = 1; i < nodes.size(); ++i)
			{
				// The first segment to reach an edge decides its value.
				pairValues.try_emplace({nodes[i], nodes[i - 1]}, value);
				pairValues.try_emplace({nodes[i - 1], nodes[i]}, value);
			}
			covered.insert(nodes.begin(), nodes.end());
		};

		// Junctions first, then the ends of open chains, then closed rings and lone self loops.
		graph.forEachNode([&](unsigned long s, const Graph::NodeInfo&, const Graph::Adjacency& adjacency) {
			if (adjacency.size() < 3)
				return;
			for (const auto& [m, entry] : adjacency)
				if (!pairValues.count({s, m}))
					takeSegment(s, m);
		});
		graph.forEachNode([&](unsigned long s, const Graph::NodeInfo&, const Graph::Adjacency& adjacency) {
			if (adjacency.size() == 1 && !covered.count(s))
				takeSegment(s, adjacency.begin()->first);
		});
		graph.forEachNode([&](unsigned long s, const Graph::NodeInfo&, const Graph::Adjacency& adjacency) {
			if (adjacency.size() == 2 && !covered.count(s) && adjacency.begin()->first != s)
				takeSegment(s, adjacency.begin()->first);
			else if (adjacency.size() == 1 && adjacency.begin()->first == s && adjacency.begin()->second)
				pairValues.try_emplace({s, s}, adjacency.begin()->second->features.at(featureIndex));
		});

		const int outIdx = graph.getOrCreateEdgeFeatureIdx(outputName, 0.0);
		graph.editEachEdge([&](Graph::EdgeInfo& edge, unsigned long a, unsigned long b) {
			if (const auto it = pairValues.find({a, b}); it != pairValues.end())
				edge.features[outIdx] = it->second;
			else
				// No walk passes it (a self loop at a junction, a directed edge against every walk):
				// it is a segment of its own.
				edge.features[outIdx] = reduce({edge.features.at(featureIndex)});
		});
	}

	void accumulateFeatureAlongSegments(Graph& graph, Reduction reduce, const std::string& inputName, const std::string& outputName)
	{
		const int featureIndex = requireEdgeFeatureIdx(graph, inputName);
		accumulateFeatureAlongSegments(graph, std::move(reduce), featureIndex, outputName);
	}

	void clampAndSmoothEdgeFeature(Graph& graph, int featureIndex, bool clamp, std::optional<int> window, double factor)
	{
		std::unordered_set<unsigned long> covered;

		const auto treatSegment = [&](unsigned long s, unsigned long m) {
			std::vector<unsigned long> nodes;
			std::vector<double> values = collectLinearPathFeatures(graph, s, m, featureIndex, nodes);
			if (values.empty())
				return;
			covered.insert(nodes.begin(), nodes.end());

			if (clamp)
			{
				const std::unordered_set<unsigned long> onSegment(nodes.begin(), nodes.end());
				const double bound = segmentBound(values, branchValues(graph, nodes.front(), onSegment, featureIndex),
					branchValues(graph, nodes.back(), onSegment, featureIndex));
				const double cap = bound * factor;
				for (double& v : values)
					if (v > cap)
						v = cap;
			}
			if (window && *window >= 1)
				values = medianSmoothed(values, *window);

			for (std::size_t i = 0; i + 1 < nodes.size(); ++i)
				graph.editEdge(nodes[i], nodes[i + 1], [&](Graph::EdgeInfo& edge) { edge.features.at(featureIndex) = values[i]; });
		};

		graph.forEachNode([&](unsigned long s, const Graph::NodeInfo&, const Graph::Adjacency& adjacency) {
			if (adjacency.size() == 2)
				return;
			for (const auto& [m, entry] : adjacency)
				if (!covered.count(m))
					treatSegment(s, m);
		});
		graph.forEachNode([&](unsigned long s, const Graph::NodeInfo&, const Graph::Adjacency& adjacency) {
			if (adjacency.size() == 2 && !covered.count(s))
				treatSegment(s, adjacency.begin()->first);
		});
	}

	void extendLeavesToEdge(Graph& graph, const SharedImage& labels)
	{
		const ImageDescriptorWorld world = labels.descriptorWorld();
		const TypedImage<unsigned char>* image = labels.typedMem<unsigned char>();
		if (!image)
			throw std::invalid_argument("extendLeavesToEdge needs a label image of 8-bit unsigned pixels");
		const Eigen::Matrix4d toPixel = world.worldToPixelMatrix() * graph.matrixToWorld();
		const Eigen::Matrix3d toPixelLinear = toPixel.topLeftCorner<3, 3>();
		const std::int64_t maxSteps = image->width() + image->height() + image->slices() + 2;

		const auto isInside = [&](const Eigen::Vector3d& q) {
			const Eigen::Vector3d pixel = (toPixel * q.homogeneous()).head<3>();
			Vector3i64 index;
			// The voxel whose centre is nearest; positions outside, NaN or huge never become indices.
			if (!ImageDescriptorWorld::nearestVoxel(pixel, image->dimensions(), index))
				return false;
			return image->value(index[0], index[1], index[2], 0) != 0;
		};

		struct Extension
		{
			unsigned long leaf;
			std::vector<Eigen::Vector3d> points;
			std::vector<double> features;
		};
		std::vector<Extension> extensions;

		// Everything is gathered from the graph as it is before any node is added.
		graph.forEachNode([&](unsigned long n, const Graph::NodeInfo& leaf, const Graph::Adjacency& adjacency) {
			if (adjacency.size() != 1)
				return;
			const auto& [b, entry] = *adjacency.begin();
			const std::optional<Graph::EdgeInfo>& leafEdge = edgeSeenFrom(graph, n, b, entry);
			std::vector<double> features = leafEdge ? leafEdge->features : std::vector<double>{};
			const Graph::NodeInfo& next = graph.nodeInfo(b);
			Eigen::Vector3d d = next.position - leaf.position;

			const Graph::Adjacency& nextAdjacency = graph.neighborhood(b);
			if (nextAdjacency.size() == 2)
			{
				// Two edges in give a steadier direction and feature estimate than one.
				auto other = nextAdjacency.begin();
				if (other->first == n)
					++other;
				const unsigned long c = other->first;
				if (const std::optional<Graph::EdgeInfo>& outer = edgeSeenFrom(graph, b, c, other->second))
					for (std::size_t i = 0; i < features.size() && i < outer->features.size(); ++i)
						features[i] = (outer->features[i] + features[i]) * 0.5;
				d = (graph.nodeInfo(c).position - leaf.position) * 0.5;
			}

			const double length = (toPixelLinear * d).norm();
			if (!(length >= 0.0001))
				return;
			const Eigen::Vector3d step = d / length;

			Extension extension{n, {}, std::move(features)};
			Eigen::Vector3d q = leaf.position;
			// Each step moves one pixel, so a straight walk leaves the image within its diagonal;
			// the bound only guards against rounding.
			for (std::int64_t steps = 0; steps < maxSteps; ++steps)
			{
				q -= step;
				if (!isInside(q))
					break;
				extension.points.push_back(q);
			}
			if (!extension.points.empty())
				extensions.push_back(std::move(extension));
		});

		for (Extension& extension : extensions)
		{
			unsigned long previous = extension.leaf;
			for (const Eigen::Vector3d& point : extension.points)
			{
				const unsigned long id = graph.addNode(Graph::NodeInfo(point, {}));
				graph.addEdge(previous, id, Graph::EdgeInfo{extension.features, {}});
				previous = id;
			}
		}
	}

	int computeDiameters(Graph& graph, const SharedImage& labels, bool averageZeroEdges, double threshold)
	{
		return ComputeCommonGraphFeaturesAlgorithm::computeDiameters(graph, labels, averageZeroEdges, threshold);
	}
}
