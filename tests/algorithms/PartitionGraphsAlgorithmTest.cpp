// PartitionGraphsAlgorithmTest.cpp - components, the size filter, the copied component graphs, and
// the components against Boost Graph Library on random graphs.
#include "algorithms/PartitionGraphsAlgorithm.h"

#include "support/GraphBuilders.h"
#include "support/GraphInvariants.h"

#include "sdk/core/Log.h"

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/connected_components.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

using namespace Tervanix;

namespace
{
	/// Runs the partition and takes its graphs.
	std::vector<std::unique_ptr<Graph>> partitionOf(const Graph& g, int minComponentSize = 1)
	{
		// Each run must succeed, takeOutput must empty the held outputs so a second call returns
		// nothing, and every component graph must keep the graph invariants.
		PartitionGraphsAlgorithm partition(g);
		partition.m_minComponentSize.setValue(minComponentSize);
		partition.compute();
		EXPECT_EQ(partition.status(), Algorithm::Success);
		auto output = partition.takeOutput();
		EXPECT_TRUE(partition.takeOutput().empty());
		// extractAll hands the Graph entries over as unique_ptrs, so the returned graphs outlive
		// the algorithm.
		auto graphs = output.extractAll<Graph>();
		for (const auto& c : graphs)
			EXPECT_TRUE(keepsGraphInvariants(*c));
		return graphs;
	}

	// Keeps the order in which the algorithm emitted the graphs, so comparisons with expected
	// vectors also check that order: largest first in the cases below.
	std::vector<int> sizesOf(const std::vector<std::unique_ptr<Graph>>& graphs)
	{
		std::vector<int> sizes;
		for (const auto& g : graphs)
			sizes.push_back(g->numNodes());
		return sizes;
	}
}

TEST(PartitionGraphs, ComponentSizesAndFilter)
{
	// Components of 4, 9 and 4 nodes (paths 1..4, 5..13, 14..17) and two isolated nodes 18, 19.
	Graph g = makeNumberedGraph(Graph::Type::Undirected, 19);
	// Ids 4 and 13 get no edge to their successor, which splits the paths into 1..4, 5..13 and
	// 14..17; 18 and 19 get no edge at all.
	for (unsigned long i : {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 16})
		g.addEdge(i, i + 1, {});

	struct Case
	{
		int minComponentSize;
		std::vector<int> expectedSizes;
	};
	// A component stays only when its size reaches the minimum: 0 and 1 keep all five, 2 drops the
	// isolated nodes, 5 drops both 4-node paths, and 10 exceeds even the 9-node path.
	const std::vector<Case> cases{
		{1, {9, 4, 4, 1, 1}},
		{0, {9, 4, 4, 1, 1}},
		{2, {9, 4, 4}},
		{5, {9}},
		{10, {}},	// every component is too small: nothing is handed out
		{-1, {}},	// a negative size drops every component
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(::testing::Message() << "minComponentSize " << c.minComponentSize);
		EXPECT_EQ(sizesOf(partitionOf(g, c.minComponentSize)), c.expectedSizes);
	}

	// Equal sizes keep the order of their smallest source id.
	const auto graphs = partitionOf(g, 2);
	ASSERT_EQ(graphs.size(), 3u);
	// makeNumberedGraph places node i at x = i, as these checks assume, so the x of a component's
	// first node tells which source node it came from: graphs[0] is the 9-node path, then the
	// paths starting at 1 and at 14.
	EXPECT_EQ(graphs[1]->nodes().begin()->second.data.position.x(), 1.0);
	EXPECT_EQ(graphs[2]->nodes().begin()->second.data.position.x(), 14.0);
}

