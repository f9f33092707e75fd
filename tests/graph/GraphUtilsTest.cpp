// GraphUtilsTest.cpp - leaves, the node of highest score, chain walks over rings, self loops and
// junctions, the cycle test (also on a chain of a million nodes), hop distances and shortest paths;
// the notice that moved nodes leave on measured features.
#include "graph/GraphUtils.h"

#include "graph/ComputeCommonGraphFeaturesAlgorithm.h"
#include "sdk/core/Log.h"
#include "sdk/lib/SaveNotice.h"
#include "tests/graph/GraphUtilsFixtures.h"
#include "tests/support/GraphInvariants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

using namespace Tervanix;
using namespace Tervanix::UtilsFixtures;

namespace
{
	using Ids = std::vector<unsigned long>;

	// Reads the int property `name` from node `id`. It gives nullopt when the node has no such
	// property, which is how the hop runs below mark unreached or excluded nodes.
	std::optional<int> hopsOf(const Graph& g, unsigned long id, const std::string& name = "hops")
	{
		int v = 0;
		if (!g.nodes().at(id).data.properties.param(name, v))
			return std::nullopt;
		return v;
	}

	/// The chain 1 - 2 - ... - n, edge i - (i+1) holding i.
	std::unique_ptr<Graph> chain(Type type, unsigned long n)
	{
		// Nodes 1..n come from makeGraph with no edges, then n-1 edges are added so edge i-(i+1)
		// carries i as feature 0; for n of 0 or 1 the loop adds nothing.
		auto g = makeGraph(type, ids(n), {});
		for (unsigned long i = 1; i < n; ++i)
			g->addEdge(i, i + 1, EdgeInfo{{static_cast<double>(i)}, {}});
		return g;
	}
}

// In these expectations a leaf is a node met by exactly one edge end, listed in ascending id; an
// empty graph has none.
TEST(GraphUtilsPaths, LeafNodes)
{
	EXPECT_EQ(GraphUtils::findLeafNodes(*makeGraph(Type::Undirected, {1, 2, 3}, {{1, 2}, {2, 3}})), (Ids{1, 3}));
	// A node whose only entry is a self loop has degree 2.
	EXPECT_EQ(GraphUtils::findLeafNodes(*makeGraph(Type::Undirected, {1, 2, 3}, {{1, 2}, {3, 3}})), (Ids{1, 2}));
	// Node 1 starts two directed edges, so it is not a leaf, while 2 and 3 are each met by one
	// edge.
	EXPECT_EQ(GraphUtils::findLeafNodes(*makeGraph(Type::Directed, {1, 2, 3}, {{1, 2}, {1, 3}})), (Ids{2, 3}));
	EXPECT_TRUE(GraphUtils::findLeafNodes(*makeGraph(Type::Undirected, {}, {})).empty());
}

// argmaxNode accepts either a scorer of (id, node, adjacency) or a scorer of the node alone, and
// both forms are checked here.
TEST(GraphUtilsPaths, ArgmaxNode)
{
	auto g = makeGraph(Type::Undirected, {1, 2, 3}, {{1, 2}});
	const std::map<unsigned long, double> scores{{1, 5}, {2, 7}, {3, 7}};
	const auto best = GraphUtils::argmaxNode(*g, [&](unsigned long id, const NodeInfo&, const Graph::Adjacency&) { return scores.at(id); });
	EXPECT_EQ(best, 2u);	// equal scores keep the earlier node
	// Positions are (id, 0, 0), so the scores -x are -1, -2 and -3, and node 1 wins.
	EXPECT_EQ(GraphUtils::argmaxNode(*g, [](const NodeInfo& n) { return -n.position.x(); }), 1u);

	int calls = 0;
	auto empty = makeGraph(Type::Undirected, {}, {});
	// An empty graph yields an empty optional without calling the scorer, which the counter
	// staying at 0 confirms.
	EXPECT_FALSE(GraphUtils::argmaxNode(*empty, [&](const NodeInfo&) { return double(++calls); }));
	EXPECT_EQ(calls, 0);

	// A NaN score never wins against a number, wherever it stands.
	const double nan = std::numeric_limits<double>::quiet_NaN();
	const std::map<unsigned long, double> withNan{{1, nan}, {2, 3}, {3, nan}};
	EXPECT_EQ(GraphUtils::argmaxNode(*g, [&](unsigned long id, const NodeInfo&, const Graph::Adjacency&) { return withNan.at(id); }), 2u);
	// When every score is NaN a node is still chosen, the first one, 1.
	EXPECT_EQ(GraphUtils::argmaxNode(*g, [&](const NodeInfo&) { return nan; }), 1u);

	// A default-constructed std::function is invoked on a non-empty graph, so the call surfaces as
	// std::bad_function_call.
	EXPECT_THROW(GraphUtils::argmaxNode(*g, std::function<double(const NodeInfo&)>()), std::bad_function_call);
}

