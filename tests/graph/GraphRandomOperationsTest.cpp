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
	for (Graph::Type type : {Graph::Type::Undirected, Graph::Type::Directed})
	{
		SCOPED_TRACE(type == Graph::Type::Directed ? "directed" : "undirected");
		std::mt19937 random(type == Graph::Type::Directed ? 7u : 11u);
		auto pick = [&](unsigned long lo, unsigned long hi) { return std::uniform_int_distribution<unsigned long>(lo, hi)(random); };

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
			switch (pick(0, 9))
			{
			case 0:
				// Ids stay small, so that edges find them again.
				if (g.maxNodeId() < 30)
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
				if (pick(0, 1))
					g.editEachEdge([](EdgeInfo& e, unsigned long, unsigned long) { e.features[0] += 1.0; });
				else
					g.editEachEdge([](EdgeInfo& e, const NodeInfo&, const NodeInfo&) { e.features[0] += 1.0; });
				for (auto& [key, v] : m.edges)
					v += 1.0;
				break;
			}
			expectGraphInvariants(g);
			expectMatches(g, m);
			if (::testing::Test::HasFailure())
				return;
			mostEdges = std::max(mostEdges, m.edges.size());
		}
		EXPECT_GT(mostEdges, 20u);	// the sequence did build something
	}
}
