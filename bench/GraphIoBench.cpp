// GraphIoBench.cpp - writing and reading a graph of 200,000 nodes and 200,000 edges with two edge
// features, as GraphML and as the native graph record. bench/graphml_compare.py runs each case in
// a process of its own beside igraph and NetworkX and reports time and peak memory.
// TVX_BENCH_DIR names the folder for the files (default: the system's temporary folder).
#include "graph/Graph.h"
#include "io/GraphMLIoAlgorithm.h"
#include "io/GraphTervanixFilePlugin.h"
#include "sdk/core/Log.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace
{
	using namespace Tervanix;

	/// TVX_BENCH_NODES sets the node count (default 200,000); the edge count equals it.
	int sizeFromEnvironment()
	{
		const char* text = std::getenv("TVX_BENCH_NODES");
		return text ? std::max(2, std::atoi(text)) : 200000;
	}
	const int nodeCount = sizeFromEnvironment();
	const int edgeCount = nodeCount;

	/// A random spanning tree plus one extra edge, with random positions and two edge features.
	const Graph& benchGraph()
	{
		static const Graph graph = [] {
			Graph g(Graph::Type::Undirected, Graph::Dimension::ThreeD);
			g.getOrCreateEdgeFeatureIdx("length", 0.0);
			std::mt19937_64 random(42);
			std::uniform_real_distribution<double> coordinate(0.0, 512.0), value(0.1, 10.0);
			for (int i = 0; i < nodeCount; ++i)
				g.addNode(Graph::NodeInfo(Eigen::Vector3d(coordinate(random), coordinate(random), coordinate(random)), {}));
			for (unsigned long i = 2; i <= static_cast<unsigned long>(nodeCount); ++i)
				g.addEdge(std::uniform_int_distribution<unsigned long>(1, i - 1)(random), i, Graph::EdgeInfo{{value(random), value(random)}, {}});
			g.addEdge(1, nodeCount, Graph::EdgeInfo{{1.0, 2.0}, {}});
			return g;
		}();
		return graph;
	}

	std::string benchFile(const std::string& name)
	{
		const char* dir = std::getenv("TVX_BENCH_DIR");
		return (std::filesystem::path(dir ? dir : std::filesystem::temp_directory_path().string()) / name).string();
	}

	void quiet()
	{
		Log::g_globalLevel = Log::Error;
	}

	void BM_BuildGraphOnly(benchmark::State& state)
	{
		quiet();
		for (auto _ : state)
			benchmark::DoNotOptimize(benchGraph().numNodes());
	}

	void BM_GraphMLWrite(benchmark::State& state)
	{
		quiet();
		const Graph& g = benchGraph();
		GraphMLIoAlgorithm saver(g);
		for (auto _ : state)
			if (!saver.saveToGraphML(g, benchFile("bench.graphml"), nullptr))
				state.SkipWithError("writing failed");
		state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(benchFile("bench.graphml")));
	}

	void BM_GraphMLRead(benchmark::State& state)
	{
		quiet();
		if (!std::filesystem::exists(benchFile("bench.graphml")))
		{
			GraphMLIoAlgorithm saver(benchGraph());
			saver.saveToGraphML(benchGraph(), benchFile("bench.graphml"), nullptr);
		}
		GraphMLIoAlgorithm loader;
		for (auto _ : state)
		{
			auto g = loader.loadFromGraphML(Filesystem::Path(benchFile("bench.graphml")));
			if (!g || g->numEdges() != edgeCount)
				state.SkipWithError("reading failed");
		}
	}

	/// Reads the GraphML file that TVX_BENCH_FILE names (the growth cases of graphml_compare.py).
	void BM_GraphMLReadFile(benchmark::State& state)
	{
		quiet();
		const char* file = std::getenv("TVX_BENCH_FILE");
		GraphMLIoAlgorithm loader;
		for (auto _ : state)
			if (!file || !loader.loadFromGraphML(Filesystem::Path(file)))
				state.SkipWithError("reading failed");
	}

	void BM_NativeWrite(benchmark::State& state)
	{
		quiet();
		const Graph& g = benchGraph();
		GraphTervanixFilePlugin plugin;
		for (auto _ : state)
		{
			std::ofstream out(benchFile("bench.record"), std::ios::binary);
			if (!plugin.save(const_cast<Graph*>(&g), out, nullptr))
				state.SkipWithError("writing failed");
		}
	}

	void BM_NativeRead(benchmark::State& state)
	{
		quiet();
		GraphTervanixFilePlugin plugin;
		if (!std::filesystem::exists(benchFile("bench.record")))
		{
			std::ofstream out(benchFile("bench.record"), std::ios::binary);
			plugin.save(const_cast<Graph*>(&benchGraph()), out, nullptr);
		}
		for (auto _ : state)
		{
			auto g = plugin.loadInstance(GraphTervanixFilePlugin::recordType, 0);
			std::ifstream in(benchFile("bench.record"), std::ios::binary);
			if (!plugin.load(GraphTervanixFilePlugin::recordType, g.get(), in, nullptr))
				state.SkipWithError("reading failed");
		}
	}
}

BENCHMARK(BM_BuildGraphOnly)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GraphMLWrite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GraphMLRead)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GraphMLReadFile)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_NativeWrite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NativeRead)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
