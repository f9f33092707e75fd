// GraphTest.cpp - the graph's node store: ids, nodes, edges and markers, degrees, bounds, copies.
#include "graph/Graph.h"
#include "tests/support/GraphBuilders.h"
#include "tests/support/GraphInvariants.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

using namespace Tervanix;

namespace
{
	using Type = Graph::Type;
	using DegreeType = Graph::DegreeType;
	using NodeInfo = Graph::NodeInfo;
	using EdgeInfo = Graph::EdgeInfo;

	// Builds a node at the given position with no feature values, leaving any padding to the
	// graph.
	NodeInfo at(double x, double y = 0.0, double z = 0.0)
	{
		return NodeInfo(Eigen::Vector3d(x, y, z), {});
	}

	// Builds an edge whose only value is for the graph's default "diameter" feature.
	EdgeInfo withDiameter(double d)
	{
		return EdgeInfo{{d}, {}};
	}

	/// Runs the call, expecting the store's own missing-element error.
	template <typename F>
	void expectMapAt(F&& call)
	{
		// Compares what() with the exact text map::at. The check passes only when the error is
		// that look-up failure, not another out_of_range with its own message, and it fails
		// outright when nothing is thrown.
		try
		{
			call();
			ADD_FAILURE() << "no exception";
		}
		catch (const std::out_of_range& e)
		{
			EXPECT_STREQ(e.what(), "map::at");
		}
	}
}

TEST(Graph, EnumerationsAreFixed32BitValues)
{
	// Pins the underlying type and the numeric value of each enumerator, so that reordering an
	// enumeration or changing its width fails here.
	static_assert(std::is_same_v<std::underlying_type_t<Graph::Type>, std::uint32_t>);
	static_assert(std::is_same_v<std::underlying_type_t<Graph::Dimension>, std::uint32_t>);
	static_assert(std::is_same_v<std::underlying_type_t<Graph::DegreeType>, std::uint32_t>);
	static_assert(std::is_same_v<std::underlying_type_t<Graph::TraversalStrategy>, std::uint32_t>);
	EXPECT_EQ(static_cast<int>(Graph::Type::Directed), 0);
	EXPECT_EQ(static_cast<int>(Graph::Type::Undirected), 1);
	EXPECT_EQ(static_cast<int>(Graph::Dimension::TwoD), 0);
	EXPECT_EQ(static_cast<int>(Graph::Dimension::ThreeD), 1);
	EXPECT_EQ(static_cast<int>(DegreeType::Total), 0);
	EXPECT_EQ(static_cast<int>(DegreeType::In), 1);
	EXPECT_EQ(static_cast<int>(DegreeType::Out), 2);
	EXPECT_EQ(static_cast<int>(Graph::TraversalStrategy::BreadthFirst), 0);
	EXPECT_EQ(static_cast<int>(Graph::TraversalStrategy::DepthFirst), 1);
	// Tests elsewhere use ids such as 1ul << 40, which need a 64-bit unsigned long.
	static_assert(sizeof(unsigned long) == 8, "node ids are 64-bit");
}

TEST(Graph, NewGraphIsEmptyWithTheDiameterFeature)
{
	for (Type type : {Type::Directed, Type::Undirected})
	{
		// Checks the defaults of a new graph: no node features, one edge feature "diameter" with
		// default 0, an identity world matrix and an empty, invalid bounding box.
		const Graph g(type, Graph::Dimension::TwoD);
		EXPECT_EQ(g.type(), type);
		EXPECT_EQ(g.dimension(), Graph::Dimension::TwoD);
		EXPECT_EQ(g.numNodes(), 0);
		EXPECT_EQ(g.numEdges(), 0);
		EXPECT_EQ(g.maxNodeId(), 0u);
		EXPECT_TRUE(g.nodeFeatureDescriptors().empty());
		ASSERT_EQ(g.edgeFeatureDescriptors().size(), 1u);
		EXPECT_EQ(g.edgeFeatureDescriptors()[0], (Graph::FeatureDescriptor{"diameter", 0.0}));
		EXPECT_EQ(g.name(), "Graph");
		EXPECT_EQ(g.describe(), "");
		EXPECT_EQ(g.kind(), 0);
		EXPECT_EQ(g.modality(), 0);
		EXPECT_EQ(g.matrixConvention(), 1);
		EXPECT_EQ(g.matrixToWorld(), Eigen::Matrix4d::Identity());
		EXPECT_EQ(g.bounds(), Geometry::AlignedBox());
		EXPECT_FALSE(g.bounds().isValid());
	}
}

