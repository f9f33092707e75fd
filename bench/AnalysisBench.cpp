// AnalysisBench.cpp - spanning tree and partition on random geometric graphs of 10^5 and 10^6 edges,
// beside Boost Graph Library's Kruskal and connected components on the same graphs, in one run.
//
// Spanning tree rows:
//   SpanningTree_Boost       boost::kruskal_minimum_spanning_tree on an adjacency_list keyed 1/length
//                            (BGL's default edge storage, a list)
//   SpanningTree_BoostVecS   the same with the edges stored in a vector (BGL's fastest set-up here)
//   SpanningTree_Kruskal     sortMstEdges + getMinimumSpanningTree on the same (a, b, 1/length) list
//   SpanningTree_Forest      MinimumSpanningTreeAlgorithm on a graph whose "mstSortKey" is already
//                            1/length: copy, numbering, edge list, Kruskal, edge removal
//   SpanningTree_Algorithm   MinimumSpanningTreeAlgorithm in mode EdgeLength from scratch: keys from
//                            the input's lengths, Kruskal, then a copy of the kept edges only
//   GraphCopy                the copy of the input graph that every run starts from
// Partition rows:
//   Components_Boost         boost::connected_components
//   Components_Tervanix      PartitionGraphsAlgorithm::computeConnectedComponents
//   Partition_Algorithm      PartitionGraphsAlgorithm::compute, which also builds the component graphs
// Combine rows:
//   Combine_Algorithm        CombineGraphsAlgorithm on two copies of the graph (twice its nodes and edges)
// Destroying the outputs is not timed.

#include "algorithms/CombineGraphsAlgorithm.h"
#include "algorithms/MinimumSpanningTreeAlgorithm.h"
#include "algorithms/PartitionGraphsAlgorithm.h"
#include "bench/GeometricGraphInput.h"

#include <benchmark/benchmark.h>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/connected_components.hpp>
#include <boost/graph/kruskal_min_spanning_tree.hpp>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

using namespace Tervanix;

namespace
{
	using BoostGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS, boost::no_property, boost::property<boost::edge_weight_t, double>>;
	using BoostGraphVecS = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS, boost::no_property, boost::property<boost::edge_weight_t, double>,
		boost::no_property, boost::vecS>;

	struct Fixture
	{
		int nodes = 0;
		std::unique_ptr<Graph> graph;
		/// The same graph with "mstSortKey" = 1 / length on every edge.
		std::unique_ptr<Graph> keyed;
		MstEdgeList keyedList;
		BoostGraph boost;
		BoostGraphVecS boostVecS;
	};

	/// Points uniform in the unit cube, joined when closer than r; r is chosen for about six
	/// neighbours per node, so the graph has one giant component, many cycles and small pieces.
	std::unique_ptr<Fixture> makeFixture(long targetEdges)
	{
		auto f = std::make_unique<Fixture>();
		const bench::GeometricGraphInput input = bench::makeGeometricGraph(targetEdges);
		const int n = static_cast<int>(input.points.size());
		f->nodes = n;
		f->graph = std::make_unique<Graph>(Graph::Type::Undirected, Graph::Dimension::ThreeD);
		for (const auto& p : input.points)
			f->graph->addNode(Graph::NodeInfo(p, {}));
		f->boost = BoostGraph(static_cast<std::size_t>(n));
		f->boostVecS = BoostGraphVecS(static_cast<std::size_t>(n));
		for (const auto& [i, j] : input.edges)
		{
			const double length = (input.points[static_cast<std::size_t>(i)] - input.points[static_cast<std::size_t>(j)]).norm();
			f->graph->addEdge(static_cast<unsigned long>(i + 1), static_cast<unsigned long>(j + 1), {});
			f->keyedList.emplace_back(i, j, 1.0 / length);
			boost::add_edge(static_cast<std::size_t>(i), static_cast<std::size_t>(j), 1.0 / length, f->boost);
			boost::add_edge(static_cast<std::size_t>(i), static_cast<std::size_t>(j), 1.0 / length, f->boostVecS);
		}

		f->keyed = std::make_unique<Graph>(*f->graph);
		const int k = f->keyed->getOrCreateEdgeFeatureIdx("mstSortKey", 0.0);
		f->keyed->editEachEdge([&](Graph::EdgeInfo& e, const Graph::NodeInfo& a, const Graph::NodeInfo& b) {
			e.features[static_cast<std::size_t>(k)] = 1.0 / (a.position - b.position).norm();
		});
		return f;
	}

	Fixture& fixture(long targetEdges)
	{
		static std::map<long, std::unique_ptr<Fixture>> fixtures;
		auto& f = fixtures[targetEdges];
		if (!f)
			f = makeFixture(targetEdges);
		return *f;
	}

	void describe(benchmark::State& state, const Fixture& f)
	{
		state.counters["nodes"] = f.nodes;
		state.counters["edges"] = static_cast<double>(f.keyedList.size());
	}

	template <typename G>
	void runBoostKruskal(benchmark::State& state, const Fixture& f, const G& graph)
	{
		std::vector<typename boost::graph_traits<G>::edge_descriptor> forest;
		forest.reserve(static_cast<std::size_t>(f.nodes));
		for (auto _ : state)
		{
			forest.clear();
			boost::kruskal_minimum_spanning_tree(graph, std::back_inserter(forest));
			benchmark::DoNotOptimize(forest.data());
		}
		describe(state, f);
		state.counters["kept"] = static_cast<double>(forest.size());
	}

