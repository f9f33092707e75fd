// GraphRandomOperationsTest.cpp - long random sequences of node, edge and feature changes on small
// graphs, checked after every step against the storage rules and a plain set-of-edges model.
#include "graph/Graph.h"
#include "tests/support/GraphInvariants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <utility>

using namespace Tervanix;

namespace
{
	using NodeInfo = Graph::NodeInfo;
	using EdgeInfo = Graph::EdgeInfo;
	using DegreeType = Graph::DegreeType;

	/// What the graph should hold: node ids and edges, an undirected edge under (lower, higher).
	struct Model
	{
		bool directed = false;
		std::set<unsigned long> nodes;
		std::map<std::pair<unsigned long, unsigned long>, double> edges;

		std::pair<unsigned long, unsigned long> key(unsigned long a, unsigned long b) const
		{
			return directed || a <= b ? std::make_pair(a, b) : std::make_pair(b, a);
		}
		bool hasEdge(unsigned long a, unsigned long b) const { return edges.count(key(a, b)) != 0; }
	};

	/// Compares everything the model knows with the graph's answers.
	void expectMatches(const Graph& g, const Model& m)
	{
		ASSERT_EQ(static_cast<std::size_t>(g.numNodes()), m.nodes.size());
		ASSERT_EQ(static_cast<std::size_t>(g.numEdges()), m.edges.size());
		for (unsigned long a : m.nodes)
		{
			int in = 0;
			int out = 0;
			for (unsigned long b : m.nodes)
			{
				const bool expected = m.hasEdge(a, b);
				ASSERT_EQ(g.edge(a, b).has_value(), expected) << a << "->" << b;
				if (expected)
				{
					ASSERT_EQ(g.edge(a, b)->features.at(0), m.edges.at(m.key(a, b))) << a << "->" << b;
				}
				out += expected;
				in += m.hasEdge(b, a);
			}
			if (m.directed)
			{
				ASSERT_EQ(g.degree(a, DegreeType::Out), out) << "node " << a;
				ASSERT_EQ(g.degree(a, DegreeType::In), in) << "node " << a;
				ASSERT_EQ(g.degree(a, DegreeType::Total), in + out) << "node " << a;
			}
			else
			{
				// A self loop counts twice: once as out and once as in in the loop above.
				ASSERT_EQ(g.degree(a, DegreeType::Total), out + (m.hasEdge(a, a) ? 1 : 0)) << "node " << a;
			}
		}
	}
}

