// StoreComparison.cpp - the graph's node store beside Boost Graph's adjacency_list on the same
// random trees (build one call per edge, build_bulk through addEdges as the loaders do, visit
// every edge, twice, breadth-first walk; build_maps is the maps alone that the data model fixes, a
// floor; copy the graph, then visit the copy's edges) and the partition beside Boost's connected
// components on a random geometric graph, whose memory each store reports as well.
// store_compare.py runs it with igraph on the same inputs and prints the ratios.
//
// Boost keeps the edge weight as property<edge_weight_t, double>, its fast layout (a 16-byte
// bundle is as fast): with a bundled struct of one double its edge visit took 2-3 times as long
// on these trees.
//
// Each store of the tree runs in a process of its own: a build that follows another in the same
// process inherits the heap the first one gave back (Boost's 10^6 build took 0.23-0.25 s after
// ours against 0.37-0.59 s on its own, and 0.49-0.70 s after its own). The warm stores repeat
// one build in their own process, as a long session does, and report the best build after the
// first; "alternating" builds ours and Boost's in turn in one process, to show that pairing.
//
// Usage: StoreComparison tree N STORE [edges.bin]
//          STORE: tervanix, bulk, maps, boost, warm-tervanix, warm-boost or alternating
//        StoreComparison partition E [edges.bin]
//        StoreComparison memory E STORE      STORE: tervanix or boost
// The optional file receives the input's edges as pairs of 32-bit node indices, for the script.
#include "algorithms/PartitionGraphsAlgorithm.h"
#include "bench/GeometricGraphInput.h"
#include "graph/Graph.h"
#include "graph/StoreArena.h"

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/breadth_first_search.hpp>
#include <boost/graph/connected_components.hpp>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Tervanix;

namespace
{
	struct Position
	{
		double x = 0.0, y = 0.0, z = 0.0;
	};
	using BoostWeight = boost::property<boost::edge_weight_t, double>;
	using BoostTree = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS, Position, BoostWeight>;

	double seconds(std::chrono::steady_clock::time_point since)
	{
		return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
	}

	void row(const char* name, std::size_t n, double s)
	{
		std::printf("%s %zu %.6f\n", name, n, s);
		std::fflush(stdout);
	}

	/// Bytes the heap has handed out and not taken back (its mapped blocks included).
	double heapBytes()
	{
		const struct mallinfo2 info = ::mallinfo2();
		return static_cast<double>(info.uordblks + info.hblkhd);
	}

	/// A line of /proc/self/status in kB, as bytes.
	double residentBytes(const char* key)
	{
		double bytes = 0.0;
		if (std::FILE* f = std::fopen("/proc/self/status", "r"))
		{
			char line[256];
			while (std::fgets(line, sizeof line, f))
				if (std::strncmp(line, key, std::strlen(key)) == 0)
					bytes = 1024.0 * std::atof(line + std::strlen(key));
			std::fclose(f);
		}
		return bytes;
	}

	/// The kernel's peak (VmHWM) starts again from what is resident now.
	void resetPeakResident()
	{
		if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w"))
		{
			std::fputs("5", f);
			std::fclose(f);
		}
	}

	/// The tree of GraphModelBench: node i > 1 hangs from a parent drawn uniformly from 1..i-1.
	struct TreeInput
	{
		std::vector<Position> positions;
		std::vector<std::uint32_t> parents;	 // parents[i] for node i (0-based); parents[0] unused
		std::vector<double> diameters;
	};

	TreeInput makeTree(std::size_t n)
	{
		TreeInput t;
		std::mt19937_64 random(20240611);
		std::uniform_real_distribution<double> coordinate(0.0, 100.0);
		std::uniform_real_distribution<double> diameter(0.5, 3.0);
		t.positions.resize(n);
		t.parents.resize(n);
		t.diameters.resize(n);
		for (std::size_t i = 0; i < n; ++i)
		{
			t.positions[i] = {coordinate(random), coordinate(random), coordinate(random)};
			if (i > 0)
			{
				t.parents[i] = static_cast<std::uint32_t>(std::uniform_int_distribution<std::size_t>(0, i - 1)(random));
				t.diameters[i] = diameter(random);
			}
		}
		return t;
	}

