// GraphBulkRemovalTest.cpp - removeEdges against removeEdge called pair by pair, on random directed
// and undirected graphs with self loops, both directions, repeated, absent and unknown pairs; and the
// edge passes of graphs large enough to find nodes through a table.
#include "graph/Graph.h"
#include "tests/support/GraphInvariants.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

using namespace Tervanix;

namespace
{
	using Pairs = std::vector<std::pair<unsigned long, unsigned long>>;

	/// Nodes 1 .. nodes with a few gaps, random edges (self loops and, when directed, both
	/// directions among them), each carrying its insertion number as feature.
	Graph randomGraph(Graph::Type type, unsigned long nodes, int edges, std::mt19937& rng)
	{
		Graph g(type, Graph::Dimension::ThreeD);
		for (unsigned long id = 1; id <= nodes; ++id)
			if (id % 7 != 3)
				g.addOrReplaceNode(id, Graph::NodeInfo(Eigen::Vector3d(static_cast<double>(id), 0.0, 0.0), {}));
		std::uniform_int_distribution<unsigned long> pick(1, nodes);
		for (int i = 0; i < edges; ++i)
		{
			const unsigned long a = pick(rng);
			const unsigned long b = i % 9 == 0 ? a : pick(rng);
			if (g.nodes().contains(a) && g.nodes().contains(b))
				g.addEdge(a, b, {{static_cast<double>(i)}, {}});
		}
		return g;
	}

	/// Present edges in either direction, repeated ones, absent ones and ids that are no node.
	Pairs randomRemovals(const Graph& g, unsigned long nodes, int count, std::mt19937& rng)
	{
		Pairs present;
		g.forEachEdge([&](const Graph::EdgeInfo&, unsigned long a, unsigned long b) { present.emplace_back(a, b); });
		std::uniform_int_distribution<unsigned long> pick(1, nodes + 2);
		Pairs result;
		for (int i = 0; i < count; ++i)
		{
			if (i % 4 != 3 && !present.empty())
			{
				auto [a, b] = present[rng() % present.size()];
				if (rng() % 2)
					std::swap(a, b);
				result.emplace_back(a, b);
			}
			else
				result.emplace_back(pick(rng), pick(rng));
		}
		return result;
	}

	void expectSameStore(const Graph& actual, const Graph& expected)
	{
		ASSERT_EQ(actual.numNodes(), expected.numNodes());
		ASSERT_EQ(actual.numEdges(), expected.numEdges());
		EXPECT_EQ(actual.maxNodeId(), expected.maxNodeId());
		for (const auto& [id, node] : expected.nodes())
		{
			ASSERT_TRUE(actual.nodes().contains(id)) << id;
			EXPECT_EQ(actual.nodes().at(id).data, node.data) << id;
			// Entries, markers included, with their payloads.
			EXPECT_EQ(actual.neighborhood(id), node.adjacency) << "node " << id;
		}
	}
}

TEST(GraphBulkRemoval, MatchesRemovingOneByOne)
{
	struct Case
	{
		Graph::Type type;
		unsigned long nodes;
		int edges;
		int removals;
	};
	// Few removals in a large graph look nodes up, many walk the nodes; directed graphs go one by one.
	const Case cases[] = {
		{Graph::Type::Undirected, 30, 90, 40},
		{Graph::Type::Undirected, 400, 900, 3},
		{Graph::Type::Undirected, 60, 400, 500},
		{Graph::Type::Directed, 30, 120, 60},
		{Graph::Type::Directed, 400, 900, 3},
	};
	std::mt19937 rng(4711);
	for (const Case& c : cases)
		for (int round = 0; round < 5; ++round)
		{
			SCOPED_TRACE(testing::Message() << "type " << static_cast<int>(c.type) << ", nodes " << c.nodes << ", round " << round);
			const Graph original = randomGraph(c.type, c.nodes, c.edges, rng);
			const Pairs removals = randomRemovals(original, c.nodes, c.removals, rng);

			Graph expected = original;
			for (const auto& [a, b] : removals)
				expected.removeEdge(a, b);
			Graph actual = original;
			actual.removeEdges(removals);

			expectGraphInvariants(actual);
			expectSameStore(actual, expected);
		}
}

TEST(GraphBulkRemoval, EmptyListAndEmptyGraph)
{
	Graph empty(Graph::Type::Undirected, Graph::Dimension::TwoD);
	empty.removeEdges({{1, 2}, {3, 3}});
	EXPECT_EQ(empty.numNodes(), 0);

	Graph g(Graph::Type::Undirected, Graph::Dimension::TwoD);
	const unsigned long a = g.addNode({});
	const unsigned long b = g.addNode({});
	g.addEdge(a, b, {});
	g.addEdge(a, a, {});
	g.removeEdges({});
	EXPECT_EQ(g.numEdges(), 2);
	// A self loop and the edge given reversed.
	g.removeEdges({{a, a}, {b, a}});
	EXPECT_EQ(g.numEdges(), 0);
	EXPECT_TRUE(g.neighborhood(a).empty());
	EXPECT_TRUE(g.neighborhood(b).empty());
	expectGraphInvariants(g);
}

TEST(GraphLargeEdgePasses, EdgePassesFindTheRightNodesAndMirrorBothCopies)
{
	// Above a few thousand nodes the edge passes find nodes through a table: dense ids index it,
	// sparse ones are searched.
	for (const unsigned long stride : {1ul, 1000003ul})
	{
		SCOPED_TRACE(stride);
		Graph g(Graph::Type::Undirected, Graph::Dimension::ThreeD);
		const unsigned long n = 6000;
		for (unsigned long i = 1; i <= n; ++i)
			g.addOrReplaceNode(i * stride, Graph::NodeInfo(Eigen::Vector3d(static_cast<double>(i), 0.0, 0.0), {}));
		std::mt19937 rng(99);
		for (unsigned long i = 1; i < n; ++i)
		{
			g.addEdge(i * stride, (i + 1) * stride, {});
			g.addEdge(i * stride, (1 + rng() % n) * stride, {});
		}

		g.editEachEdge([&](Graph::EdgeInfo& e, unsigned long a, const Graph::NodeInfo& na, unsigned long b, const Graph::NodeInfo& nb) {
			EXPECT_EQ(na.position.x() * static_cast<double>(stride), static_cast<double>(a));
			EXPECT_EQ(nb.position.x() * static_cast<double>(stride), static_cast<double>(b));
			e.features[0] = na.position.x() * 100000.0 + nb.position.x();
		});
		g.editEachEdge([](Graph::EdgeInfo& e, unsigned long, unsigned long) { e.features[0] += 0.5; });
		int edges = 0;
		g.forEachEdge([&](const Graph::EdgeInfo& e, unsigned long a, const Graph::NodeInfo& na, unsigned long b, const Graph::NodeInfo& nb) {
			++edges;
			EXPECT_EQ(e.features[0], static_cast<double>(a / stride) * 100000.0 + static_cast<double>(b / stride) + 0.5);
			EXPECT_EQ(na.position.x(), static_cast<double>(a / stride));
			EXPECT_EQ(nb.position.x(), static_cast<double>(b / stride));
		});
		EXPECT_EQ(edges, g.numEdges());
		// Both stored copies of every edge got both edits.
		expectGraphInvariants(g);
	}
}
