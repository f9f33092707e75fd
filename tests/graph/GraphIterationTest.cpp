// GraphIterationTest.cpp - visiting and editing nodes and edges, breadth- and depth-first walks,
// the guided walk, and walks along chains far longer than any call stack.
#include "graph/Graph.h"
#include "tests/support/GraphBuilders.h"
#include "tests/support/GraphInvariants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

using namespace Tervanix;

namespace
{
	using Type = Graph::Type;
	using Strategy = Graph::TraversalStrategy;
	using NodeInfo = Graph::NodeInfo;
	using EdgeInfo = Graph::EdgeInfo;
	using IdPair = std::pair<unsigned long, unsigned long>;

	// Collects the ids in the order forEachNode reaches them from `start` under the given
	// strategy, so tests can compare a whole visit sequence against one literal vector.
	std::vector<unsigned long> walk(const Graph& g, unsigned long start, Strategy strategy)
	{
		std::vector<unsigned long> order;
		g.forEachNode([&](unsigned long id, const NodeInfo&) { order.push_back(id); }, start, strategy);
		return order;
	}

	/// The guided walk that always takes the first candidate.
	std::vector<unsigned long> walkFirstCandidate(const Graph& g, unsigned long start)
	{
		std::vector<unsigned long> order;
		// The callback gets the current id, its node, the offered nodes and their ids. Returning
		// nullptr when nothing is offered ends the walk; otherwise it steps to the first offered
		// node.
		g.traverse(start, [&](unsigned long id, const NodeInfo&, const std::vector<const NodeInfo*>& candidates, const std::vector<unsigned long>&) -> const NodeInfo* {
			order.push_back(id);
			return candidates.empty() ? nullptr : candidates.front();
		});
		return order;
	}
}

// Nodes are inserted as 5, 1, 3, so an ascending result shows that forEachNode orders by id and
// not by insertion.
TEST(GraphIteration, NodesInAscendingId)
{
	Graph g(Type::Undirected, Graph::Dimension::ThreeD);
	for (unsigned long id : {5ul, 1ul, 3ul})
		g.addOrReplaceNode(id, NodeInfo(Eigen::Vector3d(static_cast<double>(id), 0, 0), {}));
	g.addEdge(1, 5, EdgeInfo{});

	std::vector<unsigned long> ids;
	g.forEachNode([&](unsigned long id, const NodeInfo& n) {
		// Each node's x position was set to its id, so this checks that every callback is handed
		// the node stored under that id.
		EXPECT_EQ(n.position.x(), static_cast<double>(id));
		ids.push_back(id);
	});
	EXPECT_EQ(ids, (std::vector<unsigned long>{1, 3, 5}));

	// The single edge 1-5 gives nodes 1 and 5 one adjacency entry each and node 3 none, which
	// yields the sizes {1, 0, 1} in id order.
	std::vector<std::size_t> sizes;
	g.forEachNode([&](unsigned long, const NodeInfo&, const Graph::Adjacency& adjacency) { sizes.push_back(adjacency.size()); });
	EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 0, 1}));
}

TEST(GraphIteration, ReadingEntriesVisitsWhatForEachNodeVisits)
{
	// More nodes than the look-ahead, with gaps, empty adjacencies and a removed node.
	Graph g(Type::Undirected, Graph::Dimension::ThreeD);
	// Each id divisible by 3 skips the next id, giving 1, 2, 3, 5, 6, 8, 9, 11, … and leaving out
	// 4, 7, 10 and so on.
	for (unsigned long id = 1; id <= 40; id += (id % 3 == 0 ? 2 : 1))
		g.addOrReplaceNode(id, NodeInfo(Eigen::Vector3d(static_cast<double>(id), 0, 0), {}));
	// Each present id is linked to id/2 when that id also exists. Node 27 ends up with no edges,
	// since 13 is skipped and its children 54 and 55 exceed 40.
	for (unsigned long id = 2; id <= 40; ++id)
		if (g.hasNode(id) && g.hasNode(id / 2))
			g.addEdge(id / 2, id, EdgeInfo{});
	// Removing 8 also drops its edge to 17, so both iterations must skip id 8 and show 17 without
	// it as a neighbour.
	g.removeNode(8);

	using Visit = std::tuple<unsigned long, double, std::vector<unsigned long>>;
	// Builds a callback that records the id, the x position and the neighbour ids in adjacency
	// order, so the two iterations can be compared visit by visit.
	auto record = [](std::vector<Visit>& into) {
		return [&into](unsigned long id, const NodeInfo& n, const Graph::Adjacency& adjacency) {
			std::vector<unsigned long> neighbours;
			for (const auto& [neighbour, entry] : adjacency)
				neighbours.push_back(neighbour);
			into.emplace_back(id, n.position.x(), neighbours);
		};
	};
	std::vector<Visit> plain, reading;
	g.forEachNode(record(plain));
	g.forEachNodeReadingEntries(record(reading));
	EXPECT_EQ(reading, plain);
	// Besides matching the plain iteration, the reading variant must visit each remaining node
	// exactly once.
	EXPECT_EQ(reading.size(), static_cast<std::size_t>(g.numNodes()));
}