TEST(Graph, MatrixIsGraphToWorld)
{
	Graph g(Type::Undirected, Graph::Dimension::ThreeD);
	Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
	m(0, 3) = 5.0;
	// setMatrix and matrixToWorld read and write the same graph-to-world matrix.
	g.setMatrix(m);
	EXPECT_EQ(g.matrixToWorld(), m);
	EXPECT_EQ(g.matrix(), m);
}

TEST(Graph, AddNodeHandsOutIdsAboveTheHighestEver)
{
	Graph g(Type::Undirected, Graph::Dimension::ThreeD);
	// addNode hands out maxNodeId + 1. After node 3 is removed the maximum stays 3, so the next id
	// is 4 and the removed id is not reused.
	EXPECT_EQ(g.addNode(at(0)), 1u);
	EXPECT_EQ(g.addNode(at(1)), 2u);
	EXPECT_EQ(g.addNode(at(2)), 3u);
	g.removeNode(3);
	EXPECT_EQ(g.maxNodeId(), 3u);
	EXPECT_EQ(g.addNode(at(3)), 4u);
	expectGraphInvariants(g);

	Graph h(Type::Undirected, Graph::Dimension::ThreeD);
	// addOrReplaceNode returns true for a new id and raises maxNodeId to that id, so the next id
	// after 7 is 8 and the next after 100 is 101.
	EXPECT_TRUE(h.addOrReplaceNode(7, at(7)));
	EXPECT_EQ(h.addNode(at(8)), 8u);
	EXPECT_TRUE(h.addOrReplaceNode(100, at(100)));
	EXPECT_EQ(h.addNode(at(101)), 101u);
	// Ids below the highest and 0 may be given explicitly; they do not lower maxNodeId.
	EXPECT_TRUE(h.addOrReplaceNode(0, at(0)));
	EXPECT_TRUE(h.addOrReplaceNode(50, at(50)));
	EXPECT_EQ(h.maxNodeId(), 101u);
	EXPECT_EQ(h.numNodes(), 6);
	expectGraphInvariants(h);
}

TEST(Graph, AddOrReplaceNodeKeepsEdgesAndFixesFeatures)
{
	Graph g = makeNumberedGraph(Type::Undirected, 2, {});
	g.addNodeFeatureDescriptors({{"a", 1.0}, {"b", 2.0}});
	EXPECT_TRUE(g.addOrReplaceNode(7, NodeInfo(Eigen::Vector3d(7, 0, 0), {9.0})));
	g.addEdge(7, 1, withDiameter(3.0));

	NodeInfo replacement(Eigen::Vector3d(1, 2, 3), {4.0, 5.0, 6.0});
	replacement.properties.setParam("color", Eigen::Vector4d(1, 0, 0, 1));
	// false means an existing node was replaced. Its three values are cut to the two descriptors,
	// and the edge 7-1 survives the replacement.
	EXPECT_FALSE(g.addOrReplaceNode(7, replacement));

	const NodeInfo& stored = g.nodes().at(7).data;
	EXPECT_EQ(stored.position, Eigen::Vector3d(1, 2, 3));
	EXPECT_EQ(stored.features, (std::vector<double>{4.0, 5.0}));	// cut to two descriptors
	EXPECT_TRUE(stored.properties.hasParam("color"));
	ASSERT_TRUE(g.edge(7, 1).has_value());
	EXPECT_EQ(g.edge(7, 1)->features, std::vector<double>{3.0});
	EXPECT_EQ(g.nodes().at(1).data.features, (std::vector<double>{1.0, 2.0}));	// padded with defaults
	expectGraphInvariants(g);
}

TEST(Graph, AddNodeRefusesToWrapAroundTheIdRange)
{
	// Node maxId makes the next addNode id wrap to 0, which is already in use; addNode throws
	// overflow_error instead of overwriting node 0.
	constexpr unsigned long maxId = std::numeric_limits<unsigned long>::max();
	Graph g(Type::Undirected, Graph::Dimension::ThreeD);
	g.addOrReplaceNode(0, at(42.0));
	g.addOrReplaceNode(maxId, at(1.0));
	g.addEdge(0, maxId, withDiameter(2.0));
	const Graph before(g);

	EXPECT_THROW(g.addNode(at(-1.0)), std::overflow_error);
	// Node 0 was not replaced by a wrapped id.
	EXPECT_TRUE(sameGraphContent(before, g));
	EXPECT_EQ(g.nodes().at(0).data.position.x(), 42.0);
	expectGraphInvariants(g);
}