	void dump(const char* path, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& edges)
	{
		if (std::FILE* f = std::fopen(path, "wb"))
		{
			std::fwrite(edges.data(), sizeof(edges[0]), edges.size(), f);
			std::fclose(f);
		}
	}

	/// One addEdge call per edge: the inserts that editing, the algorithms and the extraction make.
	std::unique_ptr<Graph> buildOneCall(const TreeInput& t)
	{
		const std::size_t n = t.positions.size();
		auto g = std::make_unique<Graph>(Graph::Type::Undirected, Graph::Dimension::ThreeD);
		for (std::size_t i = 0; i < n; ++i)
		{
			const Position& p = t.positions[i];
			const unsigned long id = g->addNode(Graph::NodeInfo(Eigen::Vector3d(p.x, p.y, p.z), {}));
			if (i > 0)
				g->addEdge(t.parents[i] + 1ul, id, Graph::EdgeInfo{{t.diameters[i]}, {}});
		}
		return g;
	}

	/// Vertices and out-edges in vectors, the edge properties in Boost's edge list.
	std::unique_ptr<BoostTree> buildBoost(const TreeInput& t)
	{
		const std::size_t n = t.positions.size();
		auto b = std::make_unique<BoostTree>();
		for (std::size_t i = 0; i < n; ++i)
		{
			const auto v = boost::add_vertex(t.positions[i], *b);
			if (i > 0)
				boost::add_edge(t.parents[i], v, BoostWeight(t.diameters[i]), *b);
		}
		return b;
	}

	/// Every store is checked against the input itself, since each runs in its own process.
	bool check(const char* store, const TreeInput& t, std::size_t visited, double sum)
	{
		double expected = 0.0;
		for (std::size_t i = 1; i < t.diameters.size(); ++i)
			expected += t.diameters[i];
		if (visited == t.positions.size() && std::abs(sum - expected) <= 1e-6 * std::abs(expected))
			return true;
		std::fprintf(stderr, "%s: visited %zu of %zu nodes, diameters sum to %.17g, not %.17g\n", store, visited, t.positions.size(), sum, expected);
		return false;
	}

	int runTervanix(const TreeInput& t)
	{
		const std::size_t n = t.positions.size();
		const double heapBefore = heapBytes();
		auto start = std::chrono::steady_clock::now();
		std::unique_ptr<Graph> g = buildOneCall(t);
		row("build_tervanix", n, seconds(start));
		row("held_tervanix", n, heapBytes() - heapBefore);

		start = std::chrono::steady_clock::now();
		double sum = 0.0;
		g->forEachEdge([&sum](const Graph::EdgeInfo& e, unsigned long, unsigned long) { sum += e.features[0]; });
		row("edges_tervanix", n, seconds(start));
		// Once more: the first visit after a build reads the store from memory, this one from
		// whatever of it the caches kept.
		start = std::chrono::steady_clock::now();
		double again = 0.0;
		g->forEachEdge([&again](const Graph::EdgeInfo& e, unsigned long, unsigned long) { again += e.features[0]; });
		row("edgesagain_tervanix", n, seconds(start));

		start = std::chrono::steady_clock::now();
		std::size_t visited = 0;
		g->forEachNode([&visited](unsigned long, const Graph::NodeInfo&, const Graph::EdgeInfo*) { ++visited; }, 1, Graph::TraversalStrategy::BreadthFirst);
		row("walk_tervanix", n, seconds(start));

		start = std::chrono::steady_clock::now();
		auto copy = std::make_unique<Graph>(*g);
		row("copy_tervanix", n, seconds(start));
		start = std::chrono::steady_clock::now();
		double copySum = 0.0;
		copy->forEachEdge([&copySum](const Graph::EdgeInfo& e, unsigned long, unsigned long) { copySum += e.features[0]; });
		row("edgescopy_tervanix", n, seconds(start));
		copy.reset();

		start = std::chrono::steady_clock::now();
		g.reset();
		row("destroy_tervanix", n, seconds(start));
		return check("tervanix", t, visited, sum) && check("tervanix again", t, visited, again) && check("tervanix copy", t, visited, copySum) ? 0 : 1;
	}

