// CombineGraphsAlgorithmTest.cpp - ids, world positions, directed mixing and the input checks of
// combining graphs.
#include "algorithms/CombineGraphsAlgorithm.h"

#include "support/GraphInvariants.h"

#include "sdk/core/Log.h"

#include <gtest/gtest.h>

#include <random>

using namespace Tervanix;

namespace
{
	/// Nodes with the given ids at (id, 0, 0).
	Graph makeGraph(Graph::Type type, std::initializer_list<unsigned long> ids, Graph::Dimension dimension = Graph::Dimension::ThreeD)
	{
		// Each node sits at (id, 0, 0), so a node's x coordinate after combining still shows which
		// input id it came from. For example, node 7 keeps x = 7 wherever its new id lands.
		Graph g(type, dimension);
		for (unsigned long id : ids)
			g.addOrReplaceNode(id, Graph::NodeInfo(Eigen::Vector3d(static_cast<double>(id), 0, 0), {}));
		return g;
	}

	// Runs one combination and checks the status against the expected one. It then takes the first
	// Graph from the output and checks it against the graph invariants. The returned pointer is
	// null when the run produced no graph.
	std::unique_ptr<Graph> combine(const std::vector<Graph*>& graphs, int expectedStatus = Algorithm::Success)
	{
		CombineGraphsAlgorithm algorithm(graphs);
		algorithm.compute();
		EXPECT_EQ(algorithm.status(), expectedStatus);
		auto out = algorithm.takeOutput().extractFirst<Graph>();
		// Once the output has been taken, the algorithm is expected to hold no combined graph any
		// more.
		EXPECT_EQ(algorithm.combined(), nullptr);
		if (out)
		{
			EXPECT_TRUE(keepsGraphInvariants(*out));
		}
		return out;
	}
}

TEST(CombineGraphs, FreshIdsInInputOrderAndWorldPositions)
{
	Graph a = makeGraph(Graph::Type::Undirected, {4, 7, 9});
	a.addEdge(4, 9, Graph::EdgeInfo{{2.5}, {}});
	Graph b = makeGraph(Graph::Type::Undirected, {1, 5});
	b.addEdge(1, 5, Graph::EdgeInfo{{0.5}, {}});
	b.addEdge(5, 5, Graph::EdgeInfo{{0.7}, {}});
	Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
	m(0, 3) = 10.0;
	b.setMatrixToWorld(m);
	Graph empty(Graph::Type::Undirected, Graph::Dimension::ThreeD);

	// New ids are handed out in input order. a's nodes 4, 7 and 9 become 1, 2 and 3. The empty
	// graph adds nothing and shifts no id. b's nodes 1 and 5 become 4 and 5. Their x values come
	// out as 11 and 15 because b's translation of 10 in x is applied.
	auto out = combine({&a, &empty, &b});
	ASSERT_TRUE(out);
	EXPECT_EQ(out->type(), Graph::Type::Undirected);
	EXPECT_EQ(out->numNodes(), 5);
	// 1, 2, 3 from 4, 7, 9; 4, 5 from 1, 5 (moved by 10 in x).
	const std::vector<double> xs{4, 7, 9, 11, 15};
	for (unsigned long id = 1; id <= 5; ++id)
		EXPECT_EQ(out->nodes().at(id).data.position.x(), xs[id - 1]) << "node " << id;
	// The edge 4-9 in a is renamed to 1-3 with its value of 2.5 unchanged. b's self loop 5-5 maps
	// onto the new node 5.
	EXPECT_EQ(out->edge(1, 3), (Graph::EdgeInfo{{2.5}, {}}));
	EXPECT_EQ(out->edge(4, 5), (Graph::EdgeInfo{{0.5}, {}}));
	EXPECT_EQ(out->edge(5, 5), (Graph::EdgeInfo{{0.7}, {}}));
	EXPECT_EQ(out->numEdges(), 3);
	// Positions are already in world coordinates, so the result carries the identity placement.
	EXPECT_EQ(out->matrixToWorld(), Eigen::Matrix4d::Identity());
}