TEST(Graph, UndirectedAddEdgeKeepsAnEdgeThatExists)
{
	Graph g = makeNumberedGraph(Type::Undirected, 2, {});
	// In an undirected graph the reverse add finds the edge already present and keeps its value
	// 1.0 instead of taking 2.0.
	g.addEdge(1, 2, withDiameter(1.0));
	g.addEdge(2, 1, withDiameter(2.0));
	ASSERT_TRUE(g.edge(1, 2).has_value());
	ASSERT_TRUE(g.edge(2, 1).has_value());
	EXPECT_EQ(g.edge(1, 2)->features, std::vector<double>{1.0});
	EXPECT_EQ(g.edge(2, 1)->features, std::vector<double>{1.0});
	EXPECT_EQ(g.numEdges(), 1);
	for (DegreeType t : {DegreeType::Total, DegreeType::In, DegreeType::Out})
		EXPECT_EQ(g.degree(1, t), 1);
	expectGraphInvariants(g);
}

TEST(Graph, DirectedAddEdgeLeavesAMarkerAndOverwrites)
{
	Graph g = makeNumberedGraph(Type::Directed, 2, {});
	// A directed edge 1 to 2 also leaves an entry at node 2 for node 1 that carries no edge (a
	// marker). It counts toward 2's In degree but gives no edge(2, 1).
	g.addEdge(1, 2, withDiameter(1.0));
	ASSERT_TRUE(g.edge(1, 2).has_value());
	EXPECT_FALSE(g.edge(2, 1).has_value());
	EXPECT_EQ(g.neighborhood(2).count(1), 1u);	// the marker is an entry
	EXPECT_EQ(g.degree(2, DegreeType::In), 1);
	EXPECT_EQ(g.degree(2, DegreeType::Out), 0);
	EXPECT_EQ(g.degree(1, DegreeType::Out), 1);
	expectGraphInvariants(g);

	// Unlike the undirected case, adding an existing directed edge again overwrites its value.
	g.addEdge(1, 2, withDiameter(5.0));
	EXPECT_EQ(g.edge(1, 2)->features, std::vector<double>{5.0});
	EXPECT_EQ(g.numEdges(), 1);

	// The reverse edge turns the marker into an edge of its own.
	g.addEdge(2, 1, withDiameter(6.0));
	EXPECT_EQ(g.edge(2, 1)->features, std::vector<double>{6.0});
	EXPECT_EQ(g.edge(1, 2)->features, std::vector<double>{5.0});
	EXPECT_EQ(g.numEdges(), 2);
	expectGraphInvariants(g);
}

TEST(Graph, AddEdgeFixesTheFeatureCount)
{
	Graph g = makeNumberedGraph(Type::Undirected, 2, {});
	// Three values are cut to the one edge descriptor. After "length" is added, an empty edge is
	// padded with the defaults 0.0 and 7.5.
	g.addEdge(1, 2, EdgeInfo{{1.0, 2.0, 3.0}, {}});
	EXPECT_EQ(g.edge(1, 2)->features, std::vector<double>{1.0});

	g.addEdgeFeatureDescriptors({{"length", 7.5}});
	g.addEdge(1, 1, EdgeInfo{});
	EXPECT_EQ(g.edge(1, 1)->features, (std::vector<double>{0.0, 7.5}));
	expectGraphInvariants(g);
}

TEST(Graph, AddEdgeWithAMissingEndChangesNothing)
{
	struct Case
	{
		const char* name;
		Type type;
		unsigned long a;
		unsigned long b;
	};
	const Case cases[] = {
		{"directed, first missing", Type::Directed, 99, 1},
		{"directed, second missing", Type::Directed, 1, 99},
		{"directed, both missing", Type::Directed, 98, 99},
		{"undirected, first missing", Type::Undirected, 99, 1},
		{"undirected, second missing", Type::Undirected, 1, 99},
		{"undirected, self loop on a missing node", Type::Undirected, 99, 99},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		Graph g = makeNumberedGraph(c.type, 3, {{1, 2}, {2, 3}});
		const Graph before(g);
		// Each case must throw before touching anything: the graph still matches its copy
		// afterwards, even for a self loop on an absent node.
		expectMapAt([&] { g.addEdge(c.a, c.b, withDiameter(9.0)); });
		EXPECT_TRUE(sameGraphContent(before, g));
		expectGraphInvariants(g);
	}
}