TEST(GraphIteration, EdgesOncePerEdgeInIdOrder)
{
	struct Case
	{
		const char* name;
		Type type;
		std::vector<IdPair> edges;
		std::vector<IdPair> expected;
	};
	// In undirected cases each edge is expected as (lower id, higher id) and a self loop once,
	// e.g. {2, 1} becomes (1, 2). Directed edges keep their direction and are ordered by source,
	// then target.
	const Case cases[] = {
		{"undirected with a self loop", Type::Undirected, {{2, 3}, {2, 1}, {2, 2}}, {{1, 2}, {2, 2}, {2, 3}}},
		{"directed", Type::Directed, {{2, 1}, {1, 3}}, {{1, 3}, {2, 1}}},
		{"directed pair and self loop", Type::Directed, {{3, 3}, {2, 1}, {1, 2}}, {{1, 2}, {2, 1}, {3, 3}}},
		{"undirected, longer than the look-ahead", Type::Undirected, {{9, 1}, {3, 2}, {8, 7}, {7, 9}, {4, 4}, {5, 6}}, {{1, 9}, {2, 3}, {4, 4}, {5, 6}, {7, 8}, {7, 9}}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		// The byNode check below turns x positions back into ids, so it relies on each numbered
		// node's x position equalling its id.
		const Graph g = makeNumberedGraph(c.type, 9, c.edges);

		std::vector<IdPair> byId;
		g.forEachEdge([&](const EdgeInfo&, unsigned long a, unsigned long b) { byId.emplace_back(a, b); });
		EXPECT_EQ(byId, c.expected);

		std::vector<IdPair> readingFeatures;
		g.forEachEdgeReadingFeatures([&](const EdgeInfo& e, unsigned long a, unsigned long b) {
			// Equal addresses mean the callback sees the same stored edge that g.edge(a, b) refers
			// to.
			EXPECT_EQ(&e, &*g.edge(a, b));
			readingFeatures.emplace_back(a, b);
		});
		EXPECT_EQ(readingFeatures, c.expected);

		std::vector<IdPair> full;
		g.forEachEdge([&](const EdgeInfo& e, unsigned long a, const NodeInfo& na, unsigned long b, const NodeInfo& nb) {
			EXPECT_EQ(&e, &*g.edge(a, b));
			// nodes().at throws for an absent id, so these checks also confirm that both endpoints
			// exist.
			EXPECT_EQ(&na, &g.nodes().at(a).data);
			EXPECT_EQ(&nb, &g.nodes().at(b).data);
			full.emplace_back(a, b);
		});
		EXPECT_EQ(full, c.expected);

		std::vector<IdPair> byNode;
		g.forEachEdge([&](const EdgeInfo&, const NodeInfo& na, const NodeInfo& nb) { byNode.emplace_back(static_cast<unsigned long>(na.position.x()), static_cast<unsigned long>(nb.position.x())); });
		EXPECT_EQ(byNode, c.expected);
	}
}

TEST(GraphIteration, EditEachEdgeKeepsUndirectedCopiesEqualAndFixesFeatures)
{
	using Edit = std::function<void(Graph&)>;
	// Each form of editEachEdge writes three values with a*10+b first. For the edge 1-2 that is
	// 12, which also shows the lower id arrives as `a` in every form.
	const std::vector<std::pair<const char*, Edit>> forms = {
		{"ids", [](Graph& g) { g.editEachEdge([](EdgeInfo& e, unsigned long a, unsigned long b) { e.features = {double(a * 10 + b), 1.0, 2.0}; }); }},
		{"nodes", [](Graph& g) { g.editEachEdge([](EdgeInfo& e, const NodeInfo& a, const NodeInfo& b) { e.features = {a.position.x() * 10 + b.position.x(), 1.0, 2.0}; }); }},
		{"full", [](Graph& g) { g.editEachEdge([](EdgeInfo& e, unsigned long a, const NodeInfo&, unsigned long b, const NodeInfo&) { e.features = {double(a * 10 + b), 1.0, 2.0}; }); }},
	};
	for (const auto& [name, edit] : forms)
	{
		SCOPED_TRACE(name);
		Graph g = makeNumberedGraph(Type::Undirected, 3, {{1, 2}, {2, 3}, {3, 3}});
		g.addEdgeFeatureDescriptors({{"length", 0.0}});
		edit(g);
		// Three values were written, but the test expects the graph to cut them back to {12, 1}.
		EXPECT_EQ(g.edge(1, 2)->features, (std::vector<double>{12.0, 1.0}));
		// After the edit, both directions of an undirected edge must still compare equal.
		EXPECT_EQ(g.edge(2, 1), g.edge(1, 2));
		EXPECT_EQ(g.edge(3, 2), g.edge(2, 3));
		EXPECT_EQ(g.edge(3, 3)->features, (std::vector<double>{33.0, 1.0}));
		expectGraphInvariants(g);
	}
}

TEST(GraphIteration, EditEachEdgeLeavesMarkersAlone)
{
	Graph g = makeNumberedGraph(Type::Directed, 2, {{1, 2}});
	int calls = 0;
	// For the directed edge 1->2 the callback runs once, for 1->2 only. The reverse lookup 2->1
	// stays empty.
	g.editEachEdge([&](EdgeInfo& e, unsigned long, unsigned long) {
		++calls;
		e.properties.setParam("seen", true);
	});
	EXPECT_EQ(calls, 1);
	EXPECT_TRUE(g.edge(1, 2)->properties.hasParam("seen"));
	EXPECT_FALSE(g.edge(2, 1).has_value());
	expectGraphInvariants(g);
}

TEST(GraphIteration, EditEachNodeFixesFeatures)
{
	Graph g = makeNumberedGraph(Type::Undirected, 2, {{1, 2}});
	// Descriptor "a" has the default 3.0. The value pushed by the edit is expected to be dropped,
	// leaving {3.0}, while the position change is kept.
	g.addNodeFeatureDescriptors({{"a", 3.0}});
	g.editEachNode([](unsigned long id, NodeInfo& n) {
		n.features.push_back(1.0);
		n.position.y() = static_cast<double>(id);
	});
	g.forEachNode([](unsigned long id, const NodeInfo& n) {
		EXPECT_EQ(n.features, std::vector<double>{3.0});
		EXPECT_EQ(n.position.y(), static_cast<double>(id));	 // the position written stays
	});

	// Clearing the features is expected to be undone by filling in the descriptor default 3.0.
	// Each node of the single edge 1-2 has one adjacency entry.
	g.editEachNode([](unsigned long, NodeInfo& n, const Graph::Adjacency& adjacency) {
		n.features.clear();
		EXPECT_EQ(adjacency.size(), 1u);
	});
	g.forEachNode([](unsigned long, const NodeInfo& n) { EXPECT_EQ(n.features, std::vector<double>{3.0}); });
	expectGraphInvariants(g);
}

TEST(GraphIteration, EditNode)
{
	Graph g = makeNumberedGraph(Type::Undirected, 2, {});
	g.addNodeFeatureDescriptors({{"a", 3.0}, {"b", 4.0}});
	bool called = false;
	// An absent id makes editNode a no-op: the callback is not run and no exception is expected.
	g.editNode(99, [&](NodeInfo&) { called = true; });
	EXPECT_FALSE(called);

	g.editNode(2, [](NodeInfo& n) {
		n.features = {7.0};
		n.position = Eigen::Vector3d(1, 2, 3);
	});
	// Only one value was written for two descriptors, so the missing second one is filled with b's
	// default 4.0.
	EXPECT_EQ(g.nodes().at(2).data.features, (std::vector<double>{7.0, 4.0}));
	EXPECT_EQ(g.nodes().at(2).data.position, Eigen::Vector3d(1, 2, 3));
	expectGraphInvariants(g);
}

TEST(GraphIteration, EditEdge)
{
	struct Case
	{
		const char* name;
		Type type;
		unsigned long a;
		unsigned long b;
		bool called;
	};
	// Only stored edges reach the callback. An undirected edge is found from either end and a self
	// loop is found directly. The directed reverse 2->1, the absent pair 1-3 and the absent node
	// 99 are all skipped.
	const Case cases[] = {
		{"undirected, from the higher id", Type::Undirected, 2, 1, true},
		{"undirected self loop", Type::Undirected, 3, 3, true},
		{"directed edge", Type::Directed, 1, 2, true},
		{"directed marker", Type::Directed, 2, 1, false},
		{"absent entry", Type::Undirected, 1, 3, false},
		{"absent node", Type::Directed, 99, 1, false},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		Graph g = makeNumberedGraph(c.type, 3, {{1, 2}, {3, 3}});
		// This copy lets the skipped cases prove that a failed editEdge leaves the graph
		// unchanged.
		const Graph before(g);
		bool called = false;
		g.editEdge(c.a, c.b, [&](EdgeInfo& e) {
			called = true;
			e.features = {5.0, 6.0};
		});
		EXPECT_EQ(called, c.called);
		if (c.called)
		{
			// Two values were written, and one is expected to remain after editEdge returns.
			EXPECT_EQ(g.edge(c.a, c.b)->features, std::vector<double>{5.0});
			if (c.type == Type::Undirected)
			{
				EXPECT_EQ(g.edge(c.b, c.a), g.edge(c.a, c.b));
			}
		}
		else
			EXPECT_TRUE(sameGraphContent(before, g));
		expectGraphInvariants(g);
	}
}

TEST(GraphIteration, BreadthAndDepthFirstOrder)
{
	// The path 1-2-3 with the extra edge 1-4.
	const Graph g = makeNumberedGraph(Type::Undirected, 4, {{1, 2}, {2, 3}, {1, 4}});
	// Breadth-first reaches 1's neighbours 2 and 4 before 3. The depth-first order 1, 4, 2, 3 fits
	// neighbours being queued in ascending id and taken from the back.
	EXPECT_EQ(walk(g, 1, Strategy::BreadthFirst), (std::vector<unsigned long>{1, 2, 4, 3}));
	EXPECT_EQ(walk(g, 1, Strategy::DepthFirst), (std::vector<unsigned long>{1, 4, 2, 3}));
	// Every value other than 0 walks depth-first.
	EXPECT_EQ(walk(g, 1, static_cast<Strategy>(7)), (std::vector<unsigned long>{1, 4, 2, 3}));

	std::vector<std::tuple<unsigned long, const EdgeInfo*>> reached;
	// This overload also passes the edge used to reach each node. The start has none, so it gets
	// nullptr.
	g.forEachNode([&](unsigned long id, const NodeInfo&, const EdgeInfo* e) { reached.emplace_back(id, e); }, 1, Strategy::BreadthFirst);
	ASSERT_EQ(reached.size(), 4u);
	EXPECT_EQ(std::get<1>(reached[0]), nullptr);
	// Node 3 is reached over the entry for 3 stored at node 2.
	EXPECT_EQ(std::get<1>(reached[3]), &*g.edge(2, 3));  // 2's entry for 3
}

TEST(GraphIteration, WalksMarkNodesWhenQueued)
{
	// A triangle 1-2-3 plus 3-4: depth-first from 1 queues 2 and 3 at once, so 2 is reached from 1.
	const Graph g = makeNumberedGraph(Type::Undirected, 4, {{1, 2}, {1, 3}, {2, 3}, {3, 4}});
	std::vector<std::pair<unsigned long, const EdgeInfo*>> reached;
	// From 1, both 2 and 3 are queued and marked. Node 3 is taken first and queues 4, but not the
	// already marked 2. Then 4 is visited, and finally 2 over the edge from 1, not the one from 3.
	g.forEachNode([&](unsigned long id, const NodeInfo&, const EdgeInfo* e) { reached.emplace_back(id, e); }, 1, Strategy::DepthFirst);
	ASSERT_EQ(reached.size(), 4u);
	EXPECT_EQ(reached[0].first, 1u);
	EXPECT_EQ(reached[1].first, 3u);
	EXPECT_EQ(reached[2].first, 4u);
	EXPECT_EQ(reached[3], std::make_pair(2ul, &*g.edge(1, 2)));
}

TEST(GraphIteration, DirectedWalksFollowOutgoingEdges)
{
	// With the edges 1->2, 3->2 and 2->4, node 3 is never reached from 1 because its only edge
	// leads into 2.
	const Graph g = makeNumberedGraph(Type::Directed, 4, {{1, 2}, {3, 2}, {2, 4}});
	EXPECT_EQ(walk(g, 2, Strategy::BreadthFirst), (std::vector<unsigned long>{2, 4}));
	EXPECT_EQ(walk(g, 4, Strategy::DepthFirst), (std::vector<unsigned long>{4}));  // only incoming edges
	EXPECT_EQ(walk(g, 1, Strategy::BreadthFirst), (std::vector<unsigned long>{1, 2, 4}));
	EXPECT_EQ(walkFirstCandidate(g, 4), (std::vector<unsigned long>{4}));
}

TEST(GraphIteration, WalkFromAnAbsentStartThrowsBeforeAnyCallback)
{
	const Graph g = makeNumberedGraph(Type::Undirected, 2, {{1, 2}});
	bool called = false;
	try
	{
		// The absent start must raise std::out_of_range before the callback ever runs.
		g.forEachNode([&](unsigned long, const NodeInfo&) { called = true; }, 99, Strategy::BreadthFirst);
		ADD_FAILURE() << "no exception";
	}
	catch (const std::out_of_range& e)
	{
		EXPECT_STREQ(e.what(), "map::at");
	}
	EXPECT_FALSE(called);
}

TEST(GraphIteration, GuidedWalk)
{
	const Graph path = makeNumberedGraph(Type::Undirected, 3, {{1, 2}, {2, 3}});
	// From 2, the candidates are 1 and 3. The walk takes 1, where 2 is already on the path, so
	// nothing is offered and the walk ends.
	EXPECT_EQ(walkFirstCandidate(path, 1), (std::vector<unsigned long>{1, 2, 3}));
	EXPECT_EQ(walkFirstCandidate(path, 2), (std::vector<unsigned long>{2, 1}));

	bool called = false;
	// This overload sees only the candidates. With an absent start it is never called, and no
	// exception is expected here.
	path.traverse(99, [&](const std::vector<const NodeInfo*>&) -> const NodeInfo* {
		called = true;
		return nullptr;
	});
	EXPECT_FALSE(called);

	// Candidates come in ascending id with their ids beside them; the visited path is left out.
	const Graph star = makeNumberedGraph(Type::Undirected, 4, {{2, 1}, {2, 4}, {2, 3}, {1, 3}});
	std::vector<std::vector<unsigned long>> offered;
	star.traverse(1, [&](unsigned long, const NodeInfo&, const std::vector<const NodeInfo*>& nodes, const std::vector<unsigned long>& ids) -> const NodeInfo* {
		EXPECT_EQ(nodes.size(), ids.size());
		for (std::size_t i = 0; i < ids.size(); ++i)
			EXPECT_EQ(nodes[i], &star.nodes().at(ids[i]).data);
		offered.push_back(ids);
		return nodes.empty() ? nullptr : nodes.front();
	});
	EXPECT_EQ(offered, (std::vector<std::vector<unsigned long>>{{2, 3}, {3, 4}, {}}));

	// Returning something that was not offered ends the walk.
	int steps = 0;
	// Returning the current node, which is never among the candidates, stops the walk after one
	// step.
	star.traverse(1, [&](unsigned long id, const NodeInfo& node, const std::vector<const NodeInfo*>&) -> const NodeInfo* {
		++steps;
		EXPECT_EQ(id, 1u);
		return &node;
	});
	EXPECT_EQ(steps, 1);
}

TEST(GraphIteration, GuidedWalkEndsWhenTheChosenNodeWasRemoved)
{
	// Callbacks must not change the graph; one that removes the node it chooses ends the walk
	// instead of sending it into freed memory.
	Graph g = makeNumberedGraph(Type::Undirected, 3, {{1, 2}, {2, 3}});
	std::vector<unsigned long> visited;
	// The chosen node is removed before its pointer is returned. The test expects the walk to stop
	// after node 1 and the graph to remain consistent with two nodes.
	g.traverse(1, [&](unsigned long id, const NodeInfo&, const std::vector<const NodeInfo*>& candidates, const std::vector<unsigned long>& ids) -> const NodeInfo* {
		visited.push_back(id);
		if (candidates.empty())
			return nullptr;
		g.removeNode(ids.front());
		return candidates.front();
	});
	EXPECT_EQ(visited, std::vector<unsigned long>{1});
	EXPECT_EQ(g.numNodes(), 2);
	expectGraphInvariants(g);
}

TEST(GraphIteration, EmptyCallbacksThrowOnlyWhenThereIsSomethingToVisit)
{
	const Graph empty(Type::Undirected, Graph::Dimension::ThreeD);
	// An empty std::function throws std::bad_function_call only when it is called, so on an empty
	// graph every call here must succeed.
	EXPECT_NO_THROW(empty.forEachNode(std::function<void(unsigned long, const NodeInfo&)>()));
	EXPECT_NO_THROW(empty.forEachEdge(std::function<void(const EdgeInfo&, unsigned long, unsigned long)>()));

	Graph g = makeNumberedGraph(Type::Undirected, 2, {{1, 2}});
	EXPECT_THROW(g.forEachNode(std::function<void(unsigned long, const NodeInfo&)>()), std::bad_function_call);
	EXPECT_THROW(g.forEachEdge(std::function<void(const EdgeInfo&, const NodeInfo&, const NodeInfo&)>()), std::bad_function_call);
	EXPECT_THROW(g.editEachEdge(std::function<void(EdgeInfo&, unsigned long, unsigned long)>()), std::bad_function_call);
	EXPECT_THROW(g.forEachNode(std::function<void(unsigned long, const NodeInfo&)>(), 1, Strategy::BreadthFirst), std::bad_function_call);
	EXPECT_THROW(g.traverse(1, std::function<const NodeInfo*(const std::vector<const NodeInfo*>&)>()), std::bad_function_call);
}

TEST(GraphIteration, ACallbackExceptionStopsTheIterationAndKeepsEarlierEdits)
{
	Graph g = makeNumberedGraph(Type::Undirected, 3, {});
	struct Stop
	{
	};
	// Nodes are edited in ascending id, so node 1 is changed before the throw at node 2 and node 3
	// keeps z = 0.
	EXPECT_THROW(g.editEachNode([](unsigned long id, NodeInfo& n) {
		if (id == 2)
			throw Stop();
		n.position.z() = 9.0;
	}),
				 Stop);
	EXPECT_EQ(g.nodes().at(1).data.position.z(), 9.0);
	EXPECT_EQ(g.nodes().at(3).data.position.z(), 0.0);
	expectGraphInvariants(g);
}

// The walks' visited sets change their form as they grow (inline, hashed, one bit per id); a ring
// walked around and a tree walked through must see every node exactly once whatever the ids.
TEST(GraphIteration, WalksSeeEveryNodeOnceWhateverTheIds)
{
	struct Case
	{
		const char* name;
		unsigned long count;
		std::function<unsigned long(unsigned long)> idOf;
	};
	// The ids cover several layouts: with gaps (7, 1007, 2007, …), starting at 2^40 for i = 0, and
	// including 0 itself.
	const Case cases[] = {
		{"few consecutive ids", 10, [](unsigned long i) { return i + 1; }},
		{"consecutive ids", 5000, [](unsigned long i) { return i + 1; }},
		{"ids with gaps", 3000, [](unsigned long i) { return i * 1000 + 7; }},
		{"ids beyond 32 bits", 3000, [](unsigned long i) { return (i + 1) << 40; }},
		{"ids from 0", 2000, [](unsigned long i) { return i; }},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		Graph ring(Type::Undirected, Graph::Dimension::ThreeD);
		Graph tree(Type::Directed, Graph::Dimension::ThreeD);
		for (unsigned long i = 0; i < c.count; ++i)
		{
			ring.addOrReplaceNode(c.idOf(i), NodeInfo());
			tree.addOrReplaceNode(c.idOf(i), NodeInfo());
		}
		for (unsigned long i = 0; i < c.count; ++i)
		{
			// The ring joins i to (i+1) % count, so the last node closes back to the first. The
			// directed tree gives node i the parent (i-1)/2, e.g. 1 and 2 under 0 and 3 and 4
			// under 1, so every node is reachable from idOf(0).
			ring.addEdge(c.idOf(i), c.idOf((i + 1) % c.count), EdgeInfo{});
			if (i > 0)
				tree.addEdge(c.idOf((i - 1) / 2), c.idOf(i), EdgeInfo{});
		}
		expectGraphInvariants(ring);
		expectGraphInvariants(tree);

		for (const Graph* g : {&ring, &tree})
			for (Strategy strategy : {Strategy::BreadthFirst, Strategy::DepthFirst})
			{
				std::map<unsigned long, int> seen;
				// Counting per id shows both missed nodes (map too small) and repeated visits (a
				// count above 1).
				g->forEachNode([&](unsigned long id, const NodeInfo&) { ++seen[id]; }, c.idOf(0), strategy);
				EXPECT_EQ(seen.size(), c.count);
				EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](const auto& s) { return s.second == 1; }));
			}

		std::map<unsigned long, int> seen;
		// Taking the last candidate goes one way round the ring. At the final node, both
		// neighbours are visited, so nothing should be offered and each id is counted once.
		ring.traverse(c.idOf(0), [&](unsigned long id, const NodeInfo&, const std::vector<const NodeInfo*>& candidates) -> const NodeInfo* {
			// A walk that forgot where it has been would go round again.
			if (++seen[id] > 1 || candidates.empty())
				return nullptr;
			return candidates.back();
		});
		EXPECT_EQ(seen.size(), c.count);
		EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](const auto& s) { return s.second == 1; }));
	}
}

