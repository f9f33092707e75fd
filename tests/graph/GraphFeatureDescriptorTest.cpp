// GraphFeatureDescriptorTest.cpp - named node and edge features: look-up, creation, removal, and
// feature vectors that stay in step with their descriptor lists.
#include "graph/Graph.h"
#include "tests/support/GraphInvariants.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Tervanix;

namespace
{
	using NodeInfo = Graph::NodeInfo;
	using EdgeInfo = Graph::EdgeInfo;
	using Values = std::vector<double>;

	/// The undirected path 1-2-3 with diameters 1 and 2, plus the directed kind's marker case.
	Graph makePath(Graph::Type type = Graph::Type::Undirected)
	{
		// Nodes 1 to 3 sit at x = 0, 1, 2. Edge 1-2 has diameter 1 and edge 2-3 has diameter 2. In
		// a directed graph only 1→2 and 2→3 are edges.
		Graph g(type, Graph::Dimension::ThreeD);
		for (int i = 0; i < 3; ++i)
			g.addNode(NodeInfo(Eigen::Vector3d(i, 0, 0), {}));
		g.addEdge(1, 2, EdgeInfo{{1.0}, {}});
		g.addEdge(2, 3, EdgeInfo{{2.0}, {}});
		return g;
	}
}

TEST(GraphFeatureDescriptors, NewGraphHasOnlyTheDiameter)
{
	const Graph g(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	// A new graph starts with the edge feature "diameter" at index 0 and no node features.
	EXPECT_EQ(g.getEdgeFeatureIdx("diameter"), 0);
	EXPECT_EQ(g.getNodeFeatureIdx("diameter"), std::nullopt);
	EXPECT_EQ(g.getEdgeFeatureIdx("Diameter"), std::nullopt);  // names compare exactly
}

TEST(GraphFeatureDescriptors, GetOrCreateGivesEveryCopyTheDefaultOnce)
{
	Graph g = makePath();
	// Creating a feature appends its default to every stored edge entry, both copies of each
	// undirected edge included.
	EXPECT_EQ(g.getOrCreateEdgeFeatureIdx("length", 1.5), 1);
	EXPECT_EQ(g.edge(1, 2)->features, (Values{1.0, 1.5}));
	EXPECT_EQ(g.edge(2, 1)->features, (Values{1.0, 1.5}));
	EXPECT_EQ(g.edge(3, 2)->features, (Values{2.0, 1.5}));

	g.editEdge(1, 2, [](EdgeInfo& e) { e.features[1] = 4.0; });
	// A name that exists gives back its old index; the new default is ignored, and so is every
	// value, so the 4.0 set through 1-2 stays and is seen from 2-1.
	EXPECT_EQ(g.getOrCreateEdgeFeatureIdx("length", 7.0), 1);
	EXPECT_EQ(g.edgeFeatureDescriptors()[1].defaultValue, 1.5);
	EXPECT_EQ(g.edge(2, 1)->features, (Values{1.0, 4.0}));

	// The node list was empty, so the first node feature gets index 0 and each node gets its
	// default.
	EXPECT_EQ(g.getOrCreateNodeFeatureIdx("degree", -1.0), 0);
	g.forEachNode([](unsigned long, const NodeInfo& n) { EXPECT_EQ(n.features, Values{-1.0}); });
	expectGraphInvariants(g);
}

TEST(GraphFeatureDescriptors, AddAppendsEvenRepeatedNames)
{
	Graph g = makePath();
	// Adding does not check names: both "a" entries are kept, and lookup returns the first.
	g.addNodeFeatureDescriptors({{"a", 1.0}, {"a", 2.0}});
	ASSERT_EQ(g.nodeFeatureDescriptors().size(), 2u);
	EXPECT_EQ(g.getNodeFeatureIdx("a"), 0);
	g.forEachNode([](unsigned long, const NodeInfo& n) { EXPECT_EQ(n.features, (Values{1.0, 2.0})); });
	expectGraphInvariants(g);
}

TEST(GraphFeatureDescriptors, RemoveByIndexOrName)
{
	struct Case
	{
		const char* name;
		std::function<void(Graph&)> remove;
		std::vector<std::string> nodeNames;
		Values nodeValues;
	};
	// Indices beyond the list and names that do not exist are skipped, a repeated index removes
	// once, and the order of indices does not matter.
	const Case cases[] = {
		{"index beyond the list", [](Graph& g) { g.removeNodeFeatures(std::vector<unsigned long>{5}); }, {"x", "y", "z"}, {1, 2, 3}},
		{"no indices", [](Graph& g) { g.removeNodeFeatures(std::vector<unsigned long>{}); }, {"x", "y", "z"}, {1, 2, 3}},
		{"repeated index", [](Graph& g) { g.removeNodeFeatures(std::vector<unsigned long>{1, 1}); }, {"x", "z"}, {1, 3}},
		{"indices in any order", [](Graph& g) { g.removeNodeFeatures(std::vector<unsigned long>{2, 0}); }, {"y"}, {2}},
		{"only names that exist", [](Graph& g) { g.removeNodeFeatures(std::vector<std::string>{"w", "y"}); }, {"x", "z"}, {1, 3}},
		{"no name exists", [](Graph& g) { g.removeNodeFeatures(std::vector<std::string>{"w"}); }, {"x", "y", "z"}, {1, 2, 3}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		Graph g = makePath();
		g.addNodeFeatureDescriptors({{"x", 1.0}, {"y", 2.0}, {"z", 3.0}});
		c.remove(g);
		std::vector<std::string> names;
		for (const auto& d : g.nodeFeatureDescriptors())
			names.push_back(d.name);
		EXPECT_EQ(names, c.nodeNames);
		g.forEachNode([&](unsigned long, const NodeInfo& n) { EXPECT_EQ(n.features, c.nodeValues); });
		expectGraphInvariants(g);
	}
}

TEST(GraphFeatureDescriptors, RemoveEdgeFeaturesFromEveryEngagedEntry)
{
	for (Graph::Type type : {Graph::Type::Undirected, Graph::Type::Directed})
	{
		SCOPED_TRACE(static_cast<int>(type));
		Graph g = makePath(type);
		g.addEdgeFeatureDescriptors({{"length", 5.0}});
		// Removing diameter at index 0 shifts "length" down to index 0 in the descriptors and in
		// every edge vector.
		g.removeEdgeFeatures(std::vector<unsigned long>{0});
		ASSERT_EQ(g.edgeFeatureDescriptors().size(), 1u);
		EXPECT_EQ(g.edgeFeatureDescriptors()[0].name, "length");
		g.forEachEdge([](const EdgeInfo& e, unsigned long, unsigned long) { EXPECT_EQ(e.features, Values{5.0}); });
		expectGraphInvariants(g);

		g.removeEdgeFeatures(std::vector<std::string>{"length"});
		EXPECT_TRUE(g.edgeFeatureDescriptors().empty());
		expectGraphInvariants(g);
	}
}

TEST(GraphFeatureDescriptors, ClearEmptiesEveryVector)
{
	Graph g = makePath();
	g.addNodeFeatureDescriptors({{"a", 1.0}});
	// Clearing empties both descriptor lists and every node and edge feature vector, keeping them
	// in step.
	g.clearFeatureDescriptors();
	EXPECT_TRUE(g.nodeFeatureDescriptors().empty());
	EXPECT_TRUE(g.edgeFeatureDescriptors().empty());
	g.forEachNode([](unsigned long, const NodeInfo& n) { EXPECT_TRUE(n.features.empty()); });
	g.forEachEdge([](const EdgeInfo& e, unsigned long, unsigned long) { EXPECT_TRUE(e.features.empty()); });
	expectGraphInvariants(g);

	// After clearing, "diameter" is new again: it gets index 0 and its default 0.0 on every edge.
	EXPECT_EQ(g.getOrCreateEdgeFeatureIdx("diameter", 0.0), 0);
	g.forEachEdge([](const EdgeInfo& e, unsigned long, unsigned long) { EXPECT_EQ(e.features, Values{0.0}); });
	expectGraphInvariants(g);
}

TEST(GraphFeatureDescriptors, AMarkerThatBecomesAnEdgeGetsTheCurrentFeatures)
{
	Graph g = makePath(Graph::Type::Directed);
	g.addEdgeFeatureDescriptors({{"length", 5.0}, {"crossSection", 6.0}});
	ASSERT_FALSE(g.edge(2, 1).has_value());
	g.addEdge(2, 1, EdgeInfo{{9.0}, {}});
	// 2→1 is added after two more descriptors exist; its one given value is followed by their
	// defaults 5 and 6, like the older 1→2.
	EXPECT_EQ(g.edge(2, 1)->features, (Values{9.0, 5.0, 6.0}));
	EXPECT_EQ(g.edge(1, 2)->features, (Values{1.0, 5.0, 6.0}));
	expectGraphInvariants(g);
}