TEST(Graph, DirectedRemoveEdgeKeepsTheReverseEdge)
{
	Graph g = makeNumberedGraph(Type::Directed, 2, {{1, 2}, {2, 1}});
	// Removing 1 to 2 while 2 to 1 exists leaves node 1's entry in place as the marker of 2 to 1;
	// only the edge value goes.
	g.removeEdge(1, 2);
	EXPECT_FALSE(g.edge(1, 2).has_value());
	EXPECT_EQ(g.neighborhood(1).count(2), 1u);	// now the marker of 2->1
	ASSERT_TRUE(g.edge(2, 1).has_value());
	EXPECT_EQ(g.numEdges(), 1);
	expectGraphInvariants(g);

	const Graph before(g);
	// A second removal finds only a marker, so nothing changes.
	g.removeEdge(1, 2);
	EXPECT_TRUE(sameGraphContent(before, g));

	// With both directions gone, neither node has any entry left.
	g.removeEdge(2, 1);
	EXPECT_TRUE(g.neighborhood(1).empty());
	EXPECT_TRUE(g.neighborhood(2).empty());
	expectGraphInvariants(g);
}

TEST(Graph, RemoveEdgeRemovesBothSides)
{
	for (Type type : {Type::Directed, Type::Undirected})
	{
		SCOPED_TRACE(static_cast<int>(type));
		// After 1-2 and the loop 2-2 are removed, only 2-3 remains, for either graph type.
		Graph g = makeNumberedGraph(type, 3, {{1, 2}, {2, 3}, {2, 2}});
		g.removeEdge(1, 2);
		EXPECT_TRUE(g.neighborhood(1).empty());
		EXPECT_EQ(g.neighborhood(2).count(1), 0u);
		g.removeEdge(2, 2);
		EXPECT_EQ(g.neighborhood(2).count(2), 0u);
		EXPECT_EQ(g.numEdges(), 1);
		expectGraphInvariants(g);
	}
}

TEST(Graph, RemovingWhatIsNotThereChangesNothing)
{
	for (Type type : {Type::Directed, Type::Undirected})
	{
		SCOPED_TRACE(static_cast<int>(type));
		Graph g = makeNumberedGraph(type, 3, {{1, 2}});
		const Graph before(g);
		// Each removal here targets a missing entry or a missing node, and none of them throws.
		g.removeEdge(1, 3);	  // no entry
		g.removeEdge(1, 99);  // no node
		g.removeEdge(99, 1);
		g.removeNode(99);
		if (type == Type::Directed)
			g.removeEdge(2, 1);	 // a marker, not an edge
		EXPECT_TRUE(sameGraphContent(before, g));
		expectGraphInvariants(g);
	}
}

TEST(Graph, RemoveNodeTakesEveryEdgeAlong)
{
	for (Type type : {Type::Directed, Type::Undirected})
	{
		SCOPED_TRACE(static_cast<int>(type));
		// Removing node 1 drops 1-2, 2-1, 3-1 and the loop 1-1 from every neighbour. Only 2-4
		// remains, and maxNodeId stays 4.
		Graph g = makeNumberedGraph(type, 4, {{1, 2}, {2, 1}, {3, 1}, {1, 1}, {2, 4}});
		g.removeNode(1);
		EXPECT_EQ(g.numNodes(), 3);
		for (const auto& [id, node] : g.nodes())
			EXPECT_EQ(node.adjacency.count(1), 0u) << "node " << id;
		EXPECT_EQ(g.numEdges(), 1);
		EXPECT_EQ(g.maxNodeId(), 4u);
		expectGraphInvariants(g);
	}
}

TEST(Graph, EdgeOfAbsentEntriesIsOneSharedEmptyOptional)
{
	const Graph g = makeNumberedGraph(Type::Undirected, 2, {});
	// Both kinds of miss, an absent node and an absent entry, return a reference to the same empty
	// optional object, not a fresh one per call.
	const auto& missingNode = g.edge(99, 1);
	const auto& missingEntry = g.edge(1, 2);
	EXPECT_FALSE(missingNode.has_value());
	EXPECT_EQ(&missingNode, &missingEntry);
}

TEST(Graph, QueriesOfAnAbsentNodeThrow)
{
	const Graph g = makeNumberedGraph(Type::Undirected, 2, {{1, 2}});
	// Unlike edge(), these queries on an absent node throw the look-up error.
	expectMapAt([&] { g.neighborhood(99); });
	expectMapAt([&] { g.degree(99, DegreeType::Total); });
	expectMapAt([&] { g.entryCount(99); });
	expectMapAt([&] { g.nodeInfo(99); });
}

