// GraphModelBench.cpp - time and peak memory of the graph's node store on a random tree of a
// million nodes: building it, visiting its edges, walking it, counting degrees, copying it.
//
// Every benchmark reports peakMB, the process's peak resident set (VmHWM) while it ran, and the
// walks run on one tree kept for the whole program, so their peak includes that tree.
#include "graph/Graph.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Tervanix;

namespace
{
	constexpr unsigned long s_treeNodes = 1'000'000;

	/// A field of /proc/self/status in MB ("VmHWM", "VmRSS"); 0 when it cannot be read.
	double statusMB(const char* field)
	{
		std::ifstream status("/proc/self/status");
		std::string line;
		const std::size_t length = std::strlen(field);
		while (std::getline(status, line))
			if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
				return std::stod(line.substr(length + 1)) / 1024.0;	 // the kernel reports kB
		return 0.0;
	}

	/// Lets VmHWM start again from the present resident set, so each benchmark reports its own peak.
	void resetPeak()
	{
		if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w"))
		{
			std::fputs("5", f);
			std::fclose(f);
		}
	}

	/// Node i > 1 hangs from a parent drawn uniformly from 1..i-1; every edge carries its diameter.
	std::unique_ptr<Graph> makeRandomTree(unsigned long n, Graph::Type type)
	{
		auto g = std::make_unique<Graph>(type, Graph::Dimension::ThreeD);
		std::mt19937_64 random(20240611);
		std::uniform_real_distribution<double> coordinate(0.0, 100.0);
		std::uniform_real_distribution<double> diameter(0.5, 3.0);
		for (unsigned long i = 1; i <= n; ++i)
		{
			const unsigned long id = g->addNode(Graph::NodeInfo(Eigen::Vector3d(coordinate(random), coordinate(random), coordinate(random)), {}));
			if (id > 1)
			{
				const unsigned long parent = std::uniform_int_distribution<unsigned long>(1, id - 1)(random);
				g->addEdge(parent, id, Graph::EdgeInfo{{diameter(random)}, {}});
			}
		}
		return g;
	}

	/// The tree that the visiting benchmarks share, built on first use.
	const Graph& sharedTree()
	{
		static const std::unique_ptr<Graph> tree = makeRandomTree(s_treeNodes, Graph::Type::Undirected);
		return *tree;
	}

	void reportPeak(benchmark::State& state)
	{
		state.counters["peakMB"] = statusMB("VmHWM");
		state.counters["nodes"] = static_cast<double>(s_treeNodes);
	}

	void BM_BuildRandomTree(benchmark::State& state)
	{
		const auto type = static_cast<Graph::Type>(state.range(0));
		// Freed memory goes back to the system, so each build starts from the same resident set.
		malloc_trim(0);
		const double baseMB = statusMB("VmRSS");
		resetPeak();
		for (auto _ : state)
		{
			auto g = makeRandomTree(s_treeNodes, type);
			benchmark::DoNotOptimize(g->numNodes());
			state.PauseTiming();
			g.reset();
			malloc_trim(0);
			state.ResumeTiming();
		}
		reportPeak(state);
		state.counters["bytesPerNode"] = (statusMB("VmHWM") - baseMB) * 1024.0 * 1024.0 / static_cast<double>(s_treeNodes);
		state.SetLabel(type == Graph::Type::Directed ? "directed" : "undirected");
	}
	BENCHMARK(BM_BuildRandomTree)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(2);

	/// The floor of every walk: one look-up in the ordered node map per node, in an order unrelated
	/// to the memory layout, as a walk through a random tree makes them.
	void BM_RandomNodeLookup(benchmark::State& state)
	{
		const Graph& g = sharedTree();
		std::vector<unsigned long> ids(s_treeNodes);
		std::mt19937_64 random(7);
		for (auto& id : ids)
			id = std::uniform_int_distribution<unsigned long>(1, s_treeNodes)(random);
		resetPeak();
		for (auto _ : state)
		{
			double sum = 0.0;
			for (unsigned long id : ids)
				sum += g.nodes().find(id)->second.data.position.x();
			benchmark::DoNotOptimize(sum);
		}
		reportPeak(state);
	}
	BENCHMARK(BM_RandomNodeLookup)->Unit(benchmark::kMillisecond);

