// SkeletonSmoothingBench.cpp - speed of the centerline chain's middle steps: a 256^3 skeleton image
// to a raw voxel graph and a Graph, and smoothing a tree of 10^5 nodes.
#include "algorithms/GraphSmoothingAlgorithm.h"
#include "extraction/CenterlineGraphExtractionAlgorithm.h"
#include "sdk/lib/SharedImage.h"

#include <benchmark/benchmark.h>

#include <Eigen/Geometry>

#include <cmath>
#include <memory>
#include <random>

using namespace Tervanix;

namespace
{
	/// A vessel-like tree: long wavy chains of unit steps that branch off earlier nodes now and then.
	std::unique_ptr<Graph> makeTree(int nodes)
	{
		std::mt19937 random(11);
		std::normal_distribution<double> wobble(0.0, 0.15);
		std::uniform_real_distribution<double> unit(0.0, 1.0);
		auto graph = std::make_unique<Graph>(Graph::Type::Undirected, Graph::Dimension::ThreeD);
		std::vector<Eigen::Vector3d> position{Eigen::Vector3d::Zero()};
		std::vector<Eigen::Vector3d> direction{Eigen::Vector3d::UnitX()};
		graph->addNode(Graph::NodeInfo(position[0], {}));
		for (int i = 1; i < nodes; ++i)
		{
			// Mostly continue the last chain; one node in 40 starts a branch at an earlier node.
			const int parent = unit(random) < 0.025 ? static_cast<int>(unit(random) * i) : i - 1;
			Eigen::Vector3d d = direction[static_cast<std::size_t>(parent)] + Eigen::Vector3d(wobble(random), wobble(random), wobble(random));
			d.normalize();
			position.push_back(position[static_cast<std::size_t>(parent)] + d);
			direction.push_back(d);
			const unsigned long id = graph->addNode(Graph::NodeInfo(position.back(), {}));
			graph->addEdge(static_cast<unsigned long>(parent + 1), id, Graph::EdgeInfo{});
		}
		return graph;
	}

	/// A 256^3 8-bit skeleton: random 26-connected polylines that branch off one another, the way
	/// a skeletonised vessel tree looks, with a few thick clumps at branch points.
	std::shared_ptr<SharedImage> makeSkeleton(std::int64_t size, int branches)
	{
		auto image = std::make_shared<TypedImage<unsigned char>>(Vector3i64(size, size, size), 1);
		std::mt19937 random(5);
		std::uniform_int_distribution<int> step(-1, 1);
		std::uniform_int_distribution<std::int64_t> coordinate(8, size - 9);
		std::vector<Vector3i64> points{Vector3i64(size / 2, size / 2, size / 2)};
		for (int b = 0; b < branches; ++b)
		{
			Vector3i64 p = points[std::uniform_int_distribution<std::size_t>(0, points.size() - 1)(random)];
			const Vector3i64 target(coordinate(random), coordinate(random), coordinate(random));
			for (int s = 0; s < 400 && p != target; ++s)
			{
				// Head for the target with a little randomness, one voxel at a time.
				for (int a = 0; a < 3; ++a)
				{
					const std::int64_t towards = target[a] > p[a] ? 1 : target[a] < p[a] ? -1 : 0;
					p[a] = std::clamp<std::int64_t>(p[a] + (random() % 4 == 0 ? step(random) : towards), 0, size - 1);
				}
				image->at(p[0], p[1], p[2]) = 1;
				points.push_back(p);
			}
			// A 2x2x2 clump where the branch ends.
			for (int dz = 0; dz < 2; ++dz)
				for (int dy = 0; dy < 2; ++dy)
					for (int dx = 0; dx < 2; ++dx)
						image->at(std::min(p[0] + dx, size - 1), std::min(p[1] + dy, size - 1), std::min(p[2] + dz, size - 1)) = 1;
		}
		return std::make_shared<SharedImage>(image);
	}
}

static void BM_HeatKernelSmoothing(benchmark::State& state)
{
	const auto tree = makeTree(static_cast<int>(state.range(0)));
	for (auto _ : state)
	{
		state.PauseTiming();
		Graph graph(*tree);
		GraphSmoothingAlgorithm smoothing(graph, nullptr);
		smoothing.m_mode.setValue(GraphSmoothingAlgorithm::Mode::LaplacianHeatKernel);
		smoothing.m_smoothingStrength.setValue(1.0);
		state.ResumeTiming();
		smoothing.compute();
		benchmark::DoNotOptimize(graph.nodes().begin()->second.data.position);
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HeatKernelSmoothing)->Arg(100000)->Unit(benchmark::kMillisecond);

static void BM_NeighborhoodSmoothingFivePasses(benchmark::State& state)
{
	const auto tree = makeTree(static_cast<int>(state.range(0)));
	for (auto _ : state)
	{
		state.PauseTiming();
		Graph graph(*tree);
		state.ResumeTiming();
		neighborhoodSmoothing(graph, 5.0, true);
		benchmark::DoNotOptimize(graph.nodes().begin()->second.data.position);
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_NeighborhoodSmoothingFivePasses)->Arg(100000)->Unit(benchmark::kMillisecond);

static void BM_SkeletonAsRawGraph(benchmark::State& state)
{
	const auto skeleton = makeSkeleton(state.range(0), 400);
	std::size_t nodes = 0;
	for (auto _ : state)
	{
		const auto raw = CenterlineGraphExtractionAlgorithm::skeletonAsRawGraph(*skeleton, true);
		nodes = raw->nodes.size();
		benchmark::DoNotOptimize(nodes);
	}
	state.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_SkeletonAsRawGraph)->Arg(256)->Unit(benchmark::kMillisecond);

// A mask that was never thinned: every voxel has up to 26 neighbours, the worst case for the
// redundant-edge search.
static void BM_SkeletonAsRawGraphSolidBlock(benchmark::State& state)
{
	const std::int64_t n = state.range(0);
	auto image = std::make_shared<TypedImage<unsigned char>>(Vector3i64(n, n, n), 1);
	image->fill(1);
	const SharedImage block(image);
	std::size_t edges = 0;
	for (auto _ : state)
	{
		const auto raw = CenterlineGraphExtractionAlgorithm::skeletonAsRawGraph(block, true);
		edges = 0;
		for (const auto& entry : raw->nodes)
			edges += entry.second.adjacency.size();
		benchmark::DoNotOptimize(edges);
	}
	state.counters["voxels"] = static_cast<double>(n * n * n);
	state.counters["edges"] = static_cast<double>(edges / 2);
}
BENCHMARK(BM_SkeletonAsRawGraphSolidBlock)->Arg(48)->Unit(benchmark::kMillisecond);

static void BM_RawSkeletonGraphToGraph(benchmark::State& state)
{
	const auto skeleton = makeSkeleton(state.range(0), 400);
	const auto raw = CenterlineGraphExtractionAlgorithm::skeletonAsRawGraph(*skeleton, true);
	for (auto _ : state)
	{
		auto graph = CenterlineGraphExtractionAlgorithm::rawSkeletonGraphToGraph(*raw, skeleton->descriptorWorld(), nullptr);
		benchmark::DoNotOptimize(graph.get());
	}
	state.counters["nodes"] = static_cast<double>(raw->nodes.size());
}
BENCHMARK(BM_RawSkeletonGraphToGraph)->Arg(256)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