	/// The loaders' path: the nodes, then the edges in batches through addEdges.
	int runBulk(const TreeInput& t)
	{
		const std::size_t n = t.positions.size();
		const auto start = std::chrono::steady_clock::now();
		auto bulk = std::make_unique<Graph>(Graph::Type::Undirected, Graph::Dimension::ThreeD);
		for (std::size_t i = 0; i < n; ++i)
		{
			const Position& p = t.positions[i];
			bulk->addNode(Graph::NodeInfo(Eigen::Vector3d(p.x, p.y, p.z), {}));
		}
		std::vector<Graph::EdgeToAdd> batch;
		for (std::size_t i = 1; i < n; ++i)
		{
			batch.push_back({t.parents[i] + 1ul, i + 1, Graph::EdgeInfo{{t.diameters[i]}, {}}});
			if (batch.size() == Graph::edgeBatchSize || i + 1 == n)
			{
				bulk->addEdges(std::move(batch));
				batch = {};
			}
		}
		row("build_bulk", n, seconds(start));
		double sum = 0.0;
		bulk->forEachEdge([&sum](const Graph::EdgeInfo& e, unsigned long, unsigned long) { sum += e.features[0]; });
		return check("bulk", t, static_cast<std::size_t>(bulk->numNodes()), sum) ? 0 : 1;
	}

	/// The floor of any store on this data model: one ordered map per node from neighbour to an
	/// optional EdgeInfo, both copies of each edge, map nodes from the same arena; no node
	/// payload, no id table, no checks.
	int runMaps(const TreeInput& t)
	{
		const std::size_t n = t.positions.size();
		const auto start = std::chrono::steady_clock::now();
		detail::StoreArena arena;
		std::vector<Graph::Adjacency> maps;
		maps.reserve(n);
		for (std::size_t i = 0; i < n; ++i)
		{
			maps.emplace_back(&arena);
			if (i > 0)
			{
				Graph::EdgeInfo info{{t.diameters[i]}, {}};
				Graph::Adjacency& parent = maps[t.parents[i]];
				parent.emplace_hint(parent.end(), i, info);
				maps[i].emplace_hint(maps[i].end(), t.parents[i], std::move(info));
			}
		}
		row("build_maps", n, seconds(start));
		double sum = 0.0;
		for (std::size_t i = 0; i < n; ++i)
			for (const auto& [neighbour, entry] : maps[i])
				if (neighbour > i)
					sum += entry->features[0];
		return check("maps", t, maps.size(), sum) ? 0 : 1;
	}

	int runBoost(const TreeInput& t)
	{
		const std::size_t n = t.positions.size();
		const double heapBefore = heapBytes();
		auto start = std::chrono::steady_clock::now();
		std::unique_ptr<BoostTree> b = buildBoost(t);
		row("build_boost", n, seconds(start));
		row("held_boost", n, heapBytes() - heapBefore);

		start = std::chrono::steady_clock::now();
		double sum = 0.0;
		const auto weight = boost::get(boost::edge_weight, *b);
		for (const auto e : boost::make_iterator_range(boost::edges(*b)))
			sum += weight[e];
		row("edges_boost", n, seconds(start));

		start = std::chrono::steady_clock::now();
		std::size_t visited = 0;
		struct Counter : boost::default_bfs_visitor
		{
			std::size_t* count;
			void discover_vertex(BoostTree::vertex_descriptor, const BoostTree&) const { ++*count; }
		};
		Counter counter;
		counter.count = &visited;
		boost::breadth_first_search(*b, boost::vertex(0, *b), boost::visitor(counter));
		row("walk_boost", n, seconds(start));

		start = std::chrono::steady_clock::now();
		auto copy = std::make_unique<BoostTree>(*b);
		row("copy_boost", n, seconds(start));
		const bool copied = boost::num_edges(*copy) == n - 1;
		if (!copied)
			std::fprintf(stderr, "boost copy has %zu edges, not %zu\n", static_cast<std::size_t>(boost::num_edges(*copy)), n - 1);
		return check("boost", t, visited, sum) && copied ? 0 : 1;
	}

