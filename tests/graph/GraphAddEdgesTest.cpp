// GraphAddEdgesTest.cpp - the loaders' bulk edge insertion gives exactly the graph that adding the
// same edges one by one gives, and refuses a batch with a missing end without changing anything.
#include "graph/Graph.h"
#include "tests/support/GraphInvariants.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <stdexcept>

using namespace Tervanix;

namespace
{
	Graph withNodes(Graph::Type type, int count)
	{
		Graph g(type, Graph::Dimension::ThreeD);
		g.getOrCreateEdgeFeatureIdx("w", -1.0);
		for (int i = 0; i < count; ++i)
			g.addNode({});
		return g;
	}

	void expectSameStore(const Graph& a, const Graph& b)
	{
		ASSERT_EQ(a.numNodes(), b.numNodes());
		for (const auto& [id, node] : a.nodes())
		{
			const auto& other = b.nodes().at(id);
			EXPECT_EQ(node.adjacency, other.adjacency) << "node " << id;
		}
	}
}

TEST(GraphAddEdges, GivesTheGraphOfAddingEachEdgeInTurn)
{
	// Repeated pairs, both directions, self loops and edges without features: which copy wins
	// depends on the order, which the batch must keep.
	for (const auto type : {Graph::Type::Undirected, Graph::Type::Directed})
		// Many edges are matched in one walk over the nodes, a few in a large graph looked up.
		for (const auto& [nodes, count] : {std::pair{3, 9}, {40, 120}, {400, 1200}, {2000, 20}})
		{
			SCOPED_TRACE(testing::Message() << (type == Graph::Type::Directed ? "directed " : "undirected ") << nodes);
			std::mt19937 random(static_cast<unsigned>(nodes));
			std::uniform_int_distribution<unsigned long> end(1, static_cast<unsigned long>(nodes));
			Graph one = withNodes(type, nodes), batch = withNodes(type, nodes);
			std::vector<Graph::EdgeToAdd> edges;
			for (int i = 0; i < count; ++i)
			{
				Graph::EdgeToAdd e{end(random), end(random), {}};
				if (i % 3)
					e.info.features = {static_cast<double>(i)};
				one.addEdge(e.a, e.b, e.info);
				edges.push_back(e);
			}
			batch.addEdges(edges);
			expectSameStore(one, batch);
			EXPECT_TRUE(keepsGraphInvariants(batch));
		}
}

TEST(GraphAddEdges, AMissingEndChangesNothing)
{
	for (const unsigned long missing : {0ul, 4ul, 1000ul})
	{
		Graph g = withNodes(Graph::Type::Undirected, 3);
		g.addEdge(1, 2, {{5.0}, {}});
		const Graph before(g);
		EXPECT_THROW(g.addEdges({{1, 3, {}}, {2, missing, {}}, {3, 3, {}}}), std::out_of_range);
		expectSameStore(before, g);
		EXPECT_TRUE(keepsGraphInvariants(g));
	}
	Graph empty = withNodes(Graph::Type::Directed, 0);
	EXPECT_THROW(empty.addEdges({{1, 1, {}}}), std::out_of_range);
	empty.addEdges({});
	EXPECT_EQ(empty.numEdges(), 0);
	EXPECT_TRUE(keepsGraphInvariants(empty));
}