TEST(Graph, DegreesAndEntryCountsAtTheNode)
{
	// Directed: 1->2, 2->1, 1->3, 3->3, 4->1. Undirected: the same pairs, {1,2} once.
	const std::vector<std::pair<unsigned long, unsigned long>> edges = {{1, 2}, {2, 1}, {1, 3}, {3, 3}, {4, 1}};
	struct Case
	{
		Type type;
		unsigned long id;
		int total;
		int in;
		int out;
		std::size_t entries;
	};
	const Case cases[] = {
		{Type::Directed, 1, 4, 2, 2, 3},  // 2->1 hides behind the engaged entry 1->2; 4->1 is a marker
		{Type::Directed, 2, 2, 1, 1, 1},  // only a->b and b->a: not a leaf
		{Type::Directed, 3, 3, 2, 1, 2},  // incoming 1->3 (a marker) and the self loop
		{Type::Directed, 4, 1, 0, 1, 1},
		{Type::Undirected, 1, 3, 3, 3, 3},
		{Type::Undirected, 2, 1, 1, 1, 1},
		{Type::Undirected, 3, 3, 3, 3, 2},  // a self loop counts twice as a degree, once as an entry
		{Type::Undirected, 4, 1, 1, 1, 1},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(::testing::Message() << "type " << static_cast<int>(c.type) << ", node " << c.id);
		const Graph g = makeNumberedGraph(c.type, 4, edges);
		EXPECT_EQ(g.degree(c.id, DegreeType::Total), c.total);
		EXPECT_EQ(g.degree(c.id, DegreeType::In), c.in);
		EXPECT_EQ(g.degree(c.id, DegreeType::Out), c.out);
		// An unknown degree type gives 0 instead of throwing. nodeInfo returns a reference to the
		// stored data itself.
		EXPECT_EQ(g.degree(c.id, static_cast<DegreeType>(7)), 0);
		EXPECT_EQ(g.entryCount(c.id), c.entries);
		EXPECT_EQ(&g.nodeInfo(c.id), &g.nodes().at(c.id).data);
	}
}

TEST(Graph, NumEdgesCountsEachEdgeAndSelfLoopOnce)
{
	struct Case
	{
		const char* name;
		Type type;
		std::vector<std::pair<unsigned long, unsigned long>> edges;
		int expected;
	};
	const Case cases[] = {
		{"undirected path with a self loop", Type::Undirected, {{1, 2}, {2, 3}, {2, 2}}, 3},
		{"undirected, edge given twice", Type::Undirected, {{1, 2}, {2, 1}}, 1},
		{"directed pair", Type::Directed, {{1, 2}, {2, 1}}, 2},
		{"directed self loop", Type::Directed, {{3, 3}, {1, 3}}, 2},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		const Graph g = makeNumberedGraph(c.type, 3, c.edges);
		// numEdges and the number of forEachEdge visits must agree; a self loop counts once in
		// both.
		EXPECT_EQ(g.numEdges(), c.expected);
		int visited = 0;
		g.forEachEdge([&](const EdgeInfo&, unsigned long, unsigned long) { ++visited; });
		EXPECT_EQ(visited, c.expected);
		expectGraphInvariants(g);
	}
}

