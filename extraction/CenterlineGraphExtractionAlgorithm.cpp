// CenterlineGraphExtractionAlgorithm.cpp - label image to centerline graph.
//
// Computes: an 8-bit label image (thresholded at 0.5 unless it is 8-bit already), resampled to an
//   isotropic spacing on a box around the labels, closed, skeletonised; the raw voxel graph of the
//   skeleton (one node per connected skeleton voxel, one weighted edge per touching pair, diagonal
//   edges that face neighbours bridge removed) becomes a Graph at the voxel centres in the input's
//   frame (its rotation alone when it shears or scales, so that lengths on the graph are the
//   world's); then partition (small components dropped), combining, refusal of a skeleton that is
//   a round blob's, ends that taper like a cone's arm cut back to the axis, pruning against the
//   distance to the background, removal of the spurs that bumps of the surface leave (ending no further from
//   their junction than the radius there and a bump's height), smoothing, on a working grid
//   coarser than the image each node centred in its vessel's cross-section on the label itself,
//   and, when asked, a spanning tree. A 3-D label whose skeleton holds a surface, which only a
//   cavity keeps, has its enclosed background filled and is thinned again. A label of several
//   values, NaN, +inf or negative voxels (taken as background), an image thinner than its labels are
//   wide, and a wall around an open lumen are warned of.
// Inputs: an image set; the focused image is read.
// Result: one undirected Graph, handed out by takeOutput(); also, without edges, when the label
//   is empty or gives no centerline, which are failures.
// Cost: the image stages are linear in the working box (thinning: in the object's surface per
//   pass; twice for a label that encloses background); the lumen test reads 4 slices per axis of
//   the input's label, each with its two neighbours, and, only when they show a lumen, fills a copy
//   of the label and reads every slice across one axis; the raw graph reads each voxel once (slabs
//   of slices side by side) and at most 14 neighbours per skeleton voxel, then works on flat arrays
//   by node number; the redundant-edge search is a depth-first search of at most 3 steps per
//   diagonal edge.
// Statuses: 0 success (also with a remaining cycle, which is warned about); 1 failure (no image,
//   unknown mode, empty label, no centerline from a label that is not empty (the message says
//   why), a minComponentSize above every piece, resampling or skeleton without result, failed
//   pruning, memory); 2 an intensity image (more than 256 graded values, far outside 0 to 1) or a graded
//   map beyond 0 to 1 (a probability map of 0 to 255 or in percent), a spacing rule that
//   cannot give a working spacing ("minPixelResolution" below 1, "minVesselDiameter" not finite,
//   a non-positive or non-finite image spacing, a working spacing whose distances single
//   precision cannot hold), a working grid larger than the machine's memory, a
//   "prunePathsSensitivity" below 0 or NaN, a "graphSmoothing" the smoothing refuses.
#include "extraction/CenterlineGraphExtractionAlgorithm.h"

#include "sdk/lib/Parallel.h"

#include "algorithms/CombineGraphsAlgorithm.h"
#include "algorithms/GraphSmoothingAlgorithm.h"
#include "algorithms/NeighborhoodSmoothing.h"
#include "algorithms/MinimumSpanningTreeAlgorithm.h"
#include "algorithms/PartitionGraphsAlgorithm.h"
#include "algorithms/PruneTerminalPathsAlgorithm.h"
#include "graph/GraphUtils.h"
#include "graph/VesselDiameterMeasurement.h"
#include "graph/WidestBallBound.h"
#include "sdk/core/Progress.h"
#include "sdk/lib/DistanceTransform.h"
#include "sdk/lib/ImageProcessing.h"
#include "sdk/lib/ImageResamplingAlgorithm.h"
#include "sdk/lib/LabelStatistics.h"
#include "sdk/lib/MorphologicalOperationsAlgorithm.h"
#include "sdk/lib/PlanarSlice.h"
#include "sdk/lib/SharedImageSet.h"

#include "extraction/CenterlineAxisRefinement.h"
#include "extraction/EndsToFaces.h"
#include "extraction/LabelInputCheck.h"
#include "extraction/PotentialRefinement.h"
#include "graph/NodeNumbering.h"
#include "frame/ParameterRange.h"
#include "frame/PluginLog.h"
#include "sdk/core/SystemMemory.h"
#include "sdk/lib/SharedImage.h"