TEST(PartitionGraphs, EmptyGraphAndDirectedWarning)
{
	const Graph undirected(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	const Graph directed(Graph::Type::Directed, Graph::Dimension::ThreeD);
	{
		Log::Capture log;
		EXPECT_TRUE(partitionOf(undirected).empty());
		// The empty undirected graph yields no components and logs nothing, whereas the empty
		// directed one still logs the warning below.
		EXPECT_TRUE(log.messages().empty());
	}
	{
		Log::Capture log;
		EXPECT_TRUE(partitionOf(directed).empty());
		EXPECT_TRUE(log.contains(Log::Warning, "Directed Graph. Computing weakly connected components."));
	}
}

TEST(PartitionGraphs, DirectedEdgeJoinsItsNodesWhicheverWayItPoints)
{
	Graph g = makeNumberedGraph(Graph::Type::Directed, 5);
	g.addEdge(5, 3, {});
	g.addEdge(1, 2, {});
	g.addEdge(4, 2, {});	// 1 -> 2 <- 4: one weak component although 1 cannot reach 4

	// Labels 0 and 1 follow each component's smallest node id: {1, 2, 4} holds 1 and {3, 5} starts
	// at 3.
	const auto components = PartitionGraphsAlgorithm::computeConnectedComponents(g);
	EXPECT_EQ(components, (PartitionGraphsAlgorithm::ComponentMap{{0, {1, 2, 4}}, {1, {3, 5}}}));

	const auto graphs = partitionOf(g);
	ASSERT_EQ(graphs.size(), 2u);
	// graphs[1] is the two-node component because outputs come largest first.
	const Graph& pair = *graphs[1];
	EXPECT_EQ(pair.type(), Graph::Type::Directed);
	EXPECT_EQ(pair.numNodes(), 2);
	// Component nodes are renumbered from 1 in ascending source order, so 3 becomes 1 and 5
	// becomes 2, and edge 5->3 must keep its direction as 2->1.
	EXPECT_EQ(pair.nodes().at(1).data.position.x(), 3.0) << "new id 1 is old 3";
	EXPECT_TRUE(pair.edge(2, 1).has_value()) << "old 5 -> 3 is new 2 -> 1";
	EXPECT_FALSE(pair.edge(1, 2).has_value());
	EXPECT_EQ(pair.entryCount(1), 1u) << "marker on the target";
	EXPECT_EQ(pair.numEdges(), 1);
}

TEST(PartitionGraphs, ComponentGraphsCarryEverythingOfTheSource)
{
	Graph g(Graph::Type::Undirected, Graph::Dimension::TwoD);
	// Clearing first removes the descriptors the graph starts with, so the only ones are those
	// added here and the copies can be compared with them exactly.
	g.clearFeatureDescriptors();
	g.addNodeFeatureDescriptors({{"radius", 2.5}});
	g.addEdgeFeatureDescriptors({{"length", 0.0}, {"diameter", 7.0}});
	// A translation of 10 along x, so that a copied matrix differs from the identity.
	Eigen::Matrix4d matrix = Eigen::Matrix4d::Identity();
	matrix(0, 3) = 10.0;
	g.setMatrixToWorld(matrix);

	Graph::NodeInfo n(Eigen::Vector3d(1, 2, 3), {0.5});
	n.properties.setParam("color", Eigen::Vector4d(1, 0, 0, 1));
	// Ids 7 and 9 leave a gap, so the component must renumber them to 1 and 2 while keeping
	// position, features and properties.
	g.addOrReplaceNode(7, n);
	g.addOrReplaceNode(9, Graph::NodeInfo(Eigen::Vector3d(4, 5, 6), {0.25}));
	Graph::EdgeInfo e{{1.5, 3.0}, {}};
	e.properties.setParam("color", Eigen::Vector4d(0, 1, 0, 1));
	g.addEdge(7, 9, e);
	// The self loop on 9 must arrive exactly once, as 2-2, giving two edges in all.
	g.addEdge(9, 9, Graph::EdgeInfo{{0.1, 0.2}, {}});

	const auto graphs = partitionOf(g);
	ASSERT_EQ(graphs.size(), 1u);
	const Graph& c = *graphs[0];
	EXPECT_EQ(c.dimension(), Graph::Dimension::TwoD);
	EXPECT_EQ(c.matrixToWorld(), matrix);
	EXPECT_EQ(c.nodeFeatureDescriptors(), g.nodeFeatureDescriptors());
	EXPECT_EQ(c.edgeFeatureDescriptors(), g.edgeFeatureDescriptors()) << "no extra default \"diameter\"";
	EXPECT_EQ(c.nodes().at(1).data, n) << "position, features and properties";
	EXPECT_EQ(c.edge(1, 2), e);
	EXPECT_EQ(c.edge(2, 2), (Graph::EdgeInfo{{0.1, 0.2}, {}})) << "the self loop, once";
	EXPECT_EQ(c.numEdges(), 2);
	EXPECT_EQ(c.maxNodeId(), 2u);
	EXPECT_EQ(c.name(), "Graph");
}

TEST(PartitionGraphs, MalformedComponentMapsAreRejected)
{
	Graph g = makeNumberedGraph(Graph::Type::Undirected, 3);
	g.addEdge(1, 2, {});
	// An edge leaving its component, a node that does not exist, a node listed twice.
	EXPECT_THROW(PartitionGraphsAlgorithm::partition(g, {{0, {1}}, {1, {2, 3}}}), std::out_of_range);
	EXPECT_THROW(PartitionGraphsAlgorithm::partition(g, {{0, {3, 42}}}), std::out_of_range);
	EXPECT_THROW(PartitionGraphsAlgorithm::partition(g, {{0, {1, 2}}, {1, {2, 3}}}), std::invalid_argument);
	// A subset of components is fine: the partition after the size filter is one.
	EXPECT_EQ(PartitionGraphsAlgorithm::partition(g, {{1, {3}}}).size(), 1u);
}

TEST(PartitionGraphs, SecondComputeReplacesOutputsAndCreateCompatible)
{
	Graph g = makeNumberedGraph(Graph::Type::Undirected, 3);
	PartitionGraphsAlgorithm partition(g);
	// Computing twice must replace the outputs rather than append: three isolated nodes give three
	// graphs, not six.
	partition.compute();
	partition.compute();
	EXPECT_EQ(partition.outputs().size(), 3u);
	EXPECT_EQ(partition.takeOutput().size(), 3u);

	Graph other = makeNumberedGraph(Graph::Type::Undirected, 1);
	EXPECT_TRUE(PartitionGraphsAlgorithm::createCompatible({&g}, nullptr));
	EXPECT_TRUE(PartitionGraphsAlgorithm::createCompatible({nullptr, &g}, nullptr)) << "other entries are ignored";
	EXPECT_FALSE(PartitionGraphsAlgorithm::createCompatible({&g, &other}, nullptr));
	EXPECT_FALSE(PartitionGraphsAlgorithm::createCompatible({}, nullptr));
	// With a non-null pointer a compatible list also creates the algorithm, which the caller then
	// owns and deletes.
	Algorithm* created = nullptr;
	EXPECT_TRUE(PartitionGraphsAlgorithm::createCompatible({&g}, &created));
	ASSERT_TRUE(created);
	EXPECT_TRUE(dynamic_cast<PartitionGraphsAlgorithm*>(created));
	delete created;
}

TEST(PartitionGraphsVsBoost, SameComponentsOnRandomGraphs)
{
	// A fixed seed gives the same random graphs on every run.
	std::mt19937 rng(5);
	for (auto type : {Graph::Type::Undirected, Graph::Type::Directed})
		for (int round = 0; round < 4; ++round)
		{
			SCOPED_TRACE(::testing::Message() << (type == Graph::Type::Directed ? "directed" : "undirected") << " round " << round);
			// Sparse enough for many components, with gaps in the ids.
			const int n = 400;
			Graph g(type, Graph::Dimension::ThreeD);
			std::vector<unsigned long> ids;
			for (int i = 0; i < n; ++i)
			{
				// Ids 2, 5, 8, ... leave gaps, so dense ids cannot be assumed; the Boost graph
				// uses the dense index i for the same node.
				ids.push_back(3 * static_cast<unsigned long>(i) + 2);
				g.addOrReplaceNode(ids.back(), Graph::NodeInfo(Eigen::Vector3d(i, 0, 0), {}));
			}
			// The Boost graph is undirected in both rounds because weakly connected components
			// ignore edge direction, which the directed rounds check.
			boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS> bg(n);
			std::uniform_int_distribution<int> node(0, n - 1);
			// The edge count grows from 300 to 420 over the four rounds, moving from many small
			// components towards fewer, larger ones.
			for (int m = 0; m < n * 3 / 4 + round * 40; ++m)
			{
				// a and b may be equal, giving self loops; each pair goes to both graphs alike.
				const int a = node(rng), b = node(rng);
				g.addEdge(ids[static_cast<std::size_t>(a)], ids[static_cast<std::size_t>(b)], {});
				boost::add_edge(static_cast<std::size_t>(a), static_cast<std::size_t>(b), bg);
			}
			std::vector<int> component(n);
			const int count = boost::connected_components(bg, component.data());

			// The same partition of the nodes, not only the same sizes.
			std::map<int, std::set<unsigned long>> expected;
			// Grouping ids by Boost's label gives the expected node sets; comparing multisets of
			// sets ignores how either side numbers its components.
			for (int i = 0; i < n; ++i)
				expected[component[static_cast<std::size_t>(i)]].insert(ids[static_cast<std::size_t>(i)]);
			std::multiset<std::set<unsigned long>> expectedSets;
			for (auto& [label, set] : expected)
				expectedSets.insert(set);
			std::multiset<std::set<unsigned long>> actualSets;
			for (auto& [label, set] : PartitionGraphsAlgorithm::computeConnectedComponents(g))
				actualSets.insert(set);
			EXPECT_EQ(actualSets, expectedSets);

			std::vector<int> expectedSizes;
			for (auto& [label, set] : expected)
				expectedSizes.push_back(static_cast<int>(set.size()));
			// Sorted descending with reverse iterators to match the largest-first order of the
			// outputs.
			std::sort(expectedSizes.rbegin(), expectedSizes.rend());
			const auto graphs = partitionOf(g);
			// Boost counts isolated nodes as components too, which matches partitionOf's default
			// minimum size of 1.
			EXPECT_EQ(static_cast<int>(graphs.size()), count);
			EXPECT_EQ(sizesOf(graphs), expectedSizes);

			int edges = 0;
			for (const auto& c : graphs)
				edges += c->numEdges();
			EXPECT_EQ(edges, g.numEdges()) << "every edge lands in its component";
		}
}