	void SpanningTree_Boost(benchmark::State& state)
	{
		Fixture& f = fixture(state.range(0));
		runBoostKruskal(state, f, f.boost);
	}

	void SpanningTree_BoostVecS(benchmark::State& state)
	{
		Fixture& f = fixture(state.range(0));
		runBoostKruskal(state, f, f.boostVecS);
	}

	void SpanningTree_Kruskal(benchmark::State& state)
	{
		Fixture& f = fixture(state.range(0));
		std::size_t kept = 0;
		for (auto _ : state)
		{
			state.PauseTiming();
			MstEdgeList edges = f.keyedList;
			state.ResumeTiming();
			sortMstEdges(edges);
			const auto result = getMinimumSpanningTree(edges);
			kept = result.first.size();
			benchmark::DoNotOptimize(result.first.data());
		}
		describe(state, f);
		state.counters["kept"] = static_cast<double>(kept);
	}

	void runSpanningTree(benchmark::State& state, Graph& input, MinimumSpanningTreeAlgorithm::WeightMode mode)
	{
		int kept = 0;
		for (auto _ : state)
		{
			MinimumSpanningTreeAlgorithm mst(input, nullptr);
			mst.m_weightMode.setValue(mode);
			mst.compute();
			state.PauseTiming();
			kept = mst.output() ? mst.output()->numEdges() : -1;
			mst.takeOutput();
			state.ResumeTiming();
		}
		state.counters["kept"] = kept;
	}

	void SpanningTree_Forest(benchmark::State& state)
	{
		Fixture& f = fixture(state.range(0));
		// A mode outside the table writes no key: Kruskal runs on the stored "mstSortKey".
		runSpanningTree(state, *f.keyed, static_cast<MinimumSpanningTreeAlgorithm::WeightMode>(-1));
		describe(state, f);
	}

	void SpanningTree_Algorithm(benchmark::State& state)
	{
		Fixture& f = fixture(state.range(0));
		runSpanningTree(state, *f.graph, MinimumSpanningTreeAlgorithm::WeightMode::EdgeLength);
		describe(state, f);
	}

	void GraphCopy(benchmark::State& state)
	{
		Fixture& f = fixture(state.range(0));
		for (auto _ : state)
		{
			auto copy = std::make_unique<Graph>(*f.keyed);
			benchmark::DoNotOptimize(copy.get());
			state.PauseTiming();
			copy.reset();
			state.ResumeTiming();
		}
		describe(state, f);
	}

	void Components_Boost(benchmark::State& state)
	{
		Fixture& f = fixture(state.range(0));
		std::vector<int> component(static_cast<std::size_t>(f.nodes));
		int count = 0;
		for (auto _ : state)
		{
			count = boost::connected_components(f.boost, component.data());
			benchmark::DoNotOptimize(component.data());
		}
		describe(state, f);
		state.counters["components"] = count;
	}

	void Components_Tervanix(benchmark::State& state)
	{
		Fixture& f = fixture(state.range(0));
		std::size_t count = 0;
		for (auto _ : state)
		{
			auto components = PartitionGraphsAlgorithm::computeConnectedComponents(*f.graph);
			count = components.size();
			state.PauseTiming();
			components.clear();
			state.ResumeTiming();
		}
		describe(state, f);
		state.counters["components"] = static_cast<double>(count);
	}

	void Partition_Algorithm(benchmark::State& state)
	{
		Fixture& f = fixture(state.range(0));
		std::size_t count = 0;
		for (auto _ : state)
		{
			PartitionGraphsAlgorithm partition(*f.graph);
			partition.compute();
			state.PauseTiming();
			count = partition.outputs().size();
			partition.takeOutput();
			state.ResumeTiming();
		}
		describe(state, f);
		state.counters["components"] = static_cast<double>(count);
	}

	void Combine_Algorithm(benchmark::State& state)
	{
		Fixture& f = fixture(state.range(0));
		for (auto _ : state)
		{
			CombineGraphsAlgorithm combine({f.graph.get(), f.graph.get()});
			combine.compute();
			state.PauseTiming();
			if (combine.status() != Algorithm::Success || combine.combined()->numNodes() != 2 * f.nodes)
				state.SkipWithError("the combined graph is not twice the input");
			combine.takeOutput();
			state.ResumeTiming();
		}
		describe(state, f);
	}
}

#define TVX_ANALYSIS_BENCH(name) BENCHMARK(name)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()

TVX_ANALYSIS_BENCH(SpanningTree_Boost);
TVX_ANALYSIS_BENCH(SpanningTree_BoostVecS);
TVX_ANALYSIS_BENCH(SpanningTree_Kruskal);
TVX_ANALYSIS_BENCH(SpanningTree_Forest);
TVX_ANALYSIS_BENCH(SpanningTree_Algorithm);
TVX_ANALYSIS_BENCH(GraphCopy);
TVX_ANALYSIS_BENCH(Components_Boost);
TVX_ANALYSIS_BENCH(Components_Tervanix);
TVX_ANALYSIS_BENCH(Partition_Algorithm);
TVX_ANALYSIS_BENCH(Combine_Algorithm);

BENCHMARK_MAIN();