TEST(GraphUtilsPaths, Reductions)
{
	// Both reductions give 0 on an empty list, so the average yields 0 rather than NaN.
	EXPECT_EQ(GraphUtils::sumReduction({}), 0.0);
	EXPECT_EQ(GraphUtils::avgReduction({}), 0.0);
	// 1 + 2 + 3.5 = 6.5, and the average of 1, 2, 3 is 6 / 3 = 2.
	EXPECT_EQ(GraphUtils::sumReduction({1, 2, 3.5}), 6.5);
	EXPECT_EQ(GraphUtils::avgReduction({1, 2, 3}), 2.0);
}

TEST(GraphUtilsPaths, TraversePathLetsTheCallerChoose)
{
	auto g = makeGraph(Type::Undirected, ids(4), {{1, 2}, {1, 3}, {3, 4}});
	Ids seen;
	// The callback always takes the last candidate; 3 being recorded first shows node 1 lists 3
	// after 2.
	GraphUtils::traversePath(*g, 1, [&](std::vector<const NodeInfo*> candidates) -> const NodeInfo* {
		if (candidates.empty())
			return nullptr;
		seen.push_back(static_cast<unsigned long>(candidates.back()->position.x()));
		return candidates.back();
	});
	// Only 3 and 4 are recorded, so from 4 the already walked node 3 is not handed back as a
	// candidate.
	EXPECT_EQ(seen, (Ids{3, 4}));
	// From node 1 the empty callback must be called and throws; from the unknown node 99 the walk
	// returns before any call.
	EXPECT_THROW(GraphUtils::traversePath(*g, 1, {}), std::bad_function_call);
	EXPECT_NO_THROW(GraphUtils::traversePath(*g, 99, {}));
}

TEST(GraphUtilsPaths, ChainWalks)
{
	struct Case
	{
		const char* name;
		Type type;
		std::vector<E> edges;
		unsigned long start;
		unsigned long next;
		std::vector<double> values;
		Ids nodes;
	};
	// Tracing the first case: 1 -> 2 -> 3 -> 4 collects 10, 20, 30 and stops at node 4, which has
	// three neighbours and is still listed; a ring instead ends back at its start, which is listed
	// twice.
	const std::vector<Case> cases = {
		{"path into a junction", Type::Undirected, {{1, 2, 10}, {2, 3, 20}, {3, 4, 30}, {4, 5, 40}, {4, 6, 50}}, 1, 2, {10, 20, 30}, {1, 2, 3, 4}},
		{"from the junction outwards", Type::Undirected, {{1, 2, 10}, {2, 3, 20}, {3, 4, 30}, {4, 5, 40}, {4, 6, 50}}, 4, 3, {30, 20, 10}, {4, 3, 2, 1}},
		{"ring of chain nodes closes", Type::Undirected, {{1, 2, 1}, {2, 3, 2}, {3, 4, 3}, {4, 1, 4}}, 1, 2, {1, 2, 3, 4}, {1, 2, 3, 4, 1}},
		{"ring walked the other way", Type::Undirected, {{1, 2, 1}, {2, 3, 2}, {3, 4, 3}, {4, 1, 4}}, 1, 4, {4, 3, 2, 1}, {1, 4, 3, 2, 1}},
		{"next that is no neighbour takes the lowest", Type::Undirected, {{1, 2, 1}, {1, 3, 2}, {3, 4, 3}}, 1, 99, {1}, {1, 2}},
		{"self loop makes a junction", Type::Undirected, {{1, 2, 1}, {2, 2, 5}, {2, 3, 2}}, 1, 2, {1}, {1, 2}},
		{"lone self loop has no way out", Type::Undirected, {{1, 1, 5}}, 1, 1, {}, {1}},
		{"a junction directly joined to the start closes the segment", Type::Undirected, {{1, 2, 1}, {2, 3, 2}, {1, 3, 3}, {1, 4, 4}, {3, 5, 5}}, 1, 2, {1, 2, 3}, {1, 2, 3, 1}},
		{"directed chain against its edges", Type::Directed, {{1, 2, 1}, {2, 3, 2}}, 3, 2, {}, {3}},
		{"directed chain along its edges", Type::Directed, {{1, 2, 1}, {2, 3, 2}}, 1, 2, {1, 2}, {1, 2, 3}},
	};
	// In the junction-joined case node 3 has neighbours 1, 2 and 5; since it touches start 1, edge
	// 1-3 (value 3) is taken and 1 ends the list.
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		auto g = makeGraph(c.type, ids(6), c.edges);
		Ids nodes;
		// Feature index 0 is the value field of E, so the expected values are edge values in
		// walking order.
		EXPECT_EQ(GraphUtils::collectLinearPathFeatures(*g, c.start, c.next, 0, nodes), c.values);
		EXPECT_EQ(nodes, c.nodes);

		Ids again;
		// The aggregate form must equal the reduction of the collected values, e.g. 10 + 20 + 30 =
		// 60 in the first case, and fill the node list the same way.
		EXPECT_EQ(GraphUtils::aggregateLinearPathFeatures(*g, c.start, c.next, 0, GraphUtils::sumReduction, again), GraphUtils::sumReduction(c.values));
		EXPECT_EQ(again, c.nodes);
	}
}