TEST(CombineGraphs, RotatedInputIsPlacedAffinely)
{
	Graph a = makeGraph(Graph::Type::Undirected, {1});
	a.editNode(1, [](Graph::NodeInfo& n) { n.position = Eigen::Vector3d(1, 2, 3); });
	Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
	// Worked case: the rotation takes (1, 2, 3) to (-2, 1, 3), and the translation of 10 in x then
	// gives (8, 1, 3).
	m.topLeftCorner<3, 3>() << 0, -1, 0, 1, 0, 0, 0, 0, 1;	// 90 degrees about z
	m.topRightCorner<3, 1>() << 10, 0, 0;
	a.setMatrixToWorld(m);
	// An empty second graph gives two inputs without adding any node.
	Graph b = makeGraph(Graph::Type::Undirected, {});
	auto out = combine({&a, &b});
	ASSERT_TRUE(out);
	EXPECT_TRUE(out->nodes().at(1).data.position.isApprox(Eigen::Vector3d(8, 1, 3)));
}

TEST(CombineGraphs, UndirectedEdgesBecomeTwoDirectedOnesInADirectedResult)
{
	Graph u = makeGraph(Graph::Type::Undirected, {1, 2});
	u.addEdge(1, 2, Graph::EdgeInfo{{3.0}, {}});
	Graph d = makeGraph(Graph::Type::Directed, {1, 2});
	d.addEdge(2, 1, Graph::EdgeInfo{{4.0}, {}});

	auto out = combine({&u, &d});
	ASSERT_TRUE(out);
	// One directed input makes the whole result directed.
	EXPECT_EQ(out->type(), Graph::Type::Directed);
	EXPECT_EQ(out->edge(1, 2), (Graph::EdgeInfo{{3.0}, {}}));
	EXPECT_EQ(out->edge(2, 1), (Graph::EdgeInfo{{3.0}, {}}));
	// The undirected edge 1-2 turns into both 1→2 and 2→1. d's ids are offset by u's two nodes, so
	// d's 2→1 becomes 4→3. That gives 2 + 1 = 3 edges in all.
	EXPECT_EQ(out->edge(4, 3), (Graph::EdgeInfo{{4.0}, {}}));
	EXPECT_FALSE(out->edge(3, 4).has_value()) << "a directed input stays one-way";
	EXPECT_EQ(out->numEdges(), 3);
}

TEST(CombineGraphs, ManyEdgesKeepTheirEndsAndValuesAcrossBatches)
{
	// Sparse ids, self loops and both directions of a pair, more edges than one insertion batch.
	std::mt19937 random(11);
	// Ids are 3i + 2 for i in 0..799, which makes them sparse. The 7000 random pairs can repeat
	// and can form self loops. The check below walks the stored edges of each input, so repeated
	// pairs are counted only as they are stored.
	const auto randomGraph = [&](Graph::Type type) {
		Graph g(type, Graph::Dimension::ThreeD);
		for (unsigned long i = 0; i < 800; ++i)
			g.addOrReplaceNode(3 * i + 2, Graph::NodeInfo(Eigen::Vector3d(static_cast<double>(i), 0, 0), {}));
		std::uniform_int_distribution<unsigned long> node(0, 799);
		for (int e = 0; e < 7000; ++e)
			g.addEdge(3 * node(random) + 2, 3 * node(random) + 2, Graph::EdgeInfo{{static_cast<double>(e)}, {}});
		return g;
	};
	Graph u = randomGraph(Graph::Type::Undirected);
	Graph d = randomGraph(Graph::Type::Directed);

	auto out = combine({&u, &d});
	ASSERT_TRUE(out);
	ASSERT_EQ(out->type(), Graph::Type::Directed);
	// Maps an input id back to its index and adds the first new id of that input. For example, id
	// 5 has index 1, so in u (first new id 1) it becomes 2, and in d (first new id 801, after u's
	// 800 nodes) it becomes 802.
	const auto newId = [](unsigned long id, unsigned long first) { return first + (id - 2) / 3; };
	int expected = 0;
	u.forEachEdge([&](const Graph::EdgeInfo& e, unsigned long a, unsigned long b) {
		EXPECT_EQ(out->edge(newId(a, 1), newId(b, 1)), e);
		EXPECT_EQ(out->edge(newId(b, 1), newId(a, 1)), e);
		// In the directed result an undirected self loop is one edge, and any other undirected
		// edge is two.
		expected += a == b ? 1 : 2;
	});
	d.forEachEdge([&](const Graph::EdgeInfo& e, unsigned long a, unsigned long b) {
		EXPECT_EQ(out->edge(newId(a, 801), newId(b, 801)), e);
		++expected;
	});
	EXPECT_EQ(out->numEdges(), expected);
}

