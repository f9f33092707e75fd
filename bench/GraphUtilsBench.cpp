// GraphUtilsBench.cpp - the graph utilities on graphs of a million nodes: adjacency and degree
// matrices of a random tree, the cycle test on a chain, and the length-weighted shortest path
// across a 1000 x 1000 grid.
//
// BM_ForEachEdgeTree is one bare visit of the tree's edges, the floor under the matrix figures.
// BM_AdjacencyEntryByEntry fills the matrix the plain way (room reserved for all entries at once,
// then one insert per entry) on smaller trees, for comparison with the per-column fill.
#include "graph/ComputeCommonGraphFeaturesAlgorithm.h"
#include "graph/GraphMatrixUtils.h"
#include "graph/GraphUtils.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

using namespace Tervanix;

namespace
{
	constexpr unsigned long s_treeNodes = 1'000'000;
	constexpr int s_repetitions = 5;
	constexpr unsigned long s_gridSide = 1000;

	/// Node i > 1 hangs from a parent drawn uniformly from 1..i-1 (many nodes of degree 3 and more).
	std::unique_ptr<Graph> makeRandomTree(unsigned long n)
	{
		auto g = std::make_unique<Graph>(Graph::Type::Undirected, Graph::Dimension::ThreeD);
		std::mt19937_64 random(20240611);
		for (unsigned long i = 1; i <= n; ++i)
		{
			const unsigned long id = g->addNode(Graph::NodeInfo(Eigen::Vector3d(static_cast<double>(i), 0, 0), {}));
			if (id > 1)
				g->addEdge(std::uniform_int_distribution<unsigned long>(1, id - 1)(random), id, Graph::EdgeInfo{{1.0}, {}});
		}
		return g;
	}

	/// On a shared machine the fastest of several runs is the steadiest figure.
	double fastest(const std::vector<double>& times)
	{
		return *std::min_element(times.begin(), times.end());
	}

	void repeated(benchmark::internal::Benchmark* b)
	{
		b->Unit(benchmark::kMillisecond)->Repetitions(s_repetitions)->ComputeStatistics("min", fastest)->ReportAggregatesOnly(true);
	}

	const Graph& sharedTree()
	{
		static const std::unique_ptr<Graph> tree = makeRandomTree(s_treeNodes);
		return *tree;
	}

	/// A side x side grid with unit spacing, its "length" feature already measured.
	std::unique_ptr<Graph> makeGrid(unsigned long side)
	{
		auto g = std::make_unique<Graph>(Graph::Type::Undirected, Graph::Dimension::TwoD);
		std::mt19937_64 random(7);
		std::uniform_real_distribution<double> jitter(-0.2, 0.2);
		for (unsigned long y = 0; y < side; ++y)
			for (unsigned long x = 0; x < side; ++x)
				g->addNode(Graph::NodeInfo(Eigen::Vector3d(static_cast<double>(x) + jitter(random), static_cast<double>(y) + jitter(random), 0), {}));
		const auto id = [side](unsigned long x, unsigned long y) { return y * side + x + 1; };
		for (unsigned long y = 0; y < side; ++y)
			for (unsigned long x = 0; x < side; ++x)
			{
				if (x + 1 < side)
					g->addEdge(id(x, y), id(x + 1, y), Graph::EdgeInfo{});
				if (y + 1 < side)
					g->addEdge(id(x, y), id(x, y + 1), Graph::EdgeInfo{});
			}
		ComputeCommonGraphFeaturesAlgorithm::computeEdgeLengths(*g);
		return g;
	}

	/// The floor under the matrix figures: one plain visit of every edge of the same tree.
	void BM_ForEachEdgeTree(benchmark::State& state)
	{
		const Graph& g = sharedTree();
		for (auto _ : state)
		{
			double sum = 0.0;
			g.forEachEdge([&sum](const Graph::EdgeInfo& e, unsigned long, unsigned long) { sum += e.features[0]; });
			benchmark::DoNotOptimize(sum);
		}
	}
	BENCHMARK(BM_ForEachEdgeTree)->Apply(repeated);