	/// One-call builds repeated in one process after a first one, ours, Boost's or both in turn;
	/// each reports its best. The built graph goes after the clock stops.
	int runWarm(const TreeInput& t, int rounds, bool withOurs, bool withBoost, const char* suffix)
	{
		const std::size_t n = t.positions.size();
		double bestOurs = 1e300, bestBoost = 1e300;
		for (int round = 0; round <= rounds; ++round)
		{
			auto timed = [&](const char* name, auto build, auto edgesOf, double& best) {
				const auto start = std::chrono::steady_clock::now();
				const auto built = build(t);
				const double s = seconds(start);
				if (round > 0)
					best = std::min(best, s);
				const auto edges = static_cast<std::size_t>(edgesOf(*built));
				if (edges != n - 1)
					std::fprintf(stderr, "warm build of %s has %zu edges, not %zu\n", name, edges, n - 1);
				return edges == n - 1;
			};
			if (withOurs && !timed("tervanix", buildOneCall, [](const Graph& g) { return g.numEdges(); }, bestOurs))
				return 1;
			if (withBoost && !timed("boost", buildBoost, [](const BoostTree& b) { return boost::num_edges(b); }, bestBoost))
				return 1;
		}
		if (withOurs)
			row(("build_tervanix_" + std::string(suffix)).c_str(), n, bestOurs);
		if (withBoost)
			row(("build_boost_" + std::string(suffix)).c_str(), n, bestBoost);
		return 0;
	}

	int runTree(std::size_t n, const std::string& store, const char* dumpPath)
	{
		const TreeInput t = makeTree(n);
		if (dumpPath)
		{
			std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
			for (std::size_t i = 1; i < n; ++i)
				edges.emplace_back(t.parents[i], static_cast<std::uint32_t>(i));
			dump(dumpPath, edges);
		}
		if (store == "tervanix")
			return runTervanix(t);
		if (store == "bulk")
			return runBulk(t);
		if (store == "maps")
			return runMaps(t);
		if (store == "boost")
			return runBoost(t);
		if (store == "warm-tervanix")
			return runWarm(t, 3, true, false, "warm");
		if (store == "warm-boost")
			return runWarm(t, 3, false, true, "warm");
		if (store == "alternating")
			return runWarm(t, 3, true, true, "alternating");
		std::fprintf(stderr, "unknown store '%s'; expected tervanix, bulk, maps, boost, warm-tervanix, warm-boost or alternating\n", store.c_str());
		return 2;
	}

	/// The geometric graph of AnalysisBench.
	int runPartition(long targetEdges, const char* dumpPath)
	{
		const bench::GeometricGraphInput input = bench::makeGeometricGraph(targetEdges);
		const auto& points = input.points;
		const int n = static_cast<int>(points.size());
		std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
		edges.reserve(input.edges.size());
		for (const auto& [i, j] : input.edges)
			edges.emplace_back(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j));
		if (dumpPath)
			dump(dumpPath, edges);

		Graph graph(Graph::Type::Undirected, Graph::Dimension::ThreeD);
		for (const auto& p : points)
			graph.addNode(Graph::NodeInfo(p, {}));
		for (const auto& [a, b] : edges)
			graph.addEdge(a + 1ul, b + 1ul, {});