TEST(CombineGraphs, FeaturesMustMatchByNameAndOrder)
{
	auto withEdgeFeatures = [](std::vector<Graph::FeatureDescriptor> descriptors) {
		Graph g = makeGraph(Graph::Type::Undirected, {1});
		g.clearFeatureDescriptors();
		g.addEdgeFeatureDescriptors(std::move(descriptors));
		return g;
	};
	Graph a = withEdgeFeatures({{"diameter", 0.0}, {"length", 0.0}});
	Graph swapped = withEdgeFeatures({{"length", 0.0}, {"diameter", 0.0}});
	Graph shorter = withEdgeFeatures({{"diameter", 0.0}});
	Graph otherDefaults = withEdgeFeatures({{"diameter", 5.0}, {"length", 9.0}});
	Graph withNodeFeature = withEdgeFeatures({{"diameter", 0.0}, {"length", 0.0}});
	withNodeFeature.addNodeFeatureDescriptors({{"degree", 0.0}});

	// A swapped order, a shorter list and an extra node feature are each refused with InvalidInput
	// and an error log.
	for (Graph* other : {&swapped, &shorter, &withNodeFeature})
	{
		Log::Capture log;
		EXPECT_FALSE(combine({&a, other}, Algorithm::InvalidInput));
		EXPECT_TRUE(log.contains(Log::Error, "Cannot combine graphs due to incompatible features"));
	}

	// Inputs whose descriptors differ only in their default values are combined, and the result
	// keeps the first input's descriptors.
	auto out = combine({&a, &otherDefaults});
	ASSERT_TRUE(out);
	EXPECT_EQ(out->edgeFeatureDescriptors(), a.edgeFeatureDescriptors()) << "the first input's defaults";
}

TEST(CombineGraphs, InputErrorsKeepAnEarlierResult)
{
	Graph a = makeGraph(Graph::Type::Undirected, {1, 2});
	Graph b = makeGraph(Graph::Type::Undirected, {1});
	Graph flat = makeGraph(Graph::Type::Undirected, {1}, Graph::Dimension::TwoD);

	{
		Log::Capture log;
		// An empty list counts as incomplete rather than invalid, and it logs nothing.
		combine({}, Algorithm::IncompleteInput);
		EXPECT_TRUE(log.messages().empty());
	}
	{
		Log::Capture log;
		combine({&a, nullptr}, Algorithm::InvalidInput);
		EXPECT_TRUE(log.contains(Log::Error, "Invalid input. Graphs must be non-empty."));
	}
	{
		Log::Capture log;
		combine({&a, &flat}, Algorithm::InvalidInput);
		EXPECT_TRUE(log.contains(Log::Error, "Cannot combine graphs of different dimensions"));
	}

	std::vector<Graph*> inputs{&a, &b};
	CombineGraphsAlgorithm algorithm(inputs);
	algorithm.compute();
	const Graph* first = algorithm.combined();
	ASSERT_TRUE(first);
	// a's two nodes plus b's one node give 3.
	EXPECT_EQ(first->numNodes(), 3);
	// Making b two-dimensional after the first run forces the second run to fail on the dimension
	// check.
	b.setDimension(Graph::Dimension::TwoD);
	algorithm.compute();
	EXPECT_EQ(algorithm.status(), Algorithm::InvalidInput);
	// The failed run leaves the earlier combined graph in place, at the same address.
	EXPECT_EQ(algorithm.combined(), first);
}

TEST(CombineGraphs, CreateCompatibleNeedsTwoGraphs)
{
	Graph a = makeGraph(Graph::Type::Undirected, {1});
	Graph b = makeGraph(Graph::Type::Undirected, {1});
	EXPECT_FALSE(CombineGraphsAlgorithm::createCompatible({&a}, nullptr));
	EXPECT_FALSE(CombineGraphsAlgorithm::createCompatible({&a, nullptr}, nullptr));
	// Null entries are skipped, and at least two non-null graphs are needed for the inputs to be
	// accepted.
	EXPECT_TRUE(CombineGraphsAlgorithm::createCompatible({&a, nullptr, &b}, nullptr));
	Algorithm* created = nullptr;
	ASSERT_TRUE(CombineGraphsAlgorithm::createCompatible({&b, &a}, &created));
	created->compute();
	EXPECT_EQ(created->status(), Algorithm::Success);
	// The caller owns the algorithm that createCompatible hands back.
	delete created;
}
