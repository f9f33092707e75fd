// GraphAllocationTest.cpp - what the graph allocates: iterations nothing, and a failed allocation
// inside addEdge leaves the graph as it was. Counts (and can fail) this thread's allocations.
#include "graph/Graph.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/GraphInvariants.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>

using namespace Tervanix;

namespace
{
	using NodeInfo = Graph::NodeInfo;
	using EdgeInfo = Graph::EdgeInfo;

	// Node ids run 1 to 4 here, as the edges name them, and node 5 comes last; each edge carries a
	// single value, the one edge feature a new graph starts with.
	Graph makeGraph(Graph::Type type)
	{
		Graph g(type, Graph::Dimension::ThreeD);
		g.addNodeFeatureDescriptors({{"radius", 1.0}});
		for (int i = 0; i < 4; ++i)
			g.addNode(NodeInfo(Eigen::Vector3d(i, 0, 0), {}));
		g.addEdge(1, 2, EdgeInfo{{1.0}, {}});
		g.addEdge(2, 3, EdgeInfo{{2.0}, {}});
		g.addEdge(3, 3, EdgeInfo{{3.0}, {}});
		// Added after the edges: the graph's per-node tables grow when an edge first reaches it.
		g.addNode(NodeInfo(Eigen::Vector3d(4, 0, 0), {}));
		return g;
	}
}

TEST(GraphAllocation, IterationsAllocateNothing)
{
	for (Graph::Type type : {Graph::Type::Undirected, Graph::Type::Directed})
	{
		SCOPED_TRACE(static_cast<int>(type));
		Graph g = makeGraph(type);
		double sum = 0.0;
		// The callbacks are made beforehand: what std::function may allocate is the caller's.
		const std::function<void(unsigned long, const NodeInfo&)> node = [&](unsigned long, const NodeInfo& n) { sum += n.position.x(); };
		const std::function<void(unsigned long, NodeInfo&)> editNode = [&](unsigned long, NodeInfo& n) { n.features[0] += 1.0; };
		const std::function<void(const EdgeInfo&, unsigned long, unsigned long)> edgeIds = [&](const EdgeInfo& e, unsigned long, unsigned long) { sum += e.features[0]; };
		const std::function<void(const EdgeInfo&, const NodeInfo&, const NodeInfo&)> edgeNodes = [&](const EdgeInfo& e, const NodeInfo&, const NodeInfo&) { sum += e.features[0]; };
		const std::function<void(EdgeInfo&, unsigned long, unsigned long)> editEdgeIds = [&](EdgeInfo& e, unsigned long, unsigned long) { e.features[0] *= 2.0; };
		const std::function<void(EdgeInfo&, const NodeInfo&, const NodeInfo&)> editEdgeNodes = [&](EdgeInfo& e, const NodeInfo&, const NodeInfo&) { e.features[0] *= 2.0; };
		const std::function<void(EdgeInfo&)> editOne = [&](EdgeInfo& e) { e.features[0] = 5.0; };

		// The counter only sees allocations made while it exists, so the graph and the callbacks
		// built above are not counted.
		AllocationCounter count;
		g.forEachNode(node);
		g.editEachNode(editNode);
		g.forEachEdge(edgeIds);
		g.forEachEdge(edgeNodes);
		g.editEachEdge(editEdgeIds);
		g.editEachEdge(editEdgeNodes);
		g.editEdge(2, 1, editOne);
		// Neither pass adds an edge for either graph type: the count stays at the three made by
		// makeGraph, and node 2 keeps its edges to 1 and 3.
		EXPECT_EQ(g.numEdges(), 3);
		EXPECT_EQ(g.degree(2, Graph::DegreeType::Total), 2);
		// Every pass, every edit and editEdge together must reach the heap zero times.
		EXPECT_EQ(count.count(), 0);
	}
}