TEST(GraphUtilsPaths, ChainWalkErrors)
{
	auto g = makeGraph(Type::Undirected, ids(3), {{1, 2}, {2, 3}});
	Ids nodes;
	// The edges hold a single feature, so index 3 has no entry and the lookup throws
	// std::out_of_range.
	EXPECT_THROW(GraphUtils::collectLinearPathFeatures(*g, 1, 2, 3, nodes), std::out_of_range);
	nodes.clear();
	EXPECT_THROW(GraphUtils::aggregateLinearPathFeatures(*g, 1, 2, 0, {}, nodes), std::bad_function_call);
	EXPECT_EQ(nodes, (Ids{1, 2, 3}));	// the walk ran before the reduction was called
}

// The directed expectations go by the undirected shape: opposite edges count as a cycle of two,
// and 1->2, 2->3, 1->3 is cyclic without a directed cycle, while two edges into one node are not.
TEST(GraphUtilsCycles, IsAcyclic)
{
	struct Case
	{
		const char* name;
		Type type;
		std::vector<E> edges;
		bool acyclic;
	};
	const std::vector<Case> cases = {
		{"empty", Type::Undirected, {}, true},
		{"tree", Type::Undirected, {{1, 2}, {1, 3}, {3, 4}, {3, 5}}, true},
		{"forest", Type::Undirected, {{1, 2}, {3, 4}, {4, 5}}, true},
		{"triangle", Type::Undirected, {{1, 2}, {2, 3}, {1, 3}}, false},
		{"cycle in a later component", Type::Undirected, {{1, 2}, {3, 4}, {4, 5}, {5, 3}}, false},
		{"self loop", Type::Undirected, {{1, 2}, {2, 2}}, false},
		{"directed, two edges into one node", Type::Directed, {{1, 3}, {2, 3}}, true},
		{"directed, opposite edges", Type::Directed, {{1, 2}, {2, 1}}, false},
		{"directed, triangle without a directed cycle", Type::Directed, {{1, 2}, {2, 3}, {1, 3}}, false},
		{"directed self loop", Type::Directed, {{1, 1}}, false},
		{"directed path", Type::Directed, {{3, 2}, {2, 1}, {2, 4}}, true},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		// With nodes 1..5 always present, ids named by no edge are isolated nodes and add
		// components.
		EXPECT_EQ(GraphUtils::isAcyclic(*makeGraph(c.type, ids(5), c.edges)), c.acyclic);
	}
}

// dfsCycleHelper fills visited with what it reaches and onStack with the current path; the last
// argument is the node arrived from, or nullopt at a root.
TEST(GraphUtilsCycles, DepthFirstHelper)
{
	auto g = makeGraph(Type::Undirected, ids(4), {{1, 2}, {2, 3}});
	std::unordered_set<unsigned long> visited;
	std::unordered_set<unsigned long> onStack;
	// From 2 the search reaches 1, 2 and 3 but not the isolated 4; with no cycle, onStack is empty
	// again afterwards.
	EXPECT_FALSE(GraphUtils::dfsCycleHelper(2, visited, onStack, *g, std::nullopt));
	EXPECT_EQ(visited, (std::unordered_set<unsigned long>{1, 2, 3}));
	EXPECT_TRUE(onStack.empty());

	// The way back to the parent is skipped, so the parent is not entered.
	visited.clear();
	// onStack is reused as the previous call left it empty; with parent 1 skipped, only 2 and 3
	// are entered.
	EXPECT_FALSE(GraphUtils::dfsCycleHelper(2, visited, onStack, *g, 1ul));
	EXPECT_EQ(visited, (std::unordered_set<unsigned long>{2, 3}));

	// On a cycle the search stops with the path to it still on the stack.
	auto ring = makeGraph(Type::Undirected, ids(3), {{1, 2}, {2, 3}, {3, 1}});
	visited.clear();
	// onStack is not cleared first, relying on the earlier false result having emptied it; on the
	// ring all three nodes stay on it.
	EXPECT_TRUE(GraphUtils::dfsCycleHelper(1, visited, onStack, *ring, std::nullopt));
	EXPECT_EQ(onStack, (std::unordered_set<unsigned long>{1, 2, 3}));
}