		auto start = std::chrono::steady_clock::now();
		PartitionGraphsAlgorithm partition(graph);
		partition.compute();
		OwningDataList out = partition.takeOutput();
		row("partition_tervanix", edges.size(), seconds(start));

		boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS> b(static_cast<std::size_t>(n));
		for (const auto& [a, c] : edges)
			boost::add_edge(a, c, b);
		start = std::chrono::steady_clock::now();
		std::vector<int> component(static_cast<std::size_t>(n));
		const int count = boost::connected_components(b, component.data());
		row("components_boost", edges.size(), seconds(start));
		if (static_cast<std::size_t>(count) != out.size())
		{
			std::fprintf(stderr, "component counts differ: %zu / %d\n", out.size(), count);
			return 1;
		}
		return 0;
	}

	/// The memory a store holds for the geometric graph of the partition, built edge by edge, and
	/// the growth of the process's peak while it is built; each store in a process of its own.
	int runMemory(long targetEdges, const std::string& store)
	{
		const bench::GeometricGraphInput input = bench::makeGeometricGraph(targetEdges);
		const std::size_t m = input.edges.size();
		// The input's own peak (its grid) is behind us: the peak is reset, and counted from what the
		// process holds now.
		const double heapBefore = heapBytes();
		resetPeakResident();
		const double residentBefore = residentBytes("VmRSS:");
		std::size_t edges = 0;
		double held = 0.0;
		if (store == "tervanix")
		{
			Graph graph(Graph::Type::Undirected, Graph::Dimension::ThreeD);
			for (const auto& p : input.points)
				graph.addNode(Graph::NodeInfo(p, {}));
			for (const auto& [a, b] : input.edges)
				graph.addEdge(a + 1ul, b + 1ul, {});
			held = heapBytes() - heapBefore;
			edges = static_cast<std::size_t>(graph.numEdges());
		}
		else if (store == "boost")
		{
			BoostTree graph;
			for (const auto& p : input.points)
				boost::add_vertex(Position{p.x(), p.y(), p.z()}, graph);
			for (const auto& [a, b] : input.edges)
				boost::add_edge(static_cast<std::size_t>(a), static_cast<std::size_t>(b), BoostWeight(0.0), graph);
			held = heapBytes() - heapBefore;
			edges = boost::num_edges(graph);
		}
		else
		{
			std::fprintf(stderr, "unknown store '%s'; expected tervanix or boost\n", store.c_str());
			return 2;
		}
		row(("held_" + store).c_str(), m, held);
		row(("peak_" + store).c_str(), m, residentBytes("VmHWM:") - residentBefore);
		if (edges != m)
		{
			std::fprintf(stderr, "%s holds %zu edges, not %zu\n", store.c_str(), edges, m);
			return 1;
		}
		return 0;
	}
}

int main(int argc, char** argv)
{
	const std::string what = argc > 1 ? argv[1] : "";
	const int needed = what == "tree" || what == "memory" ? 4 : 3;
	if (argc < needed)
	{
		std::fprintf(stderr, "usage: %s tree N STORE [edges.bin] | partition E [edges.bin] | memory E STORE\n", argv[0]);
		return 2;
	}
	const long size = std::atol(argv[2]);
	const char* dumpPath = argc > needed ? argv[needed] : nullptr;
	if (size <= 1)
	{
		std::fprintf(stderr, "the size must be at least 2, got %s\n", argv[2]);
		return 2;
	}
	if (what == "tree")
		return runTree(static_cast<std::size_t>(size), argv[3], dumpPath);
	if (what == "partition")
		return runPartition(size, dumpPath);
	if (what == "memory")
		return runMemory(size, argv[3]);
	std::fprintf(stderr, "unknown run '%s'; expected tree, partition or memory\n", what.c_str());
	return 2;
}
