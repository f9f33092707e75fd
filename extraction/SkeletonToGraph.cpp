// SkeletonToGraph.cpp - skeleton image to raw voxel graph to Graph.
//
// Computes: the raw graph of a skeleton (one node per connected skeleton voxel, one weighted edge
//   per touching pair), optionally without the diagonal edges that face neighbours already bridge;
//   then a Graph with the voxel centres as positions.
// Inputs: the skeleton's SharedImage (CPU memory; 8/16-bit or float pixels) and its geometry.
// Result: the raw graph (always engaged); a new undirected Graph, or null for a refused potential.
// Cost: every voxel read once, at most 14 neighbour reads per non-zero voxel, O(E log V) map work;
//   the redundant-edge search is a depth-first search of at most 3 steps per diagonal edge, so at
//   most 26^2 adjacency probes per edge even for a solid block.
// Statuses: none (free functions); the only messages are the two potential refusals.
#include "extraction/SkeletonToGraph.h"

#include "extraction/PotentialRefinement.h"
#include "graph/NodeNumbering.h"
#include "plugin/frame/PluginLog.h"
#include "sdk/lib/SharedImage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace Tervanix
{
	namespace
	{
		/// Edge weights are city-block step lengths, so no search needs more than three steps; the
		/// cap keeps a raw graph built elsewhere with larger weights just as bounded.
		constexpr int kMaxSearchDepth = 3;

		struct Offset
		{
			int dx, dy, dz;
		};

		/// The forward half of the 26-neighbourhood plus the diagonal (-1, -1, 0), in the order they
		/// are tried: the same slice first (dy = 0, -1, +1 with dx = 0, -1, +1, leaving out what an
		/// earlier voxel of the slice already tried), then all nine of the next slice.
		constexpr Offset kOffsets[] = {
			{+1, 0, 0},
			{0, -1, 0},
			{-1, -1, 0},
			{+1, -1, 0},
			{+1, +1, 0},
			{0, 0, 1},
			{-1, 0, 1},
			{+1, 0, 1},
			{0, -1, 1},
			{-1, -1, 1},
			{+1, -1, 1},
			{0, +1, 1},
			{-1, +1, 1},
			{+1, +1, 1},
		};

		template <typename T>
		bool isCentre(T value)
		{
			// NaN compares unequal to 0, so a NaN voxel is a centre.
			return value != T(0);
		}

		template <typename T>
		bool passesNeighbourTest(T value)
		{
			if constexpr (std::is_same_v<T, float>)
				return value > 0.5f;
			else if constexpr (std::is_signed_v<T>)
				return value > 0;
			else
				return value != 0;
		}

		template <typename T>
		void readSkeleton(const TypedImage<T>& image, RawSkeletonGraph& raw)
		{
			const std::int64_t w = image.width();
			const std::int64_t h = image.height();
			const std::int64_t d = image.slices();
			const std::int64_t channels = image.channels();
			const T* pixels = image.pointer();
			// Channel 0 of voxel (x, y, z); the node id is the voxel index, whatever the channels.
			auto at = [&](std::int64_t voxel) { return pixels[voxel * channels]; };

			for (std::int64_t z = 0; z < d; ++z)
				for (std::int64_t y = 0; y < h; ++y)
					for (std::int64_t x = 0; x < w; ++x)
					{
						const std::int64_t centre = x + w * (y + h * z);
						if (!isCentre(at(centre)))
							continue;
						for (const Offset& o : kOffsets)
						{
							const std::int64_t nx = x + o.dx;
							const std::int64_t ny = y + o.dy;
							const std::int64_t nz = z + o.dz;
							if (nx < 0 || ny < 0 || nx >= w || ny >= h || nz >= d)
								continue;
							const std::int64_t neighbour = nx + w * (ny + h * nz);
							if (!passesNeighbourTest(at(neighbour)))
								continue;
							const int weight = std::abs(o.dx) + std::abs(o.dy) + std::abs(o.dz);
							raw.nodes[static_cast<unsigned long>(centre)].adjacency[static_cast<unsigned long>(neighbour)] = weight;
							raw.nodes[static_cast<unsigned long>(neighbour)].adjacency[static_cast<unsigned long>(centre)] = weight;
						}
					}
		}

		/// True when a path from current reaches target in at most budget edges, none heavier than
		/// maxWeight, without the step from excluded straight to target. No visited set: a path may
		/// pass a node twice; the budget alone bounds the search.
		bool lessPathWeight(const RawSkeletonGraph& raw, unsigned long current, unsigned long target, unsigned long excluded, int maxWeight, int budget)
		{
			if (budget < 1)
				return false;
			const RawSkeletonGraph::Adjacency& adjacency = raw.nodes.at(current).adjacency;
			if (budget == 1)
			{
				// The last step can only be the one to the target: look it up instead of scanning.
				if (current == excluded)
					return false;
				const auto it = adjacency.find(target);
				return it != adjacency.end() && it->second <= maxWeight;
			}
			for (const auto& [next, weight] : adjacency)
			{
				if (weight > maxWeight)
					continue;
				if (next == target)
				{
					if (current == excluded)
						continue;
					return true;
				}
				if (lessPathWeight(raw, next, target, excluded, maxWeight, budget - 1))
					return true;
			}
			return false;
		}

		void removeRedundant(RawSkeletonGraph& raw)
		{
			for (auto& [n, node] : raw.nodes)
				for (auto it = node.adjacency.begin(); it != node.adjacency.end();)
				{
					const unsigned long m = it->first;
					const int weight = it->second;
					if (weight >= 2 && lessPathWeight(raw, m, n, m, weight, std::min(weight, kMaxSearchDepth)))
					{
						// Later tests see this edge gone, so the result depends on this order.
						raw.nodes.at(m).adjacency.erase(n);
						it = node.adjacency.erase(it);
					}
					else
						++it;
				}
		}
	}

	std::optional<RawSkeletonGraph> skeletonAsRawGraph(const SharedImage& skeleton, bool removeRedundantEdges)
	{
		RawSkeletonGraph raw;
		switch (skeleton.descriptor().pixelType)
		{
		case ImageDescriptor::UnsignedByte:
			if (const auto* image = skeleton.typedMem<unsigned char>())
				readSkeleton(*image, raw);
			break;
		case ImageDescriptor::Short:
			if (const auto* image = skeleton.typedMem<short>())
				readSkeleton(*image, raw);
			break;
		case ImageDescriptor::UnsignedShort:
			if (const auto* image = skeleton.typedMem<unsigned short>())
				readSkeleton(*image, raw);
			break;
		case ImageDescriptor::Float:
			if (const auto* image = skeleton.typedMem<float>())
				readSkeleton(*image, raw);
			break;
		default:
			break;
		}
		if (removeRedundantEdges)
			removeRedundant(raw);
		return raw;
	}

	std::unique_ptr<Graph> rawSkeletonGraphToGraph(const RawSkeletonGraph& raw, ImageDescriptorWorld geometry, SharedImage* potential)
	{
		if (potential && potential->descriptor().pixelType != ImageDescriptor::Float)
		{
			logLazy(Log::Error, "Graph.CenterlineGraphExtractionAlgorithm", [] { return "Expected potential image to be of type float"; });
			return nullptr;
		}
		std::optional<detail::PotentialRefinement> refinement;
		if (potential && !refinement.emplace(*potential).isReady())
			return nullptr;

		const auto w = static_cast<unsigned long>(std::max<std::int64_t>(geometry.width(), 0));
		const auto h = static_cast<unsigned long>(std::max<std::int64_t>(geometry.height(), 0));
		if (!raw.nodes.empty() && (w == 0 || h == 0))
		{
			logFormat(Log::Error, "Graph.CenterlineGraphExtractionAlgorithm", "Skeleton geometry of {} x {} voxels cannot place the {} nodes of the skeleton graph",
				geometry.width(), geometry.height(), raw.nodes.size());
			return nullptr;
		}

		const bool twoD = geometry.dimension() == 2;
		auto graph = std::make_unique<Graph>(Graph::Type::Undirected, twoD ? Graph::Dimension::TwoD : Graph::Dimension::ThreeD);
		graph->setMatrixToWorld(geometry.matrixToWorld());

		const Eigen::Matrix4d pixelToImage = geometry.pixelToImageMatrix();
		const Eigen::Matrix3d linear = pixelToImage.topLeftCorner<3, 3>();
		const Eigen::Vector3d translation = pixelToImage.topRightCorner<3, 1>();

		// Raw ids ascend and new ids are 1, 2, ... in the same order, so the new id of a raw id is
		// its position in this sorted list plus one.
		std::vector<unsigned long> rawIds;
		rawIds.reserve(raw.nodes.size());
		for (const auto& [id, node] : raw.nodes)
		{
			const Eigen::Vector3d voxel(static_cast<double>(id % w), static_cast<double>((id / w) % h), static_cast<double>(id / (w * h)));
			Eigen::Vector3d position = linear * voxel + translation;
			if (refinement)
				position = refinement->refine(position);
			if (twoD)
				position.z() = 0.0;
			graph->addNode(Graph::NodeInfo(position, {}));
			rawIds.push_back(id);
		}
		const unsigned long firstId = graph->maxNodeId() - rawIds.size() + 1;
		const NodeNumbering numbering(std::move(rawIds));
		auto newId = [&](unsigned long rawId) { return firstId + numbering.index(rawId); };

		for (const auto& [id, node] : raw.nodes)
		{
			const unsigned long from = newId(id);
			for (const auto& entry : node.adjacency)
				// The second direction of each raw edge finds the edge present and changes nothing.
				graph->addEdge(from, newId(entry.first), Graph::EdgeInfo{});
		}
		return graph;
	}
}