// A recursive depth-first search would need a million nested calls on this path; both isAcyclic
// and the helper must finish it.
TEST(GraphUtilsCycles, MillionNodeChainNeedsNoDeepRecursion)
{
	const unsigned long n = 1000000;
	auto g = chain(Type::Undirected, n);
	EXPECT_TRUE(GraphUtils::isAcyclic(*g));
	std::unordered_set<unsigned long> visited;
	std::unordered_set<unsigned long> onStack;
	EXPECT_FALSE(GraphUtils::dfsCycleHelper(1, visited, onStack, *g, std::nullopt));
	EXPECT_EQ(visited.size(), n);

	// Edge n-1 closes the path into a ring of a million nodes, which both checks must now find.
	g->addEdge(n, 1, EdgeInfo{});
	EXPECT_FALSE(GraphUtils::isAcyclic(*g));
	visited.clear();
	EXPECT_TRUE(GraphUtils::dfsCycleHelper(1, visited, onStack, *g, std::nullopt));
}

TEST(GraphUtilsCycles, SparseIdsAgreeWithDenseOnes)
{
	// Ids far apart take the other look-up of the cycle test; the answers must not change.
	const unsigned long far = 1ul << 40;
	// The path 1 - far - far+7 is acyclic; the next line closes it into a triangle, and the last
	// uses opposite directed edges between 3 and far.
	EXPECT_TRUE(GraphUtils::isAcyclic(*makeGraph(Type::Undirected, {1, far, far + 7}, {{1, far}, {far, far + 7}})));
	EXPECT_FALSE(GraphUtils::isAcyclic(*makeGraph(Type::Undirected, {1, far, far + 7}, {{1, far}, {far, far + 7}, {far + 7, 1}})));
	EXPECT_FALSE(GraphUtils::isAcyclic(*makeGraph(Type::Directed, {3, far}, {{3, far}, {far, 3}})));
}

// The hop runs write an int property named by the last argument; the other arguments are the
// target or source set and a set of excluded nodes.
TEST(GraphUtilsHops, DistancesToTheNearestTarget)
{
	auto g = makeGraph(Type::Undirected, ids(5), {{1, 2}, {2, 3}, {3, 4}, {4, 5}});
	// Target 1 with 3 excluded: 1 gets 0, 2 gets 1, and 3 gets nothing, so 4 and 5 behind it are
	// never reached.
	EXPECT_TRUE(GraphUtils::singleTargetShortestPaths(*g, 1, {3}, "hops"));
	EXPECT_EQ(hopsOf(*g, 1), 0);
	EXPECT_EQ(hopsOf(*g, 2), 1);
	for (unsigned long id : {3, 4, 5})
		EXPECT_FALSE(hopsOf(*g, id)) << id;

	// A second run leaves nothing of the first behind.
	EXPECT_TRUE(GraphUtils::multipleTargetShortestPaths(*g, {1, 5}, {}, "hops"));
	// From targets 1 and 5 each node gets the distance to the nearer one, 0, 1, 2, 1, 0, and the
	// earlier missing values on 3..5 are filled.
	std::vector<std::optional<int>> all;
	for (unsigned long id = 1; id <= 5; ++id)
		all.push_back(hopsOf(*g, id));
	EXPECT_EQ(all, (std::vector<std::optional<int>>{0, 1, 2, 1, 0}));

	// From source 5 along the path, node 1 is four hops away.
	GraphUtils::singleSourceShortestPaths(*g, 5, {}, "hops");
	EXPECT_EQ(hopsOf(*g, 1), 4);
	GraphUtils::multipleSourceShortestPaths(*g, {3}, {3}, "hops");	// an excluded target is still expanded
	EXPECT_EQ(hopsOf(*g, 1), 2);
	expectGraphInvariants(*g);

	// Directions are ignored: markers lead on as well.
	auto directed = makeGraph(Type::Directed, ids(3), {{2, 1}, {3, 2}});
	// With edges 2->1 and 3->2 and target 1, node 3 is reached at 2 hops.
	GraphUtils::singleTargetShortestPaths(*directed, 1, {}, "hops");
	EXPECT_EQ(hopsOf(*directed, 3), 2);

	EXPECT_THROW(GraphUtils::singleTargetShortestPaths(*g, 99, {}, "hops"), std::out_of_range);
}