// Walks keep their state on the heap: a chain of a million nodes is as safe as a short one.
TEST(GraphIteration, MillionNodeChainNeedsNoDeepStack)
{
	constexpr unsigned long n = 1'000'000;
	Graph g(Type::Undirected, Graph::Dimension::ThreeD);
	g.clearFeatureDescriptors();
	for (unsigned long i = 1; i <= n; ++i)
	{
		// The edge uses i-1 and i, so the test relies on addNode giving the i-th added node the id
		// i.
		g.addNode(NodeInfo(Eigen::Vector3d(static_cast<double>(i), 0, 0), {}));
		if (i > 1)
			g.addEdge(i - 1, i, EdgeInfo{});
	}

	for (Strategy strategy : {Strategy::BreadthFirst, Strategy::DepthFirst})
	{
		unsigned long expected = 1;
		bool inOrder = true;
		// `inOrder` stays true only while each id equals the running counter. A final counter of
		// n+1 shows exactly n visits. On a chain walked from one end, both strategies give 1..n.
		g.forEachNode([&](unsigned long id, const NodeInfo&) { inOrder = inOrder && id == expected++; }, 1, strategy);
		EXPECT_TRUE(inOrder);
		EXPECT_EQ(expected, n + 1);
	}

	unsigned long steps = 0;
	unsigned long last = 0;
	// Each step on the chain offers only the next node, so the walk should take n steps and end at
	// id n.
	g.traverse(1, [&](unsigned long id, const NodeInfo&, const std::vector<const NodeInfo*>& candidates) -> const NodeInfo* {
		++steps;
		last = id;
		return candidates.empty() ? nullptr : candidates.front();
	});
	EXPECT_EQ(steps, n);
	EXPECT_EQ(last, n);
}