TEST(GraphAllocation, ShortWalksAllocateOnlyTheirLists)
{
	const Graph g = makeGraph(Graph::Type::Undirected);
	int steps = 0;
	// Each step calls the chooser once; returning null on an empty candidate list ends the walk,
	// so from node 1 along 1-2-3 it runs three times.
	const std::function<const NodeInfo*(const std::vector<const NodeInfo*>&)> first = [&](const std::vector<const NodeInfo*>& c) -> const NodeInfo* {
		++steps;
		return c.empty() ? nullptr : c.front();
	};
	AllocationCounter count;
	g.traverse(1, first);
	EXPECT_EQ(steps, 3);
	// Only the candidate lists grow (twice here); the visited set of a short walk stays inline.
	EXPECT_LE(count.count(), 6);
}

// Retries addEdge with the failAt-th allocation failing, raising failAt until it succeeds; each
// failure before that must leave the graph exactly as it was.
TEST(GraphAllocation, AddEdgeThatRunsOutOfMemoryChangesNothing)
{
	struct Case
	{
		const char* name;
		Graph::Type type;
		unsigned long a;
		unsigned long b;
	};
	// Existing edges, reverse entries, overwrites and node 5 (added after every edge) each send
	// addEdge down a different allocation path.
	const Case cases[] = {
		{"undirected new edge", Graph::Type::Undirected, 1, 4},
		{"undirected self loop", Graph::Type::Undirected, 4, 4},
		{"directed new edge", Graph::Type::Directed, 4, 1},
		{"directed edge beside its reverse", Graph::Type::Directed, 2, 1},
		{"directed overwrite", Graph::Type::Directed, 1, 2},
		{"undirected edge to a node added after the others", Graph::Type::Undirected, 2, 5},
		{"directed edge from a node added after the others", Graph::Type::Directed, 5, 1},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		bool succeeded = false;
		for (int failAt = 1; !succeeded && failAt < 20; ++failAt)
		{
			SCOPED_TRACE(failAt);
			Graph g = makeGraph(c.type);
			// Copied before the failing counter exists, so the copy neither counts nor fails.
			const Graph before(g);
			const EdgeInfo info{{9.0}, {}};
			try
			{
				// Scoped inside the try: its destructor runs on the throw too, so the checks in
				// the catch allocate normally.
				AllocationCounter failing(failAt);
				g.addEdge(c.a, c.b, info);
				succeeded = true;
			}
			catch (const std::bad_alloc&)
			{
				EXPECT_TRUE(sameGraphContent(before, g));
			}
			// Invariants must hold after a success as well as after a rolled-back failure.
			expectGraphInvariants(g);
			if (succeeded)
			{
				// Also covers the overwrite case: the new value 9.0 replaces the old one.
				EXPECT_EQ(g.edge(c.a, c.b)->features, std::vector<double>{9.0});
			}
		}
		// Some failAt below 20 must be past the last allocation, so each case needs fewer than 19
		// allocations.
		EXPECT_TRUE(succeeded);
	}
}

TEST(GraphAllocation, AppendThatRunsOutOfMemoryChangesNothing)
{
	for (Graph::Type type : {Graph::Type::Undirected, Graph::Type::Directed})
	{
		SCOPED_TRACE(static_cast<int>(type));
		// The source is undirected in both rounds, so a directed target also appends edges from an
		// undirected graph.
		const Graph source = makeGraph(Graph::Type::Undirected);
		bool succeeded = false;
		for (int failAt = 1; !succeeded && failAt < 40; ++failAt)
		{
			SCOPED_TRACE(failAt);
			Graph g = makeGraph(type);
			const Graph before(g);
			try
			{
				AllocationCounter failing(failAt);
				g.appendRenumbered(source, [](NodeInfo& n) { n.position.z() = 1.0; });
				succeeded = true;
			}
			catch (const std::bad_alloc&)
			{
				EXPECT_TRUE(sameGraphContent(before, g));
				// A failed append must not use up node ids: the largest id is rolled back as well.
				EXPECT_EQ(g.maxNodeId(), before.maxNodeId());
			}
			expectGraphInvariants(g);
		}
		EXPECT_TRUE(succeeded);
	}
}