TEST(GraphUtilsHops, DescentAlongTheDistances)
{
	auto g = makeGraph(Type::Undirected, ids(4), {{1, 2}, {2, 3}});
	GraphUtils::singleTargetShortestPaths(*g, 1, {}, "hops");
	// The descent starts at the given node and follows the distances down, listing each node
	// through to target 1.
	EXPECT_EQ(GraphUtils::shortestPath(*g, 3, "hops"), (Ids{3, 2, 1}));
	EXPECT_EQ(GraphUtils::shortestPath(*g, 2, "hops"), (Ids{2, 1}));
	// Starting on the target gives an empty list, not {1}.
	EXPECT_EQ(GraphUtils::shortestPath(*g, 1, "hops"), Ids{});
	EXPECT_EQ(GraphUtils::shortestPath(*g, 4, "hops"), std::nullopt);	// unreachable: no attribute
	EXPECT_THROW(GraphUtils::shortestPath(*g, 99, "hops"), std::out_of_range);

	// Extreme stored values compare without overflow.
	g->editNode(1, [](NodeInfo& n) { n.properties.setParam("hops", std::numeric_limits<int>::min()); });
	g->editNode(2, [](NodeInfo& n) { n.properties.setParam("hops", std::numeric_limits<int>::max()); });
	EXPECT_EQ(GraphUtils::shortestPath(*g, 1, "hops"), Ids{});
	EXPECT_EQ(GraphUtils::shortestPath(*g, 2, "hops"), Ids{});
}

TEST(GraphUtilsShortestPath, LeastTotalLength)
{
	auto g = makeGraph(Type::Undirected, ids(3), {{1, 2}, {2, 3}, {1, 3}});
	// Gives the index of the edge feature "length", with 0 as its default value.
	const int length = g->getOrCreateEdgeFeatureIdx("length", 0.0);
	const std::map<std::pair<unsigned long, unsigned long>, double> lengths{{{1, 2}, 1.0}, {{2, 3}, 1.0}, {{1, 3}, 3.0}};
	// Lengths 1 and 1 along 1-2-3 against 3 for the direct 1-3, so the detour is shorter at 2.
	g->editEachEdge([&](EdgeInfo& e, unsigned long a, unsigned long b) { e.features[length] = lengths.at({a, b}); });

	const auto path = GraphUtils::shortestGeometricPath(*g, 1, 3);
	ASSERT_TRUE(path);
	EXPECT_EQ(path->first, (Ids{1, 2, 3}));
	EXPECT_EQ(path->second, 2.0);

	// A NaN length makes its edge unusable, nothing worse.
	g->editEdge(1, 2, [&](EdgeInfo& e) { e.features[length] = std::numeric_limits<double>::quiet_NaN(); });
	// With 1-2 set to NaN, only the direct edge remains usable, total 3.
	const auto around = GraphUtils::shortestGeometricPath(*g, 1, 3);
	ASSERT_TRUE(around);
	EXPECT_EQ(around->first, (Ids{1, 3}));
	EXPECT_EQ(around->second, 3.0);
}

TEST(GraphUtilsShortestPath, CreatesLengthsFromPositions)
{
	// Node 1 is at (1,0,0) and node 5 at (5,0,0); after node 2 moves to (1,1,0), edge 1-2 measures
	// 1, edge 2-5 measures sqrt(16 + 1) ≈ 4.12 and edge 1-5 measures 4, so the direct 4 beats
	// 5.12.
	auto g = makeGraph(Type::Undirected, {1, 2, 5}, {{1, 2}, {2, 5}, {1, 5}});
	g->editNode(2, [](NodeInfo& n) { n.position = Eigen::Vector3d(1, 1, 0); });
	const auto path = GraphUtils::shortestGeometricPath(*g, 1, 5);
	ASSERT_TRUE(path);
	EXPECT_EQ(path->first, (Ids{1, 5}));
	EXPECT_DOUBLE_EQ(path->second, 4.0);
	// No "length" feature existed beforehand, so the search created it and stored the positional
	// distances on the edges.
	const std::optional<int> length = g->getEdgeFeatureIdx("length");
	ASSERT_TRUE(length);
	EXPECT_DOUBLE_EQ(edgeValue(*g, 2, 5, *length), std::sqrt(17.0));
	expectGraphInvariants(*g);
}