	void BM_ForEachEdge(benchmark::State& state)
	{
		const Graph& g = sharedTree();
		resetPeak();
		for (auto _ : state)
		{
			double sum = 0.0;
			g.forEachEdge([&sum](const Graph::EdgeInfo& e, unsigned long, unsigned long) { sum += e.features[0]; });
			benchmark::DoNotOptimize(sum);
		}
		reportPeak(state);
	}
	BENCHMARK(BM_ForEachEdge)->Unit(benchmark::kMillisecond);

	void BM_ForEachEdgeWithNodes(benchmark::State& state)
	{
		const Graph& g = sharedTree();
		resetPeak();
		for (auto _ : state)
		{
			double length = 0.0;
			g.forEachEdge([&length](const Graph::EdgeInfo&, const Graph::NodeInfo& a, const Graph::NodeInfo& b) { length += (a.position - b.position).norm(); });
			benchmark::DoNotOptimize(length);
		}
		reportPeak(state);
	}
	BENCHMARK(BM_ForEachEdgeWithNodes)->Unit(benchmark::kMillisecond);

	void BM_Walk(benchmark::State& state)
	{
		const Graph& g = sharedTree();
		const auto strategy = static_cast<Graph::TraversalStrategy>(state.range(0));
		resetPeak();
		for (auto _ : state)
		{
			unsigned long visited = 0;
			g.forEachNode([&visited](unsigned long, const Graph::NodeInfo&, const Graph::EdgeInfo*) { ++visited; }, 1, strategy);
			benchmark::DoNotOptimize(visited);
		}
		reportPeak(state);
		state.SetLabel(strategy == Graph::TraversalStrategy::BreadthFirst ? "breadth-first" : "depth-first");
	}
	BENCHMARK(BM_Walk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

	/// Many short guided walks, as segment utilities run them: one from every leaf to its first branching.
	void BM_TraverseFromEveryLeaf(benchmark::State& state)
	{
		const Graph& g = sharedTree();
		resetPeak();
		for (auto _ : state)
		{
			unsigned long steps = 0;
			for (const auto& [id, node] : g.nodes())
			{
				if (node.adjacency.size() != 1)
					continue;
				// One candidate: the leaf itself or a node of degree 2; a branching offers more.
				g.traverse(id, [&steps](const std::vector<const Graph::NodeInfo*>& candidates) -> const Graph::NodeInfo* {
					++steps;
					return candidates.size() == 1 ? candidates.front() : nullptr;
				});
			}
			benchmark::DoNotOptimize(steps);
		}
		reportPeak(state);
	}
	BENCHMARK(BM_TraverseFromEveryLeaf)->Unit(benchmark::kMillisecond);

	void BM_DegreeOfEveryNode(benchmark::State& state)
	{
		const Graph& g = sharedTree();
		resetPeak();
		for (auto _ : state)
		{
			unsigned long leaves = 0;
			for (const auto& [id, node] : g.nodes())
				leaves += g.degree(id, Graph::DegreeType::Total) == 1;
			benchmark::DoNotOptimize(leaves);
		}
		reportPeak(state);
	}
	BENCHMARK(BM_DegreeOfEveryNode)->Unit(benchmark::kMillisecond);

	void BM_Copy(benchmark::State& state)
	{
		const Graph& g = sharedTree();
		resetPeak();
		for (auto _ : state)
		{
			Graph copy(g);
			benchmark::DoNotOptimize(copy.numNodes());
		}
		reportPeak(state);
	}
	BENCHMARK(BM_Copy)->Unit(benchmark::kMillisecond)->Iterations(2);
}

BENCHMARK_MAIN();