TEST(GraphRandomOperations, KeepRulesAndMatchASetOfEdges)
{
	// Small ids keep the graph's id table; ids far apart make it search its tree instead; one far id
	// among small ones drops the table while the graph is in use.
	struct Ids
	{
		const char* name;
		unsigned long scale;
		unsigned long farId;
	};
	for (const auto& [idsName, scale, farId] : {Ids{"dense", 1, 0}, Ids{"sparse", 1ul << 33, 0}, Ids{"one far id", 1, 1ul << 40}})
	for (Graph::Type type : {Graph::Type::Undirected, Graph::Type::Directed})
	{
		SCOPED_TRACE(idsName);
		SCOPED_TRACE(type == Graph::Type::Directed ? "directed" : "undirected");
		std::mt19937 random(type == Graph::Type::Directed ? 7u : 11u);
		auto pickId = [&](unsigned long lo, unsigned long hi) { return std::uniform_int_distribution<unsigned long>(lo, hi)(random); };
		// Structured bindings are captured by copy by name: clang 14 cannot capture them implicitly.
		auto pick = [&, farId = farId, scale = scale](unsigned long lo, unsigned long hi) {
			const unsigned long k = pickId(lo, hi);
			if (lo != 1)
				return k;
			return farId && k == 30 ? farId : k * scale;
		};

		Graph g(type, Graph::Dimension::ThreeD);
		Model m;
		m.directed = type == Graph::Type::Directed;
		std::size_t mostEdges = 0;
		for (int step = 0; step < 3000; ++step)
		{
			SCOPED_TRACE(step);
			const unsigned long a = pick(1, 30);
			const unsigned long b = pick(1, 30);
			const double value = static_cast<double>(step);
			switch (pickId(0, 9))
			{
			case 0:
				// Ids stay small, so that edges find them again.
				if (scale == 1 && g.maxNodeId() < 30)
					m.nodes.insert(g.addNode(NodeInfo()));
				break;
			case 1:
				g.addOrReplaceNode(a, NodeInfo(Eigen::Vector3d(value, 0, 0), {value, value}));
				m.nodes.insert(a);
				break;
			case 2:
				g.removeNode(a);
				m.nodes.erase(a);
				std::erase_if(m.edges, [a](const auto& e) { return e.first.first == a || e.first.second == a; });
				break;
			case 3:
			case 4:
			case 5:
				if (m.nodes.count(a) && m.nodes.count(b))
				{
					g.addEdge(a, b, EdgeInfo{{value}, {}});
					if (m.directed)
						m.edges[m.key(a, b)] = value;
					else
						m.edges.try_emplace(m.key(a, b), value);  // an edge that exists stays
				}
				else
					EXPECT_THROW(g.addEdge(a, b, EdgeInfo{{value}, {}}), std::out_of_range);
				break;
			case 6:
			case 7:
				g.removeEdge(a, b);
				m.edges.erase(m.key(a, b));
				break;
			case 8:
				g.editEdge(a, b, [&](EdgeInfo& e) { e.features[0] = value; });
				if (m.nodes.count(a) && m.hasEdge(a, b))
					m.edges[m.key(a, b)] = value;
				break;
			case 9:
				if (pickId(0, 1))
					g.editEachEdge([](EdgeInfo& e, unsigned long, unsigned long) { e.features[0] += 1.0; });
				else
					g.editEachEdge([](EdgeInfo& e, const NodeInfo&, const NodeInfo&) { e.features[0] += 1.0; });
				for (auto& [key, v] : m.edges)
					v += 1.0;
				break;
			}
			expectGraphInvariants(g);
			expectMatches(g, m);
			if (step % 250 == 0)
			{
				// Copies are made node by node from the id table: holes and all.
				const Graph copy(g);
				expectGraphInvariants(copy);
				expectMatches(copy, m);
			}
			if (::testing::Test::HasFailure())
				return;
			mostEdges = std::max(mostEdges, m.edges.size());
		}
		EXPECT_GT(mostEdges, 20u);	// the sequence did build something
	}
}

TEST(GraphRandomOperations, IdTableFollowsIdsGrowingSparseAndDenseAgain)
{
	Graph g(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	g.addOrReplaceNode(5000, NodeInfo());	// one node far up: no table
	for (unsigned long id = 1; id <= 1500; ++id)
	{
		g.addOrReplaceNode(id, NodeInfo(Eigen::Vector3d(static_cast<double>(id), 0, 0), {}));
		g.addEdge(id, 5000, EdgeInfo{});
	}
	g.removeNode(700);
	expectGraphInvariants(g);
	EXPECT_EQ(g.numNodes(), 1500);
	EXPECT_EQ(g.degree(5000, DegreeType::Total), 1499);
	EXPECT_FALSE(g.edge(700, 5000).has_value());
	EXPECT_TRUE(g.edge(1500, 5000).has_value());
	EXPECT_THROW(g.neighborhood(700), std::out_of_range);
	// A copy and an assignment number the same nodes.
	Graph copy(g);
	Graph assigned(Graph::Type::Directed, Graph::Dimension::TwoD);
	assigned = g;
	for (const Graph* other : {&copy, &assigned})
	{
		EXPECT_TRUE(sameGraphContent(g, *other));
		EXPECT_EQ(other->entryCount(1), 1u);
		EXPECT_EQ(other->edge(5000, 1500).has_value(), true);
	}
	g.addOrReplaceNode(1ul << 40, NodeInfo());	// far again: the table goes
	g.addEdge(1ul << 40, 1, EdgeInfo{});
	EXPECT_EQ(g.degree(1, DegreeType::Total), 2);
	expectGraphInvariants(g);
}