TEST(GraphUtilsShortestPath, TiesKeepTheLowerIdPath)
{
	// 1 -> 4 through 2 or through 3, both of length 2.
	auto g = makeGraph(Type::Undirected, ids(4), {{1, 3}, {1, 2}, {2, 4}, {3, 4}});
	// Unit square: 1 at (0,0), 2 at (1,0), 3 at (0,1) and 4 at (1,1). Edge 1-3 is added before
	// 1-2, yet the route through 2 is expected.
	g->editEachNode([](unsigned long id, NodeInfo& n) {
		const Eigen::Vector3d at[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
		// `at` is indexed by id - 1, which fits because the graph holds only ids 1..4.
		n.position = at[id - 1];
	});
	const auto path = GraphUtils::shortestGeometricPath(*g, 1, 4);
	ASSERT_TRUE(path);
	EXPECT_EQ(path->first, (Ids{1, 2, 4}));
}

TEST(GraphUtilsShortestPath, FailuresAndTrivialPaths)
{
	// Log::Capture collects the log messages of this test for contains and messages.
	Log::Capture capture;
	auto g = makeGraph(Type::Directed, ids(5), {{2, 1}, {2, 5}, {3, 4}});

	// Neither the trivial nor the refused request measures anything.
	const auto same = GraphUtils::shortestGeometricPath(*g, 4, 4);
	ASSERT_TRUE(same);
	EXPECT_EQ(same->first, Ids{4});
	EXPECT_EQ(same->second, 0.0);
	EXPECT_FALSE(GraphUtils::shortestGeometricPath(*g, 1, 99));
	EXPECT_TRUE(capture.contains(4, "Invalid start or end node provided to shortestGeometricPath."));
	// Neither the trivial call nor the refused call created the "length" feature.
	EXPECT_FALSE(g->getEdgeFeatureIdx("length"));

	// Against the edge direction there is no path, and that is not an error.
	capture.clear();
	// Node 1 has no out-edge, so there is no path to 2. The request is valid: nothing is logged
	// and the length feature now exists.
	EXPECT_FALSE(GraphUtils::shortestGeometricPath(*g, 1, 2));
	EXPECT_TRUE(capture.messages().empty());
	const std::optional<int> length = g->getEdgeFeatureIdx("length");
	ASSERT_TRUE(length);

	// A negative length met on the way ends the search; one never examined causes nothing.
	g->editEdge(3, 4, [&](EdgeInfo& e) { e.features[*length] = -5.0; });
	// Edge 3->4 holds -5 but cannot be reached from 2, so the path 2 -> 1 is still found without a
	// message.
	EXPECT_TRUE(GraphUtils::shortestGeometricPath(*g, 2, 1));
	EXPECT_TRUE(capture.messages().empty());
	g->editEdge(2, 5, [&](EdgeInfo& e) { e.features[*length] = -1.0; });
	// Edge 2->5 leaves the start, so the search meets -1 and fails with the logged message.
	EXPECT_FALSE(GraphUtils::shortestGeometricPath(*g, 2, 1));
	EXPECT_TRUE(capture.contains(4, "Negative edge length detected between nodes 2 and 5 ."));
	// Two descriptors, feature 0 and one "length", so the repeated searches reused the feature
	// instead of adding it again.
	EXPECT_EQ(g->edgeFeatureDescriptors().size(), 2u);
	expectGraphInvariants(*g);
}

TEST(GraphUtilsShortestPath, SparseAndGappedIds)
{
	// Ids far apart and ids with gaps take other look-ups than 1..n; the path must not change.
	const unsigned long far = 1ul << 40;
	// The first id set has gaps and the second spans about 2^40; both use the same four-node
	// layout.
	for (const Ids& nodes : {Ids{2, 5, 9, 11}, Ids{2, far, far + 3, far + 9}})
	{
		// Positions (0,0), (1,0), (0,3), (1,1) by index: the route via nodes[1] costs 1 + 1 = 2,
		// the route via nodes[2] costs 3 + sqrt(5) ≈ 5.24.
		auto g = makeGraph(Type::Undirected, nodes, {{nodes[0], nodes[1]}, {nodes[1], nodes[3]}, {nodes[0], nodes[2]}, {nodes[2], nodes[3]}});
		g->editEachNode([&](unsigned long id, NodeInfo& n) {
			const Eigen::Vector3d at[] = {{0, 0, 0}, {1, 0, 0}, {0, 3, 0}, {1, 1, 0}};
			n.position = at[std::find(nodes.begin(), nodes.end(), id) - nodes.begin()];
		});
		const auto path = GraphUtils::shortestGeometricPath(*g, nodes[0], nodes[3]);
		ASSERT_TRUE(path);
		EXPECT_EQ(path->first, (Ids{nodes[0], nodes[1], nodes[3]}));
		EXPECT_DOUBLE_EQ(path->second, 2.0);
	}
}

// notePositionsChanged writes a SaveNotice component naming the measured edge features; measuring
// them drops their names, and the component goes when none remain.
TEST(GraphUtilsNotices, MovedNodesLeaveANoticeUntilTheirFeaturesAreMeasuredAgain)
{
	Graph g(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	g.addNode(Graph::NodeInfo(Eigen::Vector3d(0, 0, 0), {}));
	g.addNode(Graph::NodeInfo(Eigen::Vector3d(3, 4, 0), {}));
	g.addEdgeFeatureDescriptors({{"length", 0.0}, {"crossSection", 0.0}});
	// Three values: one for the graph's own feature 0 and one for each added descriptor.
	g.addEdge(1, 2, Graph::EdgeInfo{{2.0, 5.0, 3.0}, {}});
	// An absent SaveNotice reads as "", so the component count below is what tells removal apart
	// from an empty text.
	const auto notice = [&]() -> std::string {
		const SaveNotice* n = g.components().get<SaveNotice>();
		return n ? n->text : "";
	};
	GraphUtils::notePositionsChanged(g);
	EXPECT_EQ(notice(), "Node positions changed after the edge features \"length\", \"diameter\" and \"crossSection\" were measured; they keep their values for the old positions. Graph.ComputeFeatures (Compute Features) measures them again.");
	ComputeCommonGraphFeaturesAlgorithm features(g, nullptr);
	// Between this run and the cross-section run, "length" leaves the notice while "crossSection"
	// stays.
	features.compute();
	ASSERT_EQ(features.status(), 0);
	// Cross-sections from old diameters are old too.
	features.m_mode.setValue(ComputeCommonGraphFeaturesAlgorithm::Mode::CrossSection);
	features.compute();
	ASSERT_EQ(features.status(), 0);
	EXPECT_EQ(notice(), "Node positions changed after the edge features \"diameter\" and \"crossSection\" were measured; they keep their values for the old positions. Graph.ComputeFeatures (Compute Features) measures them again.");
	// Marking both remaining features as measured empties the list, and the component is removed
	// rather than kept with an empty text.
	GraphUtils::noteFeaturesMeasured(g, {"diameter", "crossSection"});
	EXPECT_EQ(notice(), "");
	EXPECT_EQ(g.components().size(), 1u); // only the display options
	// A graph without measured features has nothing to note.
	Graph bare(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	// With every descriptor cleared, no measured edge feature exists, so no SaveNotice is made.
	bare.clearFeatureDescriptors();
	bare.addNode(Graph::NodeInfo(Eigen::Vector3d(0, 0, 0), {}));
	GraphUtils::notePositionsChanged(bare);
	EXPECT_EQ(bare.components().get<SaveNotice>(), nullptr);
}

// Drawn edges hold their features at the defaults: the notice says so, alone or after the moved
// nodes' sentence, until the features are measured.
TEST(GraphUtilsNotices, DrawnEdgesLeaveANoticeUntilTheirFeaturesAreMeasured)
{
	const struct
	{
		const char* name;
		bool moved;
		std::string drawn;
		std::string lengthMeasured;
	} cases[] = {
		{"drawn", false,
			"Edges were drawn with the edge features \"length\" and \"diameter\" at their defaults (0 and 0), not measured. Graph.ComputeFeatures (Compute Features) measures them.",
			"Edges were drawn with the edge feature \"diameter\" at its default (0), not measured. Graph.ComputeFeatures (Compute Features) measures it."},
		{"moved, then drawn", true,
			"Node positions changed after the edge features \"length\" and \"diameter\" were measured; they keep their values for the old positions. Edges were drawn with the edge features \"length\" and \"diameter\" at their defaults (0 and 0), not measured. Graph.ComputeFeatures (Compute Features) measures them again.",
			"Node positions changed after the edge feature \"diameter\" was measured; it keeps its value for the old positions. Edges were drawn with the edge feature \"diameter\" at its default (0), not measured. Graph.ComputeFeatures (Compute Features) measures it again."},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		Graph g(Graph::Type::Undirected, Graph::Dimension::ThreeD);
		// Edges carry feature 0 ("diameter" in the text) and "length", both defaulting to 0, hence
		// "(0 and 0)".
		g.addEdgeFeatureDescriptors({{"length", 0.0}});
		g.addNode(Graph::NodeInfo(Eigen::Vector3d(0, 0, 0), {}));
		g.addNode(Graph::NodeInfo(Eigen::Vector3d(3, 4, 0), {}));
		const auto notice = [&]() -> std::string {
			const SaveNotice* n = g.components().get<SaveNotice>();
			return n ? n->text : "";
		};
		if (c.moved)
			GraphUtils::notePositionsChanged(g);
		g.addEdge(1, 2, Graph::EdgeInfo());
		// The second call must not repeat the drawn-edges sentence.
		GraphUtils::noteEdgesDrawn(g);
		GraphUtils::noteEdgesDrawn(g);
		EXPECT_EQ(notice(), c.drawn);
		ComputeCommonGraphFeaturesAlgorithm features(g, nullptr);
		// Measuring "length" removes it from both sentences, leaving "diameter" in singular
		// wording.
		features.compute();
		ASSERT_EQ(features.status(), 0);
		EXPECT_EQ(notice(), c.lengthMeasured);
		// Marking "diameter" leaves nothing to note, and the component goes away.
		GraphUtils::noteFeaturesMeasured(g, {"diameter"});
		EXPECT_EQ(notice(), "");
		EXPECT_EQ(g.components().size(), 1u); // only the display options
	}
}

TEST(GraphUtilsSummary, CountsComponentsCyclesEndsLengthsAndDiameters)
{
	// A triangle 0-1-2 with a tail 2-3, a lone edge 4-5 and a lone node 6; features: diameter, length.
	Graph graph(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	graph.addEdgeFeatureDescriptors({{"length", 0.0}});
	Ids ids;
	for (int i = 0; i < 7; ++i)
		ids.push_back(graph.addNode(Graph::NodeInfo(Eigen::Vector3d(i, 0, 0), {})));
	const double nan = std::numeric_limits<double>::quiet_NaN();
	// Each tuple is (a, b, diameter, length), since "length" is added after feature 0.
	const std::vector<std::tuple<int, int, double, double>> edges = {{0, 1, 2.0, 1.0}, {1, 2, nan, 2.0}, {2, 0, 0.5, 3.0}, {2, 3, 3.0, 4.0}, {4, 5, 1.0, 5.0}};
	for (const auto& [a, b, diameter, length] : edges)
		graph.addEdge(ids[a], ids[b], Graph::EdgeInfo{{diameter, length}, {}});
	const GraphUtils::Summary s = GraphUtils::summarize(graph);
	EXPECT_EQ(s.nodes, 7);
	EXPECT_EQ(s.edges, 5);
	// Components {0,1,2,3}, {4,5} and {6}; the single cycle agrees with 5 edges - 7 nodes + 3
	// components = 1.
	EXPECT_EQ(s.components, 3);
	EXPECT_EQ(s.cycles, 1);
	EXPECT_EQ(s.branchPoints, 1);
	// End points 3, 4 and 5; lone node 6 has no edge end and is not counted, and node 2, with
	// three ends, is the branch point.
	EXPECT_EQ(s.endPoints, 3);
	// 1 + 2 + 3 + 4 + 5 = 15, including the edge whose diameter is NaN.
	EXPECT_DOUBLE_EQ(s.totalLength, 15.0);
	ASSERT_TRUE(s.minDiameter && s.maxDiameter);	// the NaN diameter is left out
	EXPECT_EQ(*s.minDiameter, 0.5);
	// Diameters 2, 0.5, 3 and 1 remain once the NaN is dropped.
	EXPECT_EQ(*s.maxDiameter, 3.0);

	// Without a "length" feature the edges are measured between their ends; a self loop is two ends.
	Graph flat(Graph::Type::Undirected, Graph::Dimension::TwoD);
	const unsigned long a = flat.addNode(Graph::NodeInfo(Eigen::Vector3d(0, 0, 0), {}));
	const unsigned long b = flat.addNode(Graph::NodeInfo(Eigen::Vector3d(3, 4, 0), {}));
	flat.addEdge(a, b, Graph::EdgeInfo{{0.0}, {}});
	flat.addEdge(b, b, Graph::EdgeInfo{{0.0}, {}});
	const GraphUtils::Summary f = GraphUtils::summarize(flat);
	EXPECT_EQ(f.edges, 2);
	EXPECT_EQ(f.cycles, 1);
	EXPECT_EQ(f.endPoints, 1);
	EXPECT_EQ(f.branchPoints, 1);
	// Edge a-b measures 5 from (0,0) to (3,4) and the loop on b measures 0. b has three ends and
	// is the branch point, while a is the only end point.
	EXPECT_DOUBLE_EQ(f.totalLength, 5.0);

	// An empty graph gives zero counts and no diameter range.
	const GraphUtils::Summary empty = GraphUtils::summarize(Graph(Graph::Type::Undirected, Graph::Dimension::ThreeD));
	EXPECT_EQ(empty.nodes + empty.edges + empty.components, 0);
	EXPECT_FALSE(empty.minDiameter);
}