TEST(Graph, BoundsAreTheWorldBoxOfAllNodes)
{
	Graph g(Type::Undirected, Graph::Dimension::ThreeD);
	g.addNode(at(0, 0, 0));
	g.addNode(at(1, 2, 3));
	// Bounds are the box around the node positions after the world matrix is applied; the identity
	// leaves the box at (0, 0, 0) to (1, 2, 3).
	EXPECT_EQ(g.bounds(), Geometry::AlignedBox(Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(1, 2, 3)));

	Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
	m(0, 3) = 10.0;
	g.setMatrixToWorld(m);
	EXPECT_EQ(g.bounds(), Geometry::AlignedBox(Eigen::Vector3d(10, 0, 0), Eigen::Vector3d(11, 2, 3)));

	// A scaling mirrors x: min and max swap sides.
	m(0, 0) = -2.0;
	// With x' = -2x + 10, x = 0 maps to 10 and x = 1 maps to 8, so the box's x range is [8, 10].
	g.setMatrixToWorld(m);
	EXPECT_EQ(g.bounds(), Geometry::AlignedBox(Eigen::Vector3d(8, 0, 0), Eigen::Vector3d(10, 2, 3)));

	// Nodes at NaN or infinity stay out of the box, whichever comes first.
	Graph nonFinite(Type::Undirected, Graph::Dimension::ThreeD);
	nonFinite.addNode(at(0, std::numeric_limits<double>::infinity(), 0));
	nonFinite.addNode(at(1, 2, 3));
	nonFinite.addNode(at(std::numeric_limits<double>::quiet_NaN(), 0, 0));
	nonFinite.addNode(at(-1, 0, 1));
	// Only (1, 2, 3) and (-1, 0, 1) are finite, so the box spans those two points.
	EXPECT_EQ(nonFinite.bounds(), Geometry::AlignedBox(Eigen::Vector3d(-1, 0, 1), Eigen::Vector3d(1, 2, 3)));
	Graph onlyNaN(Type::Undirected, Graph::Dimension::ThreeD);
	onlyNaN.addNode(at(std::numeric_limits<double>::quiet_NaN(), 0, 0));
	// A graph whose only node is non-finite keeps an invalid box.
	EXPECT_FALSE(onlyNaN.bounds().isValid());
}