#include <Eigen/QR>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfloat>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <future>
#include <iterator>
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

		constexpr int weightOf(const Offset& o)
		{
			return (o.dx < 0 ? -o.dx : o.dx) + (o.dy < 0 ? -o.dy : o.dy) + (o.dz < 0 ? -o.dz : o.dz);
		}

		/// A centre voxel and, one bit per entry of kOffsets, the steps from it that lead to a
		/// neighbour passing the test.
		struct CentreSteps
		{
			std::int64_t voxel;
			std::uint32_t steps;
		};

		/// A voxel graph on flat arrays. Node k is the k-th of the ascending voxel indices; its
		/// entries first[k] .. first[k + 1] name neighbours by node number in ascending order, each
		/// with the weight of its edge (0 once the edge is removed).
		struct SkeletonAdjacency
		{
			std::vector<std::int64_t> voxels;
			std::vector<std::uint32_t> first{0};
			std::vector<std::uint32_t> neighbours;
			std::vector<std::uint8_t> weights;

			std::uint32_t size() const { return static_cast<std::uint32_t>(voxels.size()); }
			/// The entry of a towards b, or end of a's entries.
			std::uint32_t entry(std::uint32_t a, std::uint32_t b) const
			{
				std::uint32_t e = first[a];
				while (e < first[a + 1] && neighbours[e] != b)
					++e;
				return e;
			}
		};

		/// The centres of the slices [zBegin, zEnd) that have a step, in voxel order.
		template <typename T>
		void findCentres(const TypedImage<T>& image, std::int64_t zBegin, std::int64_t zEnd, std::vector<CentreSteps>& out)
		{
			const std::int64_t w = image.width();
			const std::int64_t h = image.height();
			const std::int64_t d = image.slices();
			const std::int64_t channels = image.channels();
			const T* pixels = image.pointer();
			// Channel 0 of voxel (x, y, z); the node id is the voxel index, whatever the channels.
			auto at = [&](std::int64_t voxel) { return pixels[voxel * channels]; };

			for (std::int64_t z = zBegin; z < zEnd; ++z)
				for (std::int64_t y = 0; y < h; ++y)
					for (std::int64_t x = 0; x < w; ++x)
					{
						const std::int64_t centre = x + w * (y + h * z);
						if constexpr (sizeof(T) == 1)
							if (channels == 1 && x + 8 <= w)
							{
								// A skeleton is mostly empty: eight voxels at a time are passed over.
								std::uint64_t word;
								std::memcpy(&word, pixels + centre, 8);
								if (word == 0)
								{
									x += 7;
									continue;
								}
							}
						if (!isCentre(at(centre)))
							continue;
						std::uint32_t steps = 0;
						for (std::size_t k = 0; k < std::size(kOffsets); ++k)
						{
							const Offset& o = kOffsets[k];
							const std::int64_t nx = x + o.dx;
							const std::int64_t ny = y + o.dy;
							const std::int64_t nz = z + o.dz;
							if (nx < 0 || ny < 0 || nx >= w || ny >= h || nz >= d)
								continue;
							if (passesNeighbourTest(at(nx + w * (ny + h * nz))))
								steps |= 1u << k;
						}
						if (steps)
							out.push_back({centre, steps});
					}
		}

		/// The voxel graph of the skeleton: the scan runs on slabs of slices side by side, the rest
		/// on flat arrays by node number.
		template <typename T>
		SkeletonAdjacency readSkeleton(const TypedImage<T>& image)
		{
			const std::int64_t w = image.width();
			const std::int64_t h = image.height();
			const std::int64_t d = image.slices();
			const std::int64_t count = w * h * d;
			SkeletonAdjacency g;
			if (count <= 0)
				return g;
			const int threads = threadsFor(count);
			std::vector<std::vector<CentreSteps>> slabs(static_cast<std::size_t>(threads));
#pragma omp parallel num_threads(threads)
			{
				const int t = omp_get_thread_num(), size = omp_get_num_threads();
				findCentres(image, d * t / size, d * (t + 1) / size, slabs[static_cast<std::size_t>(t)]);
			}
			auto neighbourOf = [&](std::int64_t centre, const Offset& o) { return centre + o.dx + w * (o.dy + h * o.dz); };
			// The slabs' steps reach one slice beyond them: the marks and counts they share are
			// made with atomic operations, and each node's entries are sorted at the end, so that
			// the result does not depend on the threads.
			auto forEachCentre = [&](auto&& visit) {
#pragma omp parallel for schedule(static, 1) num_threads(threads)
				for (int t = 0; t < threads; ++t)
					for (const CentreSteps& c : slabs[static_cast<std::size_t>(t)])
						visit(c);
			};

			// Every voxel an edge touches is a node, numbered by its rank among them.
			std::vector<std::uint64_t> marked(static_cast<std::size_t>((count + 63) / 64), 0);
			auto mark = [&](std::int64_t v) { std::atomic_ref(marked[static_cast<std::size_t>(v >> 6)]).fetch_or(std::uint64_t(1) << (v & 63), std::memory_order_relaxed); };
			forEachCentre([&](const CentreSteps& c) {
				mark(c.voxel);
				for (std::uint32_t s = c.steps; s; s &= s - 1)
					mark(neighbourOf(c.voxel, kOffsets[std::countr_zero(s)]));
			});
			// The ranks in word blocks side by side: each block's count, then its words.
			const auto words = static_cast<std::int64_t>(marked.size());
			std::vector<std::uint32_t> rankBefore(marked.size());
			std::vector<std::uint32_t> blockStart(static_cast<std::size_t>(threads) + 1, 0);
			auto blockOf = [&](int t) { return std::pair(words * t / threads, words * (t + 1) / threads); };
#pragma omp parallel for schedule(static, 1) num_threads(threads)
			for (int t = 0; t < threads; ++t)
			{
				const auto [begin, end] = blockOf(t);
				std::uint32_t n = 0;
				for (std::int64_t i = begin; i < end; ++i)
					n += static_cast<std::uint32_t>(std::popcount(marked[static_cast<std::size_t>(i)]));
				blockStart[static_cast<std::size_t>(t) + 1] = n;
			}
			for (int t = 0; t < threads; ++t)
				blockStart[static_cast<std::size_t>(t) + 1] += blockStart[static_cast<std::size_t>(t)];
			const std::uint32_t nodes = blockStart[static_cast<std::size_t>(threads)];
			g.voxels.resize(nodes);
#pragma omp parallel for schedule(static, 1) num_threads(threads)
			for (int t = 0; t < threads; ++t)
			{
				const auto [begin, end] = blockOf(t);
				std::uint32_t rank = blockStart[static_cast<std::size_t>(t)];
				for (std::int64_t i = begin; i < end; ++i)
				{
					rankBefore[static_cast<std::size_t>(i)] = rank;
					for (std::uint64_t word = marked[static_cast<std::size_t>(i)]; word; word &= word - 1)
						g.voxels[rank++] = i * 64 + std::countr_zero(word);
				}
			}
			auto node = [&](std::int64_t v) {
				const auto i = static_cast<std::size_t>(v >> 6);
				return rankBefore[i] + static_cast<std::uint32_t>(std::popcount(marked[i] & ((std::uint64_t(1) << (v & 63)) - 1)));
			};

			// Both directions of every step, then each node's entries sorted; a pair found from both
			// ends (the diagonal kOffsets holds both ways) is kept once.
			std::vector<std::uint32_t> degree(static_cast<std::size_t>(nodes) + 1, 0);
			auto addDegree = [&](std::uint32_t k, std::uint32_t n) { std::atomic_ref(degree[k]).fetch_add(n, std::memory_order_relaxed); };
			forEachCentre([&](const CentreSteps& c) {
				addDegree(node(c.voxel), static_cast<std::uint32_t>(std::popcount(c.steps)));
				for (std::uint32_t s = c.steps; s; s &= s - 1)
					addDegree(node(neighbourOf(c.voxel, kOffsets[std::countr_zero(s)])), 1);
			});
			std::vector<std::uint32_t> cursor(static_cast<std::size_t>(nodes) + 1, 0);
			for (std::uint32_t k = 0; k < nodes; ++k)
				cursor[k + 1] = cursor[k] + degree[k];
			// Where each node's entries begin; cursor moves on to where they end.
			std::vector<std::uint32_t> entryStart(cursor.begin(), cursor.end());
			std::vector<std::uint64_t> entries(cursor[nodes]);	// neighbour << 8 | weight
			auto place = [&](std::uint32_t k) { return std::atomic_ref(cursor[k]).fetch_add(1, std::memory_order_relaxed); };
			forEachCentre([&](const CentreSteps& c) {
				const std::uint32_t a = node(c.voxel);
				for (std::uint32_t s = c.steps; s; s &= s - 1)
				{
					const Offset& o = kOffsets[std::countr_zero(s)];
					const std::uint32_t b = node(neighbourOf(c.voxel, o));
					const auto weight = static_cast<std::uint64_t>(weightOf(o));
					entries[place(a)] = std::uint64_t(b) << 8 | weight;
					entries[place(b)] = std::uint64_t(a) << 8 | weight;
				}
			});
			slabs.clear();
			// Sorted and without repeats per node (their count in degree), then packed in node order.
			const auto nodeCount = static_cast<std::int64_t>(nodes);
#pragma omp parallel for schedule(static) num_threads(threads)
			for (std::int64_t k = 0; k < nodeCount; ++k)
			{
				const auto begin = entries.begin() + entryStart[static_cast<std::size_t>(k)];
				const auto end = entries.begin() + entryStart[static_cast<std::size_t>(k) + 1];
				std::sort(begin, end);
				degree[static_cast<std::size_t>(k)] = static_cast<std::uint32_t>(std::unique(begin, end, [](std::uint64_t x, std::uint64_t y) { return x >> 8 == y >> 8; }) - begin);
			}
			g.first.assign(static_cast<std::size_t>(nodes) + 1, 0);
			for (std::uint32_t k = 0; k < nodes; ++k)
				g.first[k + 1] = g.first[k] + degree[k];
			g.neighbours.resize(g.first[nodes]);
			g.weights.resize(g.first[nodes]);
#pragma omp parallel for schedule(static) num_threads(threads)
			for (std::int64_t k = 0; k < nodeCount; ++k)
				for (std::uint32_t e = 0; e < degree[static_cast<std::size_t>(k)]; ++e)
				{
					const std::uint64_t entry = entries[entryStart[static_cast<std::size_t>(k)] + e];
					g.neighbours[g.first[static_cast<std::size_t>(k)] + e] = static_cast<std::uint32_t>(entry >> 8);
					g.weights[g.first[static_cast<std::size_t>(k)] + e] = static_cast<std::uint8_t>(entry & 0xFF);
				}
			return g;
		}

		/// True when a path from current reaches target in at most budget edges, none heavier than
		/// maxWeight, without the step from excluded straight to target. No visited set: a path may
		/// pass a node twice; the budget alone bounds the search.
		bool lessPathWeight(const SkeletonAdjacency& g, std::uint32_t current, std::uint32_t target, std::uint32_t excluded, int maxWeight, int budget)
		{
			if (budget < 1)
				return false;
			if (budget == 1)
			{
				// The last step can only be the one to the target.
				if (current == excluded)
					return false;
				const std::uint32_t e = g.entry(current, target);
				return e < g.first[current + 1] && g.weights[e] != 0 && g.weights[e] <= maxWeight;
			}
			for (std::uint32_t e = g.first[current]; e < g.first[current + 1]; ++e)
			{
				const int weight = g.weights[e];
				if (weight == 0 || weight > maxWeight)
					continue;
				const std::uint32_t next = g.neighbours[e];
				if (next == target)
				{
					if (current == excluded)
						continue;
					return true;
				}
				if (lessPathWeight(g, next, target, excluded, maxWeight, budget - 1))
					return true;
			}
			return false;
		}

		void removeRedundant(SkeletonAdjacency& g)
		{
			for (std::uint32_t n = 0; n < g.size(); ++n)
				for (std::uint32_t e = g.first[n]; e < g.first[n + 1]; ++e)
				{
					const int weight = g.weights[e];
					const std::uint32_t m = g.neighbours[e];
					if (weight >= 2 && lessPathWeight(g, m, n, m, weight, std::min(weight, kMaxSearchDepth)))
					{
						// Later tests see this edge gone, so the result depends on this order.
						g.weights[e] = 0;
						g.weights[g.entry(m, n)] = 0;
					}
				}
		}

		std::optional<SkeletonAdjacency> readAnySkeleton(const SharedImage& skeleton)
		{
			switch (skeleton.descriptor().pixelType)
			{
			case ImageDescriptor::UnsignedByte:
				if (const auto* image = skeleton.typedMem<unsigned char>())
					return readSkeleton(*image);
				break;
			case ImageDescriptor::Short:
				if (const auto* image = skeleton.typedMem<short>())
					return readSkeleton(*image);
				break;
			case ImageDescriptor::UnsignedShort:
				if (const auto* image = skeleton.typedMem<unsigned short>())
					return readSkeleton(*image);
				break;
			case ImageDescriptor::Float:
				if (const auto* image = skeleton.typedMem<float>())
					return readSkeleton(*image);
				break;
			default:
				break;
			}
			return std::nullopt;
		}

		/// The raw graph's entries by node number; throws std::out_of_range("map::at") for an entry
		/// that names no raw node.
		SkeletonAdjacency flatten(const RawSkeletonGraph& raw)
		{
			SkeletonAdjacency g;
			std::vector<unsigned long> ids;
			ids.reserve(raw.nodes.size());
			for (const auto& [id, node] : raw.nodes)
				ids.push_back(id);
			const NodeNumbering numbering(ids);
			for (const auto& [id, node] : raw.nodes)
			{
				g.voxels.push_back(static_cast<std::int64_t>(id));
				for (const auto& [neighbour, weight] : node.adjacency)
				{
					g.neighbours.push_back(static_cast<std::uint32_t>(numbering.index(neighbour)));
					// Any weight makes an edge here; only a removed one is 0.
					g.weights.push_back(1);
				}
				g.first.push_back(static_cast<std::uint32_t>(g.neighbours.size()));
			}
			return g;
		}

		/// The graph of the flat voxel graph: see rawSkeletonGraphToGraph.
		std::unique_ptr<Graph> toGraph(const SkeletonAdjacency& g, const ImageDescriptorWorld& geometry, SharedImage* potential)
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
			if (g.size() > 0 && (w == 0 || h == 0))
			{
				logFormat(Log::Error, "Graph.CenterlineGraphExtractionAlgorithm", "Skeleton geometry of {} x {} voxels cannot place the {} nodes of the skeleton graph",
					geometry.width(), geometry.height(), g.size());
				return nullptr;
			}

			const bool twoD = geometry.dimension() == 2;
			auto graph = std::make_unique<Graph>(Graph::Type::Undirected, twoD ? Graph::Dimension::TwoD : Graph::Dimension::ThreeD);
			graph->setMatrixToWorld(geometry.matrixToWorld());

			const Eigen::Matrix4d pixelToImage = geometry.pixelToImageMatrix();
			const Eigen::Matrix3d linear = pixelToImage.topLeftCorner<3, 3>();
			const Eigen::Vector3d translation = pixelToImage.topRightCorner<3, 1>();

			// Voxels ascend and new ids are 1, 2, ... in the same order: node k gets firstId + k.
			for (const std::int64_t voxel : g.voxels)
			{
				const auto id = static_cast<unsigned long>(voxel);
				const Eigen::Vector3d centre(static_cast<double>(id % w), static_cast<double>((id / w) % h), static_cast<double>(id / (w * h)));
				Eigen::Vector3d position = linear * centre + translation;
				if (refinement)
					position = refinement->refine(position);
				if (twoD)
					position.z() = 0.0;
				graph->addNode(Graph::NodeInfo(position, {}));
			}
			const unsigned long firstId = graph->maxNodeId() - g.size() + 1;

			// Each edge in the order of the entry that names it first; an entry whose edge an
			// earlier node's entry made already is passed over.
			std::vector<Graph::EdgeToAdd> batch;
			batch.reserve(Graph::edgeBatchSize);
			for (std::uint32_t a = 0; a < g.size(); ++a)
				for (std::uint32_t e = g.first[a]; e < g.first[a + 1]; ++e)
				{
					if (g.weights[e] == 0)
						continue;
					const std::uint32_t b = g.neighbours[e];
					if (b < a)
						if (const std::uint32_t back = g.entry(b, a); back < g.first[b + 1] && g.weights[back] != 0)
							continue;
					batch.push_back({firstId + a, firstId + b, Graph::EdgeInfo{}});
					if (batch.size() == Graph::edgeBatchSize)
					{
						graph->addEdges(std::move(batch));
						batch.clear();
						batch.reserve(Graph::edgeBatchSize);
					}
				}
			graph->addEdges(std::move(batch));
			return graph;
		}
	}

	std::optional<RawSkeletonGraph> CenterlineGraphExtractionAlgorithm::skeletonAsRawGraph(const SharedImage& skeleton, bool removeRedundantEdges)
	{
		RawSkeletonGraph raw;
		std::optional<SkeletonAdjacency> g = readAnySkeleton(skeleton);
		if (!g)
			return raw;
		if (removeRedundantEdges)
			removeRedundant(*g);
		for (std::uint32_t a = 0; a < g->size(); ++a)
		{
			// Nodes stay when their edges go.
			auto& adjacency = raw.nodes.emplace_hint(raw.nodes.end(), static_cast<unsigned long>(g->voxels[a]), RawSkeletonGraph::Node{})->second.adjacency;
			for (std::uint32_t e = g->first[a]; e < g->first[a + 1]; ++e)
				if (g->weights[e] != 0)
					adjacency.emplace_hint(adjacency.end(), static_cast<unsigned long>(g->voxels[g->neighbours[e]]), g->weights[e]);
		}
		return raw;
	}

	std::unique_ptr<Graph> CenterlineGraphExtractionAlgorithm::rawSkeletonGraphToGraph(const RawSkeletonGraph& raw, ImageDescriptorWorld geometry, SharedImage* potential)
	{
		return toGraph(flatten(raw), geometry, potential);
	}

	namespace
	{
		const std::string kCategory = "Graph.CenterlineGraphExtractionAlgorithm";
		/// The share of a label's surface voxels that stand out of it: held by one face alone to a
		/// voxel that lies in a surface (four or more face neighbours), as the flipped voxels of a
		/// rough segmentation are. The voxels of thin vessels have few face neighbours anyway and
		/// stand out of nothing.
		double surfaceRoughness(const TypedImage<unsigned char>& label)
		{
			const ImageDescriptor& d = label.descriptor();
			const std::int64_t w = d.width, h = d.height, n = d.slices;
			const unsigned char* v = label.pointer();
			auto inside = [&](std::int64_t x, std::int64_t y, std::int64_t z) {
				return x >= 0 && y >= 0 && z >= 0 && x < w && y < h && z < n && v[(z * h + y) * w + x] != 0;
			};
			constexpr std::int64_t steps[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
			auto faces = [&](std::int64_t x, std::int64_t y, std::int64_t z, std::int64_t* at) {
				int count = 0;
				for (const auto& s : steps)
					if (inside(x + s[0], y + s[1], z + s[2]))
					{
						++count;
						if (at)
							at[0] = x + s[0], at[1] = y + s[1], at[2] = z + s[2];
					}
				return count;
			};
			std::int64_t surface = 0, standing = 0;
			// A share: some 64 slices spread over the volume tell it as well as all of them.
			const std::int64_t stride = std::max<std::int64_t>(1, n / 64);
#pragma omp parallel for reduction(+ : surface, standing) schedule(static)
			for (std::int64_t z = 0; z < n; z += stride)
				for (std::int64_t y = 0; y < h; ++y)
					for (std::int64_t x = 0; x < w; ++x)
					{
						// Most of the working box is background: skip it a word at a time.
						const unsigned char* row = v + (z * h + y) * w;
						std::uint64_t word;
						while (x + 8 <= w && (std::memcpy(&word, row + x, 8), word == 0))
							x += 8;
						if (x >= w || row[x] == 0)
							continue;
						std::int64_t at[3];
						const int count = faces(x, y, z, at);
						if (count == 6)
							continue;
						++surface;
						if (count == 1 && faces(at[0], at[1], at[2], nullptr) >= 4)
							++standing;
					}
			return surface > 0 ? static_cast<double>(standing) / static_cast<double>(surface) : 0.0;
		}

		/// How far a bump reaches beyond the radius of its vessel, in voxels of the working grid: a
		/// spur whose end lies no further from its junction than the radius there plus this is a
		/// bump. A smooth surface's bumps stand a voxel high; a rough one frays vessel ends into
		/// prongs about two voxels long, and shows it by the share of its voxels that stand out
		/// (one in twenty for a segmentation whose boundary voxels flipped with chance 0.3, under
		/// one in a hundred for smooth ones, thin vessels included).
		double bumpHeight(double roughness)
		{
			return 1.0 + std::clamp((roughness - 0.015) / 0.025, 0.0, 1.0);
		}

		/// Skeleton voxels that touch at least this many others lie in a surface: a curve's touch
		/// two, a junction's a few.
		constexpr std::uint32_t kLeastSurfaceNeighbours = 6;
		/// A skeleton with this many such voxels holds a surface.
		constexpr std::uint32_t kLeastSurfaceVoxels = 16;

		/// Whether the skeleton holds a surface, which a topology-keeping thinning keeps around every
		/// cavity of the label and nowhere else: a vessel thins to curves.
		bool holdsSurface(const SkeletonAdjacency& g)
		{
			std::uint32_t found = 0;
			for (std::uint32_t k = 0; k < g.size() && found < kLeastSurfaceVoxels; ++k)
				found += g.first[k + 1] - g.first[k] >= kLeastSurfaceNeighbours;
			return found >= kLeastSurfaceVoxels;
		}

		/// A label that encloses background (a vessel wall closed at its ends, a lumen left dark by
		/// the segmentation) thins to a net over its surface, where a vessel mask, which encloses
		/// nothing, thins to its centerline. When the skeleton shows such a surface, the enclosed
		/// background (no 6-connected path of background links it to the working box's border) is
		/// filled and the label thinned again, into the same skeleton image; the label of any
		/// other skeleton is left as it is, so that the fill costs nothing there. The distance
		/// image is made of the filled label. False when nothing was thinned again.
		bool thinAgainFilled(SharedImageSet& closed, SharedImage& skeleton, Progress* reporter)
		{
			auto* lines = skeleton.typedMem<unsigned char>();
			auto* mask = closed.get(-1)->typedMem<unsigned char>();
			if (!lines || !mask)
				return false;
			ImageProcessing::fillEnclosedBackground(*mask);
			MorphologicalOperationsAlgorithm thinning(closed, false);
			thinning.setProgress(reporter);
			thinning.setMode(MorphologicalOperationsAlgorithm::Skeleton);
			thinning.compute();
			const std::unique_ptr<SharedImageSet> again = thinning.takeOutput().extractFirstImage(Data::UNKNOWN, Data::NA);
			const auto* filled = again ? again->get(0)->typedMem<unsigned char>() : nullptr;
			if (!filled || filled->numElements() != lines->numElements())
				return false;
			std::copy(filled->pointer(), filled->pointer() + filled->numElements(), lines->pointer());
			return true;
		}

		/// Tells the progress reporter, when there is one, which stage runs now.
		void stage(Progress* progress, double fraction, const char* name)
		{
			if (progress)
				progress->setProgress(fraction, name);
		}

		/// Whether partitioning would hand back a copy of the whole graph: one component, no
		/// smaller than minComponentSize, with the ids 1, 2, ... that the copy numbers its nodes by.
		bool isKeptWhole(const Graph& graph, int minComponentSize)
		{
			const NodeNumbering numbering(graph);
			if (numbering.empty() || numbering.id(0) != 1 || numbering.id(numbering.size() - 1) != numbering.size())
				return false;
			// Compared as the partition compares them: a negative size drops every component.
			if (static_cast<std::uint64_t>(static_cast<std::int64_t>(minComponentSize)) > numbering.size())
				return false;
			std::vector<int> labels;
			return PartitionGraphsAlgorithm::labelComponents(graph, numbering, labels) == 1;
		}

		/// Bytes per voxel of the working grid that the stages hold at once: the label, the skeleton
		/// and the float distance image.
		constexpr double kWorkingBytesPerVoxel = 6.0;

		/// The working grid is coarser than the image by more than this factor: thin vessels may be lost.
		constexpr double kCoarseningWarned = 2.0;

		/// What a run that ended without a centerline found on its way, to tell the user why.
		struct RunTrace
		{
			Eigen::Vector3d imageSpacing = Eigen::Vector3d::Zero();
			int axes = 3;
			double workingSpacing = 0.0;  ///< s
			Eigen::Vector3d labelExtent = Eigen::Vector3d::Zero();	///< the labels' box, in millimetres
			std::size_t skeletonNodes = 0;	///< skeleton voxels that touch another
			int edgesBeforeSpanningTree = 0;
			std::optional<Eigen::Vector2d> blob;	///< the reach of a pattern's graph, which is one blob, and its largest radius
			double closingGain = 0.0;	///< voxels the closing added, per voxel of the label
			std::optional<double> gainOfOneVoxel;	///< what a closing of one voxel adds instead, when a larger one joined a pattern
		};

		/// The largest distance to the background of the mask's object (+inf when it has no
		/// background), read on several threads. Only where the mask is set: the distance image's pages
		/// of background were never written, and reading them would bring them into memory.
		double largestDistance(const TypedImage<float>& distance, const TypedImage<unsigned char>& mask)
		{
			const float* values = distance.pointer();
			const unsigned char* object = mask.pointer();
			const std::int64_t channels = mask.channels();
			const auto count = std::min(static_cast<std::int64_t>(distance.numElements()), static_cast<std::int64_t>(mask.numElements()) / channels);
			const std::int64_t words = channels == 1 ? count / 8 : 0;
			float largest = 0.0f;
			// Eight background voxels of the mask are passed at once.
#pragma omp parallel for schedule(static) reduction(max : largest) num_threads(threadsFor(count))
			for (std::int64_t w = 0; w < words; ++w)
			{
				std::uint64_t word;
				std::memcpy(&word, object + 8 * w, 8);
				if (word != 0)
					for (std::int64_t i = 8 * w; i < 8 * w + 8; ++i)
						largest = object[i] != 0 ? std::max(largest, values[i]) : largest;
			}
			for (std::int64_t i = 8 * words; i < count; ++i)
				largest = object[i * channels] != 0 ? std::max(largest, values[i]) : largest;
			return static_cast<double>(largest);
		}

		/// The axes whose spacing is finer than `than` by more than the warned factor.
		std::vector<int> axesFinerThan(const Eigen::Vector3d& spacing, int axes, double than)
		{
			std::vector<int> listed;
			for (int a = 0; a < axes; ++a)
				if (than > kCoarseningWarned * spacing[a])
					listed.push_back(a);
			return listed;
		}

		/// "x, y and z", each axis as `name` gives it.
		template <typename Name>
		std::string listAxes(const std::vector<int>& listed, Name name)
		{
			std::string text;
			for (std::size_t i = 0; i < listed.size(); ++i)
				text += (i == 0 ? "" : i + 1 == listed.size() ? " and " : ", ") + name(listed[i]);
			return text;
		}

		/// "0.4 x 0.4 x 1.2 mm" (two figures for a single slice).
		std::string voxelText(const Eigen::Vector3d& spacing, int axes)
		{
			return axes == 2 ? fmt::format("{:.3g} x {:.3g} mm", spacing.x(), spacing.y()) : fmt::format("{:.3g} x {:.3g} x {:.3g} mm", spacing.x(), spacing.y(), spacing.z());
		}

		/// How much coarser than the image's finest spacing the working grid is, which axes lose
		/// resolution, why, and what to set; none when no axis loses more than the warned factor.
		/// The working grid is isotropic and never finer than the coarsest spacing, so thick slices
		/// cost the fine axes their resolution whatever the parameters say.
		std::optional<std::string> describeCoarsening(const Eigen::Vector3d& spacing, int axes, double s, double minVesselDiameter, int minPixelResolution)
		{
			const double finest = spacing.head(axes).minCoeff();
			const double coarsest = spacing.head(axes).maxCoeff();
			if (!(s > kCoarseningWarned * finest))
				return std::nullopt;
			const bool anisotropic = coarsest > kCoarseningWarned * finest;
			const bool setByDiameter = s > coarsest;
			std::string text = fmt::format("The working grid of {:.3g} mm is {:.3g} times coarser than the image's ", s, s / finest);
			if (finest == coarsest)
				text += fmt::format("{:.3g} mm", finest);
			else
				text += fmt::format("finest spacing of {:.3g} mm (voxels of {}), losing resolution along {}", finest, voxelText(spacing, axes),
					listAxes(axesFinerThan(spacing, axes, s), [&](int a) { return fmt::format("{} ({:.3g} times)", LabelInputCheck::axisName(a), s / spacing[a]); }));
			if (setByDiameter)
			{
				text += fmt::format(", as minVesselDiameter ({:.3g} mm) / minPixelResolution ({}) sets it: vessels much thinner than minVesselDiameter may be lost or merged. "
									"minVesselDiameter={:.3g} or less keeps the image's ",
					minVesselDiameter, minPixelResolution, coarsest * minPixelResolution);
				text += finest == coarsest ? "spacing." : fmt::format("coarsest spacing ({:.3g} mm).", coarsest);
			}
			else
				text += fmt::format(", as the working grid has cubic voxels no finer than the image's coarsest spacing ({:.3g} mm): vessels only a few voxels across "
									"along those axes may be lost or merged.",
					coarsest);
			if (anisotropic)
				text += fmt::format(" No parameter makes the grid finer than the coarsest spacing: to keep the resolution along {}, resample the image to cubic "
									"voxels of {:.3g} mm before extracting.",
					listAxes(axesFinerThan(spacing, axes, coarsest), LabelInputCheck::axisName), finest);
			return text;
		}

		/// Why a label that is not empty gave no centerline, and what to change.
		std::string explainMissingCenterline(const RunTrace& trace, const CenterlineGraphExtractionAlgorithm& a, const MemImage& source)
		{
			const std::string intro = "No centerline found in a label that is not empty: ";
			if (trace.edgesBeforeSpanningTree > 0)
				return intro + "removeCycles removed the whole graph, whose every piece is a bare ring (one segment with no end). Set removeCycles=false to keep the rings.";
			const double finest = trace.imageSpacing.head(trace.axes).minCoeff();
			const double coarsest = trace.imageSpacing.head(trace.axes).maxCoeff();
			const double ratio = trace.workingSpacing / finest;
			if (ratio > kCoarseningWarned)
			{
				std::string text = intro +
					fmt::format("the working grid of {:.3g} mm is {:.3g} times coarser than the image's {}{:.3g} mm, and the labels ({:.3g} x {:.3g} x {:.3g} mm) do not "
								"survive it. ",
						trace.workingSpacing, ratio, finest == coarsest ? "" : "finest spacing of ", finest, trace.labelExtent.x(), trace.labelExtent.y(), trace.labelExtent.z());
				if (trace.workingSpacing > coarsest)
					text += fmt::format("minVesselDiameter ({:.3g} mm) / minPixelResolution ({}) sets that spacing: set minVesselDiameter to the diameter of the thinnest "
										"vessel (minVesselDiameter={:.3g} or less keeps the image's {}spacing), or check the image's spacing.",
						a.m_minVesselDiameter.value(), a.m_minPixelResolution.value(), coarsest * a.m_minPixelResolution.value(), finest == coarsest ? "" : "coarsest ");
				else
					text += fmt::format("The working grid has cubic voxels no finer than the image's coarsest spacing ({:.3g} mm): resample the image to cubic voxels "
										"of {:.3g} mm before extracting, or check the image's spacing.",
						coarsest, finest);
				return text;
			}
			const LabelInputCheck::ValueCensus census = LabelInputCheck::takeCensus(source);
			if (LabelInputCheck::isIntensityImage(source, census))
				return intro + LabelInputCheck::describeIntensityImage(census);
			if (census.labelledShare >= 1.0)
				return intro + "every voxel of the image is labelled, so there is no vessel to follow. The label must be 0 outside the vessels: is it a mask of the whole "
							   "volume, or an image that needs thresholding first?";
			if (trace.blob && trace.gainOfOneVoxel && !LabelInputCheck::isPattern(*trace.gainOfOneVoxel))
				return intro + LabelInputCheck::describeJoinedByClosing(trace.blob->x(), 2.0 * trace.blob->y(), trace.closingGain, a.m_closeHolesSize.value().value_or(0), *trace.gainOfOneVoxel);
			if (trace.blob)
				return intro + LabelInputCheck::describePattern(trace.blob->x(), 2.0 * trace.blob->y(), trace.closingGain);
			if (trace.skeletonNodes == 0)
				return intro +
					fmt::format("the labelled voxels thin to isolated points. A vessel must be a tube at least a few voxels long on the working grid of {:.3g} mm.", trace.workingSpacing);
			return intro +
				fmt::format("the labels thin to {} skeleton voxels in pieces that the cleaning removes: parts of fewer than minComponentSize ({}) voxels, and pieces "
							"shorter than prunePathsSensitivity ({:.3g}) times the vessel radius, as specks and blobs leave, or a vessel cut no longer than it is "
							"wide. A lower prunePathsSensitivity or minComponentSize keeps shorter pieces.",
					trace.skeletonNodes, a.m_minComponentSize.value(), a.m_prunePathsSensitivity.value());
		}

		/// The frame the graph's nodes are placed in: the input's own, unless it shears or scales,
		/// where distances between coordinates are no world lengths. Then its rotation alone (the Q
		/// of a QR decomposition with a positive R), the shear and scale going into the coordinates:
		/// lengths and diameters measured on the graph are the world's, and a node of a single slice
		/// keeps z = 0, as R is upper triangular.
		Eigen::Matrix4d lengthKeepingFrame(const Eigen::Matrix4d& toWorld)
		{
			const Eigen::Matrix3d linear = toWorld.topLeftCorner<3, 3>();
			// Rotations stored in single precision are rigid to about 1e-7.
			if ((linear.transpose() * linear - Eigen::Matrix3d::Identity()).norm() <= 1e-6)
				return toWorld;
			const Eigen::HouseholderQR<Eigen::Matrix3d> qr(linear);
			Eigen::Matrix3d q = qr.householderQ();
			for (int i = 0; i < 3; ++i)
				if (qr.matrixQR()(i, i) < 0.0)
					q.col(i) = -q.col(i);
			Eigen::Matrix4d frame = toWorld;
			frame.topLeftCorner<3, 3>() = q;
			return frame;
		}

		/// The graph's node coordinates in another frame; world positions stay where they are.
		void moveToFrame(Graph& graph, const Eigen::Matrix4d& frame)
		{
			const Eigen::Matrix4d toFrame = frame.inverse() * graph.matrixToWorld();
			const Eigen::Matrix3d linear = toFrame.topLeftCorner<3, 3>();
			const Eigen::Vector3d translation = toFrame.topRightCorner<3, 1>();
			graph.editEachNode([&](unsigned long, Graph::NodeInfo& node) { node.position = linear * node.position + translation; });
			graph.setMatrixToWorld(frame);
		}

		/// The largest element of an 8-bit label image: what decides whether it holds any label.
		unsigned char maximumLabel(const TypedImage<unsigned char>& image)
		{
			const unsigned char* p = image.pointer();
			const std::int64_t n = image.numElements();
			unsigned char best = 0;
#pragma omp parallel for reduction(max : best) schedule(static) num_threads(threadsFor(n))
			for (std::int64_t i = 0; i < n; ++i)
				best = std::max(best, p[i]);
			return best;
		}
	}

	CenterlineGraphExtractionAlgorithm::CenterlineGraphExtractionAlgorithm(SharedImageSet& input)
		: m_input(input)
	{
		registerParameter(&m_mode);
		registerParameter(&m_labelProcessing);
		registerParameter(&m_minVesselDiameter);
		registerParameter(&m_minPixelResolution);
		registerParameter(&m_minComponentSize);
		registerParameter(&m_closeHolesSize);
		registerParameter(&m_graphSmoothing);
		registerParameter(&m_prunePathsSensitivity);
		registerParameter(&m_removeCycles);
		registerParameter(&m_addLabelID);
		m_mode.setParamType(ParamTypeHint::Enumeration);
		m_mode.setAttribute("values", "Skeletonization");
		m_minPixelResolution.setAttribute("hidden", "true");
		m_minVesselDiameter.setAttribute("min", "0.0");
		m_minVesselDiameter.setAttribute("tooltip", "Smallest vessel diameter (in mm) that should be accurately resolved.");
		m_closeHolesSize.setAttribute("min", "1");
		m_closeHolesSize.setAttribute("tooltip", "Kernel size (in pixels) used for the morphological closing operation to fill small holes in a preprocessing step.");
		m_prunePathsSensitivity.setAttribute("min", "0.0");
		m_prunePathsSensitivity.setAttribute("tooltip", "Higher sensitivity results in more aggressive removal of smaller paths.");
		m_graphSmoothing.setAttribute("min", "0.0");
	}

	CenterlineGraphExtractionAlgorithm::~CenterlineGraphExtractionAlgorithm() = default;

	bool CenterlineGraphExtractionAlgorithm::createCompatible(const DataList& data, Algorithm** out)
	{
		const std::vector<SharedImageSet*> sets = data.getImages(Data::UNKNOWN, Data::NA);
		if (sets.size() != 1 || data.size() != 1 || sets.front()->size() != 1)
			return false;
		if (out)
			*out = new CenterlineGraphExtractionAlgorithm(*sets.front());
		return true;
	}

	OwningDataList CenterlineGraphExtractionAlgorithm::takeOutput()
	{
		OwningDataList list;
		list.add(std::move(m_output));
		return list;
	}

	void CenterlineGraphExtractionAlgorithm::compute()
	{
		m_status = Error;
		// A graph of an earlier run is never handed out as this run's result.
		m_output.reset();
		if (m_input.empty())
		{
			logLazy(Log::Error, kCategory, [] { return "Empty input image set provided."; });
			return;
		}
		if (m_mode.value() != Mode::Skeletonization)
		{
			logLazy(Log::Error, kCategory, [] { return "Not implemented."; });
			return;
		}
		// The spacing rule needs a resolution of at least one voxel per diameter and a finite diameter;
		// anything else would divide by zero or ask for unbounded images.
		if (m_minPixelResolution.value() < 1 || !std::isfinite(m_minVesselDiameter.value()))
		{
			logFormat(Log::Error, kCategory, "Invalid parameters: minPixelResolution must be at least 1 (is {}) and minVesselDiameter finite (is {}).",
				m_minPixelResolution.value(), m_minVesselDiameter.value());
			m_status = InvalidInput;
			return;
		}
		// Pruning refuses these too, but only after the image stages have run.
		if (!valueInDeclaredRange(m_prunePathsSensitivity, m_prunePathsSensitivity.value()))
		{
			m_status = InvalidInput;
			return;
		}
		try
		{
			if (run())
				m_status = Success;
		}
		catch (const std::bad_alloc&)
		{
			logLazy(Log::Error, kCategory, [] { return "The extraction stopped: " + SystemMemory::ranOut("for its working images", "set a larger minVesselDiameter, which coarsens the working grid"); });
			m_output.reset();
			m_status = Error;
		}
		catch (const std::length_error& e)
		{
			logFormat(Log::Error, kCategory, "The working images of the extraction are too large: {}", e.what());
			m_output.reset();
			m_status = Error;
		}
	}

	bool CenterlineGraphExtractionAlgorithm::run()
	{
		Progress* reporter = progress();
		stage(reporter, 0.0, "Label image");

		// The focused image is both tested and used.
		SharedImage* focused = m_input.get(-1);
		const MemImage* source = focused ? focused->mem() : nullptr;
		if (!source)
		{
			logLazy(Log::Error, kCategory, [] { return "The input image has no pixels in memory."; });
			return false;
		}
		// Thresholded at 0.5, an intensity image thins to shapes that follow no vessel, and a graded
		// map at another scale to vessels as wide as their faintest edge: both are refused before
		// any of the work.
		const bool bytes = source->pixelType() == ImageDescriptor::UnsignedByte;
		std::shared_ptr<TypedImage<unsigned char>> labelMem;
		std::map<std::int64_t, LabelStatistics::Bounds> labelBounds;
		LabelInputCheck::ValueCensus census;
		if (bytes)
		{
			// Only read (the resampling writes a new image): the input's own pixels, not a copy. One
			// pass finds both whether there is any label and the labels' box; a label in another
			// channel than the first also counts as one. Its values are all known then: only a
			// byte image of many values may be a graded map, which the census tells.
			labelMem = std::static_pointer_cast<TypedImage<unsigned char>>(focused->sharedMem());
			labelBounds = LabelStatistics::computeBounds(*labelMem);
			if (labelBounds.size() - labelBounds.count(0) >= LabelInputCheck::kLeastGradedValues)
				census = LabelInputCheck::takeCensus(*source);
		}
		else
			census = LabelInputCheck::takeCensus(*source);
		// Said also when the image is refused: they may be what makes it look odd.
		if (const auto unheld = LabelInputCheck::describeValuesNoLabelHolds(census))
			logLazy(Log::Warning, kCategory, [&] { return *unheld; });
		if (const bool intensity = LabelInputCheck::isIntensityImage(*source, census); intensity || LabelInputCheck::isGradedAtAnotherScale(census))
		{
			logLazy(Log::Error, kCategory, [&] { return "Cannot extract centerlines: " + (intensity ? LabelInputCheck::describeIntensityImage(census) : LabelInputCheck::describeGradedImage(census, bytes)); });
			m_status = InvalidInput;
			return false;
		}
		if (!bytes)
		{
			labelMem = LabelInputCheck::vesselMask(*source);
			labelBounds = LabelStatistics::computeBounds(*labelMem);
		}
		auto label = std::make_shared<SharedImage>(labelMem);
		label->setMatrix(m_input.matrix());
		label->setModality(Data::LABEL);
		// A single slice across x or y is worked on in its plane, as one across z is: in the frame
		// that makes it one across z, until the graph is found.
		std::optional<Eigen::Matrix4d> planarFrame;
		if (auto planar = PlanarSlice::of(*label))
		{
			label = std::move(planar);
			planarFrame = label->matrixToWorld();
			labelMem = std::static_pointer_cast<TypedImage<unsigned char>>(label->sharedMem());
			labelBounds = LabelStatistics::computeBounds(*labelMem);
		}

		const bool onlyNegative = census.negative > 0 && census.highest <= 0.0;
		// Only values a label may hold: the small undershoot of an interpolated map is background anyway.
		if (census.negative > 0 && census.lowest <= -0.5 && !onlyNegative)
			logFormat(Log::Warning, kCategory,
				"The label holds {} voxel{} of negative values (down to {:g}), taken as background, as only values above 0.5 are vessel. If they mark vessels "
				"too, make a mask that is 1 where the image is not 0 and 0 elsewhere, and extract that mask.",
				census.negative, census.negative == 1 ? "" : "s", census.lowest);
		if (labelMem->channels() == 1 ? labelBounds.empty() : maximumLabel(*labelMem) == 0)
		{
			if (onlyNegative)
				logFormat(Log::Warning, kCategory,
					"The label holds only negative values ({} voxel{}, down to {:g}), where vessels are above 0.5: all are taken as background, and nothing is "
					"left to extract. If they mark vessels, make a mask that is 1 where the image is not 0 and 0 elsewhere, and extract that mask.",
					census.negative, census.negative == 1 ? "" : "s", census.lowest);
			else
				logLazy(Log::Warning, kCategory, [] { return "Input label image is empty."; });
			m_output = std::make_unique<Graph>(Graph::Type::Undirected, label->descriptor().dimension() == 2 ? Graph::Dimension::TwoD : Graph::Dimension::ThreeD);
			return false;
		}

		// The values of an 8-bit label are all known by now; those of another image from the census.
		std::vector<double> vesselValues;
		if (bytes)
			for (const auto& [value, bounds] : labelBounds)
				vesselValues.push_back(static_cast<double>(value));
		else
			std::copy_if(census.values.begin(), census.values.end(), std::back_inserter(vesselValues), [](double v) { return v > 0.5; });
		if (const auto several = LabelInputCheck::describeSeveralValues(vesselValues, bytes ? std::to_string(vesselValues.size()) : LabelInputCheck::countText(vesselValues.size(), census), census, bytes))
			logLazy(Log::Warning, kCategory, [&] { return *several; });

		std::unique_ptr<SharedImageSet> working = m_input.clone(SharedImageSet::CloneWithoutImages);
		working->add(label);
		working->setFocus(working->size() - 1);

		const ImageDescriptorWorld g = label->descriptorWorld();
		const Eigen::Vector3d& spacing = g.spacing();
		const bool flat = g.dimension() == 2;
		double m = std::max(spacing.x(), spacing.y());
		if (!flat)
			m = std::max(m, spacing.z());
		const double s = std::max(m, m_minVesselDiameter.value() / static_cast<double>(m_minPixelResolution.value()));
		logLazy(Log::Info, kCategory, [&] {
			std::ostringstream text;
			text << "Resampling from " << m << " to " << s << "\n";
			return text.str();
		});
		const int axes = flat ? 2 : 3;
		if (!(s > 0.0) || !std::isfinite(s) || !(spacing.head(axes).array() > 0.0).all() || !spacing.head(axes).allFinite())
		{
			logFormat(Log::Error, kCategory, "Cannot resample an image of spacing {} x {} x {} to a spacing of {}.", spacing.x(), spacing.y(), spacing.z(), s);
			m_status = InvalidInput;
			return false;
		}
		RunTrace trace;
		trace.imageSpacing = spacing;
		trace.axes = axes;
		trace.workingSpacing = s;
		if (const auto coarsening = describeCoarsening(spacing, axes, s, m_minVesselDiameter.value(), m_minPixelResolution.value()))
			logLazy(Log::Warning, kCategory, [&] { return *coarsening; });
		const int pad = m_closeHolesSize.value() ? *m_closeHolesSize.value() : 0;
		if (pad < 0)
		{
			logFormat(Log::Error, kCategory, "closeHolesSize must not be negative (is {}).", pad);
			m_status = InvalidInput;
			return false;
		}

		// The target grid: isotropic spacing s on the labels' box plus a margin, centred on the labels.
		Eigen::Vector3d boxMin = Eigen::Vector3d::Constant(std::numeric_limits<double>::infinity());
		Eigen::Vector3d boxMax = -boxMin;
		for (const auto& [value, bounds] : labelBounds)
		{
			boxMin = boxMin.cwiseMin(bounds.min.cast<double>());
			boxMax = boxMax.cwiseMax(bounds.max.cast<double>());
		}
		trace.labelExtent = ((boxMax - boxMin).array() + 1.0).cwiseProduct(spacing.array()).matrix();
		if (const auto thin = LabelInputCheck::describeThinImage(*labelMem, boxMin, boxMax, spacing))
			logLazy(Log::Warning, kCategory, [&] { return *thin; });
		if (const auto lumen = LabelInputCheck::describeOpenLumen(*label))
			logLazy(Log::Warning, kCategory, [&] { return *lumen; });
		const Eigen::Vector3d centre = (0.5 * (boxMin + boxMax)).array().round();
		const Eigen::Vector3d w = g.pixelToWorld(centre);
		Vector3i64 dims;
		for (int i = 0; i < 3; ++i)
		{
			const double n = std::ceil((boxMax[i] - boxMin[i]) * spacing[i] / s);
			// Counts beyond int are no image anyone can hold: refused before anything is allocated.
			if (!(n >= 0.0 && n < 1.0e9))
			{
				logFormat(Log::Error, kCategory, "The resampled image would be {} voxels wide along axis {}.", n, i);
				return false;
			}
			std::int64_t count = static_cast<std::int64_t>(n);
			if (count % 2 == 0)
				++count;
			// In 64 bits: twice the largest closing kernel does not fit in an int.
			dims[i] = count + 2 * static_cast<std::int64_t>(pad) + 4;
		}
		if (flat)
			dims.z() = 1;
		const double voxels = static_cast<double>(dims.x()) * static_cast<double>(dims.y()) * static_cast<double>(dims.z());
		if (const double memory = SystemMemory::physicalBytes(); memory > 0.0 && voxels * kWorkingBytesPerVoxel > memory)
		{
			const std::int64_t margin = 2 * static_cast<std::int64_t>(pad) + 4;
			const std::string cause = margin > dims.maxCoeff() / 2
				? fmt::format("closeHolesSize={} adds {} voxels of margin on each side. closeHolesSize is the closing kernel in voxels of the working grid ({:.3g} mm); "
							  "a few voxels close small holes (default 2).",
					  pad, margin / 2, s)
				: fmt::format("the labels span that many voxels at the working spacing of {:.3g} mm; a larger minVesselDiameter coarsens the grid.", s);
			logFormat(Log::Error, kCategory, "Could not resample input: the working image would be {} x {} x {} voxels ({:.3g} GB with its skeleton and distance image), more than this machine's {:.3g} GB: {}",
				dims.x(), dims.y(), dims.z(), voxels * kWorkingBytesPerVoxel / 1e9, memory / 1e9, cause);
			m_status = InvalidInput;
			return false;
		}
		// The pruning's distance image holds squared millimetres in single precision.
		if (const double across = s * static_cast<double>(dims.maxCoeff()); !(s * s >= FLT_MIN && across * across <= FLT_MAX))
		{
			const std::string cause = s > m ? fmt::format("minVesselDiameter ({:.3g} mm) / minPixelResolution ({}) sets it", m_minVesselDiameter.value(), m_minPixelResolution.value())
											: fmt::format("it is the image's own spacing ({:.3g} x {:.3g} x {:.3g} mm); check the spacing in the image's header", spacing.x(), spacing.y(), spacing.z());
			logFormat(Log::Error, kCategory, "The working spacing of {:.3g} mm is out of reach: distances on its grid of {} voxels across must lie between {:.3g} and {:.3g} mm; {}.",
				s, dims.maxCoeff(), std::sqrt(FLT_MIN), std::sqrt(FLT_MAX), cause);
			m_status = InvalidInput;
			return false;
		}
		ImageDescriptor targetDescriptor = g.descriptor();
		targetDescriptor.spacing = Eigen::Vector3d::Constant(s);
		if (flat)
		{
			targetDescriptor.slices = 1;
			targetDescriptor.spacing.z() = 1.0;
		}
		targetDescriptor.setDimensions(dims, 0);
		if (targetDescriptor.byteSize() == 0)
		{
			logFormat(Log::Error, kCategory, "The resampled image of {} x {} x {} voxels does not fit in memory.", dims.x(), dims.y(), dims.z());
			return false;
		}
		Eigen::Matrix4d targetMatrix = g.matrixToWorld();
		targetMatrix.block<3, 1>(0, 3) = w;

		// What to do when memory runs out, besides raising a limit.
		const auto coarserGrid = [&] {
			return fmt::format("set minVesselDiameter above {:.3g} mm, which coarsens the working grid of {:.3g} mm", s * m_minPixelResolution.value(), s);
		};
		stage(reporter, 0.1, "Resampling");
		ImageResamplingAlgorithm resampler(*working, {ImageDescriptorWorld(targetDescriptor, targetMatrix)});
		resampler.setInterpolation(ImageResamplingAlgorithm::Nearest);
		resampler.compute();
		OwningDataList resampledList = resampler.takeOutput();
		std::unique_ptr<SharedImageSet> resampled = resampledList.extractFirstImage(Data::UNKNOWN, Data::NA);
		// The grid was checked above: only memory is left to fail.
		if (!resampled)
		{
			logLazy(Log::Error, kCategory, [&] { return "Could not resample input: " + SystemMemory::ranOut(fmt::format("for the working image of {} x {} x {} voxels", dims.x(), dims.y(), dims.z()), coarserGrid()); });
			return false;
		}
		// Where the working grid is made of the label's own voxels, the label's widest ball is found
		// on it once the closed label's distances are known: the label's index of its first voxel.
		std::optional<Vector3i64> labelOffset;
		if (!planarFrame && (spacing.head(axes).array() == s).all())
		{
			const Eigen::Vector3d first = g.worldToPixel(resampled->get(-1)->descriptorWorld().pixelToWorld(Eigen::Vector3d::Zero()));
			if (((first - first.array().round().matrix()).cwiseAbs().array() < 1e-6).all())
				labelOffset = first.array().round().cast<std::int64_t>().matrix();
		}
		// A single slice is measured closed with a ball of closeHolesSize pixels, whose filled fork
		// corners hold wider balls than the label: its own ball caps the measuring. On a coarser grid
		// it is sought on the slice's pixels here (the measuring, given none, sought it on the closed
		// slice split to finer pixels, which cost more); on the slice's own, below.
		std::optional<double> sliceBall;
		if (flat && !labelOffset)
			sliceBall = largestInscribedRadiusAbove(*labelMem, 0.5, 0.0);
		// The label image is not needed any more: its memory goes before the closing needs more.
		// Unless the working grid is coarser than the image: then the nodes are centred on it at
		// the end, and it is kept (an 8-bit input's own pixels cost nothing).
		working.reset();
		const bool centreOnLabel = s > spacing.head(axes).minCoeff();
		if (!centreOnLabel)
			label.reset();
		labelMem.reset();

		// What the closing adds tells a pattern or noise, which it fills, from a vessel's solid label.
		std::int64_t unclosed = 0;
		if (m_closeHolesSize.value())
		{
			unclosed = LabelInputCheck::countLabelledSample(*resampled->get(-1)->typedMem<unsigned char>());
			stage(reporter, 0.25, "Closing");
			MorphologicalOperationsAlgorithm closing(*resampled, true);
			closing.setProgress(reporter);
			closing.setMode(MorphologicalOperationsAlgorithm::Closing);
			closing.setOperationSize(*m_closeHolesSize.value());
			closing.compute();
			// Unclosed, the holes would thin to cycles and the graph be wrong without a word.
			if (closing.status() != Success)
			{
				logLazy(Log::Error, kCategory, [&] { return "Could not close the holes of the working image: " + SystemMemory::ranOut("for the closing", coarserGrid()); });
				return false;
			}
			if (unclosed > 0)
				trace.closingGain = static_cast<double>(LabelInputCheck::countLabelledSample(*resampled->get(-1)->typedMem<unsigned char>()) - unclosed) / static_cast<double>(unclosed);
		}

		stage(reporter, 0.4, "Skeleton");
		MorphologicalOperationsAlgorithm skeletonOperation(*resampled, false);
		skeletonOperation.setProgress(reporter);
		skeletonOperation.setMode(MorphologicalOperationsAlgorithm::Skeleton);
		skeletonOperation.compute();
		OwningDataList skeletonList = skeletonOperation.takeOutput();
		m_skeleton = skeletonList.extractFirstImage(Data::UNKNOWN, Data::NA);
		if (!m_skeleton)
		{
			logLazy(Log::Error, kCategory, [&] { return "Failed to compute skeleton. It stopped as " + SystemMemory::ranOut("for the thinning", coarserGrid()) + "."; });
			return false;
		}

		stage(reporter, 0.6, "Graph");
		// The cleaning's distance transform needs the closed label alone: with more than one thread
		// it runs beside the serial part of the graph's building (the redundant steps and the
		// store), on all threads but one.
		const SharedImage& closed = *resampled->get(-1);
		auto distanceTransform = [&closed] { return DistanceTransform::computeChamfer(*closed.typedMem<unsigned char>(), true, true, 0); };
		std::future<std::unique_ptr<TypedImage<float>>> distanceAhead;
		const SharedImage& skeletonImage = *m_skeleton->get(0);
		std::unique_ptr<Graph> graph;
		{
			// On flat arrays straight to the graph: the same graph as by way of the raw graph.
			SkeletonAdjacency adjacency = readAnySkeleton(skeletonImage).value_or(SkeletonAdjacency{});
			// A cavity keeps a surface in the skeleton, where a vessel gives curves: filled, the label is thinned again.
			if (!flat && holdsSurface(adjacency) && thinAgainFilled(*resampled, *m_skeleton->get(0), reporter))
				adjacency = readAnySkeleton(skeletonImage).value_or(SkeletonAdjacency{});
			if (const int threads = omp_get_max_threads(); threads > 1)
				distanceAhead = std::async(std::launch::async, [threads, &distanceTransform] {
					omp_set_num_threads(threads - 1);
					return distanceTransform();
				});
			removeRedundant(adjacency);
			trace.skeletonNodes = adjacency.size();
			graph = toGraph(adjacency, skeletonImage.descriptorWorld(), nullptr);
		}
		if (!graph)
			return false;

		// Node coordinates in the input image's frame.
		moveToFrame(*graph, lengthKeepingFrame(planarFrame.value_or(m_input.matrixToWorld())));

		stage(reporter, 0.7, "Cleaning");
		// The component graphs live until the end of the run, as the combined graph was made from them.
		std::vector<std::unique_ptr<Graph>> components;
		std::optional<std::string> emptyPartition;
		// One component that is kept whole, with the ids a copy would get, is its own copy.
		const bool keptWhole = isKeptWhole(*graph, m_minComponentSize.value());
		if (!keptWhole)
		{
			PartitionGraphsAlgorithm partition(*graph);
			partition.m_minComponentSize = m_minComponentSize;
			// Said below, once the cleaning shows whether the label's own fault explains it better.
			partition.setExplainsEmptyResult(false);
			partition.compute();
			components = partition.takeOutput().extractAll<Graph>(Data::UNKNOWN);
			if (components.empty())
			{
				// Asked for pieces larger than any there is, the answer is no graph, not the pieces
				// that were to be dropped. The cleaning still runs: when nothing of the graph
				// survives it either, the label's own fault is the better explanation. The run
				// fails either way, with the one reason alone.
				if (graph->numNodes() > 0)
					emptyPartition = PartitionGraphsAlgorithm::explainEmptyResult(*graph, m_minComponentSize.value(), "the centerline graph");
			}
			else if (components.size() == 1)
				graph = std::move(components.front());
			else
			{
				std::vector<Graph*> parts;
				for (const auto& c : components)
					parts.push_back(c.get());
				CombineGraphsAlgorithm combine(parts);
				combine.compute();
				// Without a combined graph the unpartitioned one goes on.
				if (std::unique_ptr<Graph> combined = combine.takeOutput().extractFirst<Graph>(Data::UNKNOWN))
					graph = std::move(combined);
			}
		}

		auto distanceSet = std::make_unique<SharedImageSet>();
		{
			std::shared_ptr<TypedImage<float>> distance = distanceAhead.valid() ? distanceAhead.get() : distanceTransform();
			auto distanceImage = std::make_shared<SharedImage>(distance);
			distanceImage->setSpacing(closed.descriptor().spacing);
			distanceImage->setModality(Data::DISTANCE);
			distanceSet->add(distanceImage);
			distanceSet->setMatrixToWorld(resampled->matrixToWorld());
		}
		// The measuring caps sections by the label's widest ball, which the closing may widen (vessels a
		// voxel apart joined, a junction's corners filled): sought in the label on its own voxels. A
		// coarser grid only bounds it, a grid voxel beyond its distances.
		const double deepest = largestDistance(*distanceSet->get(-1)->typedMem<float>(), *closed.typedMem<unsigned char>());
		const double widestBall = labelOffset ? widestBallOfLabel(*distanceSet->get(-1)->typedMem<float>(), *closed.typedMem<unsigned char>(), deepest, *source, *labelOffset) : deepest + s;
		const double roughness = surfaceRoughness(*closed.typedMem<unsigned char>());
		// How far a bump of this surface stands out, millimetres.
		const double bump = bumpHeight(roughness) * s;
		// A pattern or noise, which the closing filled, is refused when it closed to one blob:
		// judged on the whole skeleton, before its ends are cut back, and on the closed label's
		// shape, as a blob's skeleton reaches no further than its corners, and its mass is as wide
		// every way. A solid label is never refused here: an aneurysm's sac, a thick vessel
		// crossing a short crop are blobs too, but the closing adds almost nothing to them.
		if (const auto blob = graph->numEdges() > 0 && LabelInputCheck::isPattern(trace.closingGain) ? LabelInputCheck::oneBlob(*graph, *distanceSet, s) : std::nullopt;
			blob && LabelInputCheck::isRound(*closed.typedMem<unsigned char>()))
		{
			trace.blob = blob;
			// Vessels a voxel apart, which a closing of one voxel keeps apart, are no pattern: the
			// larger closing joined them. Told on the label's own voxels, where a voxel of the
			// working grid is one of the label's.
			if (labelOffset && m_closeHolesSize.value().value_or(0) > 1)
				trace.gainOfOneVoxel = LabelInputCheck::closingGainOfOneVoxel(*source);
			logLazy(Log::Error, kCategory, [&] { return explainMissingCenterline(trace, *this, *source); });
			m_output = std::make_unique<Graph>(Graph::Type::Undirected, graph->dimension());
			return false;
		}
		// Where vessels meet the image's faces, read on the closed label before it goes.
		const std::vector<detail::FaceSection> faceSections = detail::findFaceSections(*graph, *distanceSet, *closed.typedMem<unsigned char>(), g, s);
		resampled.reset();

		// The thinning keeps every end point, also where a vessel ends flat or at the image's face:
		// a hook runs from the axis sideways to the rim. Cut off first, by its shape alone, so that
		// no vessel that runs on (widening, a sac, a taper, a short branch) loses length.
		const auto stoppedWalks = PruneTerminalPathsAlgorithm::trimEndHooks(*graph, distanceSet.get(), s, bump);
		// A vessel crossing a short crop from face to face is no speck, however short its skeleton.
		detail::extendShortCrossingPiecesToFaces(*graph, *distanceSet, g, s, bump, m_prunePathsSensitivity.value());
		PruneTerminalPathsAlgorithm pruning(*graph, distanceSet.get());
		pruning.m_sensitivity = m_prunePathsSensitivity.value();
		pruning.m_inPlace = true;
		pruning.compute();
		if (pruning.status() != Success)
		{
			logFormat(Log::Error, kCategory, "Pruning with prunePathsSensitivity={} failed (status {}).", m_prunePathsSensitivity.value(), pruning.status());
			return false;
		}
		// And where a bump of the surface made one: its spur reaches no further from the vessel's
		// axis than the radius there and the bump.
		PruneTerminalPathsAlgorithm::removeSurfaceSpurs(*graph, distanceSet.get(), bump);
		// A spur on a hook ended its walk at a junction; with the spur gone, the hook is whole.
		PruneTerminalPathsAlgorithm::trimEndHooks(*graph, distanceSet.get(), s, bump, &stoppedWalks);
		// Where the last ball of a rough vessel fit, a voxel or two off its axis, is no end of it.
		// On a grid coarser than the label the centring below does that on the label itself, finer
		// than the working grid's blocks.
		if (!centreOnLabel)
			detail::centreEndsOnSections(*graph, *distanceSet, g, s, bump);
		// A vessel that leaves the image ends on its face, not a radius short of it.
		detail::extendEndsToFaces(*graph, *distanceSet, g, s, bump);
		// And one cut flat inside it (by a region of interest) on its last section.
		detail::extendEndsToFlatSections(*graph, *distanceSet, g, s, bump);
		// Every vessel the faces cut keeps an end on its section, also a stub beside a sac that the
		// cleaning took for one of the sac's spurs.
		detail::endOnEveryFaceSection(*graph, *distanceSet, g, s, faceSections);
		distanceSet.reset();

		if (m_graphSmoothing.value() > 0.0)
		{
			stage(reporter, 0.85, "Smoothing");
			GraphSmoothingAlgorithm smoothing(*graph, nullptr);
			smoothing.m_mode = GraphSmoothingAlgorithm::Mode::LaplacianHeatKernel;
			smoothing.m_smoothingStrength = m_graphSmoothing.value();
			smoothing.compute();
			smoothing.m_mode = GraphSmoothingAlgorithm::Mode::NeighborhoodWeightedAverage;
			smoothing.m_smoothingStrength = m_graphSmoothing.value();
			if (smoothing.status() == Success)
				smoothing.compute();
			// Five rounds of averaging: the first checks strength and positions, the other four go on
			// from its arrays instead of walking the graph four times each.
			if (smoothing.status() == Success)
			{
				neighborhoodSmoothing(*graph, m_graphSmoothing.value(), smoothing.m_preserveTerminalEdges, 4);
				if (const auto bad = GraphUtils::nonFinitePosition(*graph))
				{
					logFormat(Log::Error, kCategory, "Smoothing with graphSmoothing={} left positions that are not finite numbers: {}.", m_graphSmoothing.value(), *bad);
					m_status = InvalidInput;
					return false;
				}
			}
			// A graph left half smoothed is no result; the smoothing has said why.
			if (smoothing.status() != Success)
			{
				logFormat(Log::Error, kCategory, "Smoothing with graphSmoothing={} failed (status {}); a smaller graphSmoothing (default 2) smooths.", m_graphSmoothing.value(), smoothing.status());
				m_status = InvalidInput;
				return false;
			}
			// Nothing was measured before: the graph's "diameter" is still the constructor's 0.
			GraphUtils::noteFeaturesMeasured(*graph, {"length", "diameter", "crossSection"});
		}

		// Found on the working grid, the nodes lie up to a grid voxel off the axis that the finer
		// image shows, and the diameters measured around them read low.
		if (centreOnLabel)
		{
			stage(reporter, 0.9, "Centring");
			detail::CenterlineAxisRefinement(*label, s).apply(*graph);
			label.reset();
		}

		if (m_removeCycles.value())
		{
			trace.edgesBeforeSpanningTree = graph->numEdges();
			stage(reporter, 0.95, "Spanning tree");
			MinimumSpanningTreeAlgorithm spanningTree(*graph, nullptr);
			spanningTree.m_weightMode = MinimumSpanningTreeAlgorithm::WeightMode::EdgeLength;
			spanningTree.m_pruneBySegment = true;
			spanningTree.compute();
			// Without a tree the graph before this step is kept.
			if (std::unique_ptr<Graph> tree = spanningTree.takeOutput().extractFirst<Graph>(Data::UNKNOWN))
				graph = std::move(tree);
		}

		if (graph->numEdges() == 0)
		{
			logLazy(Log::Error, kCategory, [&] { return explainMissingCenterline(trace, *this, *source); });
			m_output = std::move(graph);
			return false;
		}
		if (emptyPartition)
		{
			logLazy(Log::Error, kCategory, [&] { return *emptyPartition; });
			m_output = std::make_unique<Graph>(Graph::Type::Undirected, graph->dimension());
			return false;
		}
		if (!GraphUtils::isAcyclic(*graph))
			logLazy(Log::Warning, kCategory, [] { return "Graph is not acyclic."; });
		// The graph of a slice across x or y goes to the input's frame, a 3-D graph in the slice's
		// plane: a flat graph is saved in the plane of the world's x and y.
		if (planarFrame)
		{
			moveToFrame(*graph, lengthKeepingFrame(m_input.matrixToWorld()));
			graph->setDimension(Graph::Dimension::ThreeD);
		}
		// The diameters measured on this label are bounded by its widest ball, found above: the
		// measuring need not seek it in the label again.
		Eigen::Vector3d labelMin, labelMax;
		focused->descriptorWorld().cornerBounds(labelMin, labelMax);
		const ImageDescriptor& labelGrid = focused->descriptor();
		const double labelVoxel = labelGrid.spacing.head(labelGrid.slices == 1 ? 2 : 3).maxCoeff();
		graph->components().add(std::make_unique<WidestBallBound>(sliceBall.value_or(widestBall), labelMin, labelMax, flat || labelOffset.has_value(), labelVoxel, flat));
		m_output = std::move(graph);
		stage(reporter, 1.0, "Done");
		return true;
	}
}