	void BM_AdjacencyMatrixTree(benchmark::State& state)
	{
		const Graph& g = sharedTree();
		const auto representation = static_cast<GraphMatrixUtils::Representation>(state.range(0));
		for (auto _ : state)
		{
			const Eigen::SparseMatrix<double> m = GraphMatrixUtils::computeAdjacencyMatrix(g, representation);
			benchmark::DoNotOptimize(m.nonZeros());
		}
		state.SetLabel(representation == GraphMatrixUtils::Representation::Sequential ? "sequential" : "node ids");
		state.counters["nodes"] = static_cast<double>(g.numNodes());
	}
	BENCHMARK(BM_AdjacencyMatrixTree)->Arg(1)->Arg(0)->Apply(repeated);

	void BM_AdjacencyMatrixTreeWeighted(benchmark::State& state)
	{
		const Graph& g = sharedTree();
		for (auto _ : state)
		{
			const Eigen::SparseMatrix<double> m = GraphMatrixUtils::computeAdjacencyMatrix(g, GraphMatrixUtils::Representation::Sequential, nullptr,
				[](unsigned long, unsigned long, const Graph::EdgeInfo& e) { return e.features[0]; });
			benchmark::DoNotOptimize(m.nonZeros());
		}
	}
	BENCHMARK(BM_AdjacencyMatrixTreeWeighted)->Apply(repeated);

	void BM_DegreeMatrixTree(benchmark::State& state)
	{
		const Graph& g = sharedTree();
		for (auto _ : state)
		{
			const Eigen::SparseMatrix<double> m = GraphMatrixUtils::computeDegreeMatrix(g, GraphMatrixUtils::Representation::Sequential, Graph::DegreeType::Total);
			benchmark::DoNotOptimize(m.nonZeros());
		}
	}
	BENCHMARK(BM_DegreeMatrixTree)->Apply(repeated);

	/// The plain fill: room for every entry reserved in one block, then entry by entry.
	void BM_AdjacencyEntryByEntry(benchmark::State& state)
	{
		const auto g = makeRandomTree(static_cast<unsigned long>(state.range(0)));
		for (auto _ : state)
		{
			const auto index = GraphMatrixUtils::graphToSequentialIndex(*g).second;
			Eigen::SparseMatrix<double> m(g->numNodes(), g->numNodes());
			m.reserve(2 * g->numEdges());
			g->forEachEdge([&](const Graph::EdgeInfo&, unsigned long a, unsigned long b) {
				m.coeffRef(static_cast<int>(index.at(a)), static_cast<int>(index.at(b))) = 1.0;
				m.coeffRef(static_cast<int>(index.at(b)), static_cast<int>(index.at(a))) = 1.0;
			});
			benchmark::DoNotOptimize(m.nonZeros());
		}
		state.counters["nodes"] = static_cast<double>(state.range(0));
	}
	BENCHMARK(BM_AdjacencyEntryByEntry)->Arg(25'000)->Arg(50'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

	void BM_AdjacencyPerColumn(benchmark::State& state)
	{
		const auto g = makeRandomTree(static_cast<unsigned long>(state.range(0)));
		for (auto _ : state)
		{
			const Eigen::SparseMatrix<double> m = GraphMatrixUtils::computeAdjacencyMatrix(*g, GraphMatrixUtils::Representation::Sequential);
			benchmark::DoNotOptimize(m.nonZeros());
		}
		state.counters["nodes"] = static_cast<double>(state.range(0));
	}
	BENCHMARK(BM_AdjacencyPerColumn)->Arg(25'000)->Arg(50'000)->Arg(100'000)->Apply(repeated);

	void BM_IsAcyclicTree(benchmark::State& state)
	{
		const Graph& g = sharedTree();
		for (auto _ : state)
			benchmark::DoNotOptimize(GraphUtils::isAcyclic(g));
	}
	BENCHMARK(BM_IsAcyclicTree)->Apply(repeated);

	void BM_ShortestGeometricPathGrid(benchmark::State& state)
	{
		static const std::unique_ptr<Graph> grid = makeGrid(s_gridSide);
		const unsigned long last = s_gridSide * s_gridSide;
		std::size_t pathNodes = 0;
		for (auto _ : state)
		{
			const auto path = GraphUtils::shortestGeometricPath(*grid, 1, last);
			pathNodes = path ? path->first.size() : 0;
			benchmark::DoNotOptimize(pathNodes);
		}
		state.counters["nodes"] = static_cast<double>(grid->numNodes());
		state.counters["pathNodes"] = static_cast<double>(pathNodes);
	}
	BENCHMARK(BM_ShortestGeometricPathGrid)->Apply(repeated);
}

BENCHMARK_MAIN();