TEST(Graph, FixInfoCutsOrPadsWithDefaults)
{
	Graph g(Type::Undirected, Graph::Dimension::ThreeD);
	g.addNodeFeatureDescriptors({{"a", 1.0}, {"b", 2.0}, {"c", 3.0}});
	g.addEdgeFeatureDescriptors({{"length", 5.0}});
	struct Case
	{
		std::vector<double> given;
		std::vector<double> node;
		std::vector<double> edge;
	};
	// Node descriptors have defaults 1, 2 and 3; edge descriptors are diameter (0) and length (5).
	// Missing values take these defaults and extra values are dropped.
	const Case cases[] = {
		{{}, {1.0, 2.0, 3.0}, {0.0, 5.0}},
		{{9.0}, {9.0, 2.0, 3.0}, {9.0, 5.0}},
		{{9.0, 8.0}, {9.0, 8.0, 3.0}, {9.0, 8.0}},
		{{9.0, 8.0, 7.0, 6.0}, {9.0, 8.0, 7.0}, {9.0, 8.0}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(::testing::Message() << c.given.size() << " values");
		NodeInfo node(Eigen::Vector3d::Zero(), c.given);
		g.fixNodeInfo(node);
		EXPECT_EQ(node.features, c.node);
		EdgeInfo edge{c.given, {}};
		g.fixEdgeInfo(edge);
		EXPECT_EQ(edge.features, c.edge);
	}
}

TEST(Graph, CopiesShareNothingWithTheSource)
{
	Graph g = makeNumberedGraph(Type::Directed, 3, {{1, 2}, {3, 3}});
	g.addNodeFeatureDescriptors({{"n", 4.0}});
	g.removeNode(3);
	g.setName("vessels");
	Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
	m(1, 3) = 2.0;
	g.setMatrixToWorld(m);

	// Node 3 was removed, but the copy keeps maxNodeId 3, so its next id is 4.
	Graph copy(g);
	EXPECT_TRUE(sameGraphContent(g, copy));
	EXPECT_EQ(copy.name(), "vessels");
	EXPECT_EQ(copy.matrixToWorld(), m);
	EXPECT_FALSE(copy.edge(2, 1).has_value());
	EXPECT_EQ(copy.neighborhood(2).count(1), 1u);	// markers are copied too
	EXPECT_EQ(copy.addNode(at(0)), 4u);

	// Edits to the copy must leave the source's edge value 0.0 and node position untouched.
	copy.editEdge(1, 2, [](EdgeInfo& e) { e.features[0] = 11.0; });
	copy.editNode(1, [](NodeInfo& n) { n.position.x() = -1.0; });
	EXPECT_EQ(g.edge(1, 2)->features, std::vector<double>{0.0});
	EXPECT_EQ(g.nodes().at(1).data.position.x(), 1.0);
	EXPECT_EQ(g.numNodes(), 2);
	expectGraphInvariants(copy);

	Graph assigned(Type::Undirected, Graph::Dimension::TwoD);
	assigned.addNode(at(5));
	// Assignment replaces the earlier contents, including the node added at 5, with the source's
	// nodes, name and matrix.
	assigned = g;
	EXPECT_TRUE(sameGraphContent(g, assigned));
	EXPECT_EQ(assigned.name(), "vessels");
	EXPECT_EQ(assigned.matrixToWorld(), m);
	expectGraphInvariants(assigned);
}

TEST(Graph, StorageReaderSettersKeepIdsUnique)
{
	Graph g = makeNumberedGraph(Type::Undirected, 3, {{1, 2}});
	g.setType(Type::Directed);
	g.setDimension(Graph::Dimension::TwoD);
	EXPECT_EQ(g.type(), Type::Directed);
	EXPECT_EQ(g.dimension(), Graph::Dimension::TwoD);

	// setMaxNodeId raises the counter, so the next addNode returns 11.
	g.setMaxNodeId(10);
	EXPECT_EQ(g.maxNodeId(), 10u);
	EXPECT_EQ(g.addNode(at(11)), 11u);
	// Below a present id would let addNode replace that node.
	g.setMaxNodeId(2);
	EXPECT_EQ(g.maxNodeId(), 11u);
	EXPECT_EQ(g.addNode(at(12)), 12u);
	EXPECT_EQ(g.numNodes(), 5);
	// The undirected edge's two engaged entries are the directed edges 1->2 and 2->1.
	expectGraphInvariants(g);

	Graph empty(Type::Undirected, Graph::Dimension::ThreeD);
	empty.setMaxNodeId(100);
	// On an empty graph the counter can be set freely, so the next id is 101.
	EXPECT_EQ(empty.addNode(at(0)), 101u);
	expectGraphInvariants(empty);
}

TEST(GraphInducedSubgraph, EqualsAddingTheNodesAndTheirEdgesInTurn)
{
	for (Graph::Type type : {Graph::Type::Directed, Graph::Type::Undirected})
	{
		SCOPED_TRACE(type == Graph::Type::Directed ? "directed" : "undirected");
		Graph g(type, Graph::Dimension::TwoD);
		g.addNodeFeatureDescriptors({{"w", 2.0}});
		for (int i = 1; i <= 5; ++i)
			g.addNode(Graph::NodeInfo(Eigen::Vector3d(i, 0, 0), {10.0 * i}));
		for (auto [a, b] : std::vector<std::pair<unsigned long, unsigned long>>{{1, 2}, {2, 1}, {3, 2}, {2, 2}, {4, 1}, {5, 3}})
			g.addEdge(a, b, Graph::EdgeInfo{{static_cast<double>(10 * a + b)}, {}});

		std::size_t leftOut = 0;
		// The kept ids must be listed in ascending order, and they are renumbered from 1 in that
		// order: 2, 3 and 5 become 1, 2 and 3. The name resets to "Graph".
		const auto sub = g.inducedSubgraph({2, 3, 5}, &leftOut);
		Graph expected(type, Graph::Dimension::TwoD);
		expected.addNodeFeatureDescriptors({{"w", 2.0}});
		for (unsigned long id : {2, 3, 5})
			expected.addNode(g.nodes().at(id).data);
		const std::map<unsigned long, unsigned long> renumbered = {{2, 1}, {3, 2}, {5, 3}};
		// The expectation adds only the edges whose two ends are both kept, under their new ids.
		g.forEachEdge([&](const Graph::EdgeInfo& e, unsigned long a, unsigned long b) {
			if (renumbered.count(a) && renumbered.count(b))
				expected.addEdge(renumbered.at(a), renumbered.at(b), e);
		});
		EXPECT_TRUE(sameGraphContent(expected, *sub));
		expectGraphInvariants(*sub);
		// Only node 2's entry for node 1 points outside the kept set, for either graph type.
		EXPECT_EQ(leftOut, 1u);	// 2's entry for 1
		EXPECT_EQ(sub->name(), "Graph");
		// An unsorted id list throws invalid_argument, and an unknown id throws out_of_range.
		EXPECT_THROW(g.inducedSubgraph({3, 2}), std::invalid_argument);
		EXPECT_THROW(g.inducedSubgraph({2, 9}), std::out_of_range);
	}
}

TEST(GraphAppendRenumbered, EqualsAddingTheNodesAndTheirEdgesInTurn)
{
	// Directed into directed keeps the one-way edges; undirected into either comes in both directions.
	const std::vector<std::pair<unsigned long, unsigned long>> edges{{1, 4}, {4, 1}, {7, 4}, {4, 4}, {9, 1}};
	for (auto [targetType, sourceType] : {std::pair{Graph::Type::Directed, Graph::Type::Directed}, {Graph::Type::Directed, Graph::Type::Undirected},
			 {Graph::Type::Undirected, Graph::Type::Undirected}})
	{
		SCOPED_TRACE(std::to_string(static_cast<int>(targetType)) + " <- " + std::to_string(static_cast<int>(sourceType)));
		Graph source(sourceType, Graph::Dimension::ThreeD);
		for (unsigned long id : {1, 4, 7, 9})
			source.addOrReplaceNode(id, Graph::NodeInfo(Eigen::Vector3d(static_cast<double>(id), 0, 0), {}));
		for (auto [a, b] : edges)
			source.addEdge(a, b, Graph::EdgeInfo{{static_cast<double>(10 * a + b)}, {}});

		Graph target(targetType, Graph::Dimension::ThreeD);
		target.addNode(Graph::NodeInfo(Eigen::Vector3d(-1, 0, 0), {}));
		// The counter is set to 5, so the source's ids 1, 4, 7 and 9 are renumbered in ascending
		// order from 6. The callback edits each appended node, here setting y to 2.
		target.setMaxNodeId(5);
		Graph expected(target);
		target.appendRenumbered(source, [](Graph::NodeInfo& n) { n.position.y() = 2.0; });

		// 1, 4, 7, 9 become 6, 7, 8, 9.
		const std::map<unsigned long, unsigned long> renumbered = {{1, 6}, {4, 7}, {7, 8}, {9, 9}};
		source.forEachNode([&](unsigned long, const Graph::NodeInfo& n) { expected.addNode(Graph::NodeInfo(Eigen::Vector3d(n.position.x(), 2, 0), {})); });
		// Only an undirected source appended to a directed target is expected to gain both
		// directions of each edge.
		const bool addsBothWays = targetType == Graph::Type::Directed && sourceType == Graph::Type::Undirected;
		source.forEachEdge([&](const Graph::EdgeInfo& e, unsigned long a, unsigned long b) {
			expected.addEdge(renumbered.at(a), renumbered.at(b), e);
			if (addsBothWays)
				expected.addEdge(renumbered.at(b), renumbered.at(a), e);
		});
		EXPECT_TRUE(sameGraphContent(expected, target));
		expectGraphInvariants(target);
		// Appending moves the counter to the highest new id, so the next addNode returns 10.
		EXPECT_EQ(target.maxNodeId(), 9u);
		EXPECT_EQ(target.addNode(Graph::NodeInfo()), 10u);
	}
}

TEST(GraphAppendRenumbered, RefusalsAndSparseIdsLeaveAConsistentGraph)
{
	Graph undirected(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	undirected.addNode(Graph::NodeInfo());
	Graph directed(Graph::Type::Directed, Graph::Dimension::ThreeD);
	directed.addNode(Graph::NodeInfo());
	Graph moreFeatures(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	moreFeatures.addNodeFeatureDescriptors({{"r", 1.0}});
	const auto nothing = [](Graph::NodeInfo&) {};
	const Graph before(undirected);
	// Appending a graph to itself, a graph of another type or a graph with a different node
	// feature count each throws invalid_argument, and the target stays unchanged.
	EXPECT_THROW(undirected.appendRenumbered(undirected, nothing), std::invalid_argument);
	EXPECT_THROW(undirected.appendRenumbered(directed, nothing), std::invalid_argument);
	EXPECT_THROW(undirected.appendRenumbered(moreFeatures, nothing), std::invalid_argument);
	EXPECT_TRUE(sameGraphContent(before, undirected));

	// Appended far above the present ids: the graph looks its nodes up without the id table.
	Graph sparse(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	sparse.addNode(Graph::NodeInfo());
	sparse.setMaxNodeId(1'000'000);
	Graph pair(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	pair.addNode(Graph::NodeInfo());
	pair.addNode(Graph::NodeInfo());
	pair.addEdge(1, 2, Graph::EdgeInfo{{4.0}, {}});
	// With the counter at 1,000,000, the pair's nodes 1 and 2 become 1,000,001 and 1,000,002, and
	// their edge keeps the value 4.0.
	sparse.appendRenumbered(pair, nothing);
	EXPECT_EQ(sparse.edge(1'000'001, 1'000'002), (Graph::EdgeInfo{{4.0}, {}}));
	// An edge from the old node 1 to a new node works across that gap in ids.
	sparse.addEdge(1, 1'000'002, Graph::EdgeInfo{{5.0}, {}});
	EXPECT_EQ(sparse.numEdges(), 2);
	expectGraphInvariants(sparse);
}
