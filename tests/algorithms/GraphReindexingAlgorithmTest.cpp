// GraphReindexingAlgorithmTest.cpp - depth-first renumbering against a reference order on small
// trees, the largest-diameter root, in-place runs that keep the user's settings, and refusals.
#include "algorithms/GraphReindexingAlgorithm.h"

#include "graph/GraphDisplayOptions.h"
#include "sdk/core/Log.h"
#include "support/GraphInvariants.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

using namespace Tervanix;

namespace
{
	using Mode = GraphReindexingAlgorithm::Mode;
	using Edges = std::vector<std::pair<unsigned long, unsigned long>>;

	/// Nodes with the given ids (position x = old id, so a node can be recognised), then the edges
	/// with "diameter" values.
	Graph tree(const std::vector<unsigned long>& ids, const Edges& edges, const std::vector<double>& diameters = {}, Graph::Type type = Graph::Type::Undirected)
	{
		// Each node's x coordinate is set to its own id, so oldIds can tell which original node
		// ended up under which new id after renumbering.
		Graph graph(type, Graph::Dimension::ThreeD);
		for (unsigned long id : ids)
			graph.addOrReplaceNode(id, Graph::NodeInfo(Eigen::Vector3d(double(id), 0, 0), {}));
		for (std::size_t i = 0; i < edges.size(); ++i)
		{
			Graph::EdgeInfo info;
			// Each edge carries one feature: the diameter at the same index if one was given,
			// otherwise 1.0. For example, three edges with diameters {2.0, 3.5} give the third
			// edge 1.0.
			info.features = {i < diameters.size() ? diameters[i] : 1.0};
			graph.addEdge(edges[i].first, edges[i].second, info);
		}
		return graph;
	}

	/// New id to old id, read back from the positions.
	std::map<unsigned long, unsigned long> oldIds(const Graph& graph)
	{
		std::map<unsigned long, unsigned long> result;
		// The ids used here are small integers, so storing them as doubles in x and casting back
		// returns them exactly.
		graph.forEachNode([&](unsigned long id, const Graph::NodeInfo& node) { result[id] = static_cast<unsigned long>(node.position.x()); });
		return result;
	}

	/// The reference: a recursive depth-first numbering that enters the highest-id neighbour first,
	/// as a stack filled in ascending order hands them out.
	void reference(const Graph& graph, unsigned long node, std::map<unsigned long, unsigned long>& numbering, std::map<unsigned long, unsigned long>& byNew)
	{
		std::vector<unsigned long> stack = {node};
		// A node is marked when it is pushed, not when it is popped, so no node enters the stack
		// twice; seen[neighbor] inserts false for a node not met before.
		std::map<unsigned long, bool> seen = {{node, true}};
		while (!stack.empty())
		{
			const unsigned long id = stack.back();
			stack.pop_back();
			// Since C++17 the right side is evaluated before numbering[id] inserts the key, so the
			// first node popped gets 1, the next 2, and so on.
			numbering[id] = numbering.size() + 1;
			byNew[numbering[id]] = id;
			// Entries that test false are skipped. Neighbours are pushed in neighbourhood order,
			// so the last one pushed is the next one numbered.
			for (const auto& [neighbor, entry] : graph.neighborhood(id))
				if (entry && !seen[neighbor])
				{
					seen[neighbor] = true;
					stack.push_back(neighbor);
				}
		}
	}

	// A root is written only in Manual mode, because LargestDiameter picks its own root. Returning
	// the algorithm lets callers read the status, parameters and output afterwards.
	std::unique_ptr<GraphReindexingAlgorithm> runOn(Graph& graph, Mode mode, unsigned long root, bool inPlace = false)
	{
		auto algorithm = std::make_unique<GraphReindexingAlgorithm>(graph);
		algorithm->m_mode.setValue(mode);
		if (mode == Mode::Manual)
			algorithm->m_rootIndex.setValue(root);
		algorithm->m_inPlace.setValue(inPlace);
		algorithm->compute();
		return algorithm;
	}
}

TEST(GraphReindexingAlgorithmTest, RenumbersDepthFirstFromTheRoot)
{
	struct Case
	{
		const char* name;
		std::vector<unsigned long> ids;
		Edges edges;
		unsigned long root;
		std::map<unsigned long, unsigned long> expected;  ///< new id -> old id
	};
	// Trace of the star case: root 5 gets 1, then 1, 2 and 7 are pushed; 7 pops as 2, 2 as 3, and
	// 1 as 4.
	const Case cases[] = {
		{"path 3-1-2 from 3", {1, 2, 3}, {{3, 1}, {1, 2}}, 3, {{1, 3}, {2, 1}, {3, 2}}},
		{"star around 5", {1, 2, 5, 7}, {{5, 1}, {5, 2}, {5, 7}}, 5, {{1, 5}, {2, 7}, {3, 2}, {4, 1}}},
		{"two-level tree", {1, 2, 3, 4, 5, 6}, {{1, 2}, {1, 3}, {2, 4}, {2, 5}, {3, 6}}, 1, {{1, 1}, {2, 3}, {3, 6}, {4, 2}, {5, 5}, {6, 4}}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		Graph graph = tree(c.ids, c.edges);
		const Graph before(graph);
		auto algorithm = runOn(graph, Mode::Manual, c.root);
		ASSERT_EQ(algorithm->status(), 0);
		EXPECT_TRUE(sameGraphContent(before, graph));	// not in place
		OwningDataList out = algorithm->takeOutput();
		ASSERT_EQ(out.size(), 1u);
		const Graph& renumbered = dynamic_cast<const Graph&>(*out.get(0));
		EXPECT_EQ(oldIds(renumbered), c.expected);
		// New ids are 1..n with no gaps, so the largest id equals the node count even when old ids
		// such as 7 were larger.
		EXPECT_EQ(renumbered.maxNodeId(), c.ids.size());
		EXPECT_EQ(renumbered.numEdges(), graph.numEdges());
		// Every edge survives with its record.
		graph.forEachEdge([&](const Graph::EdgeInfo& edge, unsigned long a, unsigned long b) {
			// The expected new-to-old map is inverted to old-to-new, so each original edge's ends
			// can be looked up in the renumbered graph.
			std::map<unsigned long, unsigned long> newId;
			for (const auto& [n, o] : c.expected)
				newId[o] = n;
			ASSERT_TRUE(renumbered.edge(newId[a], newId[b]));
			// The whole edge record is compared, so features such as diameter must carry over with
			// the edge.
			EXPECT_EQ(*renumbered.edge(newId[a], newId[b]), edge);
		});
		EXPECT_TRUE(keepsGraphInvariants(renumbered));
		EXPECT_TRUE(algorithm->takeOutput().empty());
	}

	// A larger random-shaped tree against the reference walk, every node as root in turn.
	Graph big = tree({2, 4, 6, 8, 10, 12, 14, 16, 18}, {{10, 2}, {10, 16}, {2, 8}, {2, 4}, {16, 6}, {16, 18}, {6, 12}, {8, 14}});
	// The roots include leaves (14, 18) as well as inner nodes. The same graph is reused because
	// runs that are not in place leave it unchanged.
	for (unsigned long root : {2ul, 10ul, 14ul, 18ul})
	{
		SCOPED_TRACE(root);
		auto algorithm = runOn(big, Mode::Manual, root);
		ASSERT_EQ(algorithm->status(), 0);
		OwningDataList out = algorithm->takeOutput();
		std::map<unsigned long, unsigned long> numbering, byNew;
		reference(big, root, numbering, byNew);
		EXPECT_EQ(oldIds(dynamic_cast<const Graph&>(*out.get(0))), byNew);
	}
}

TEST(GraphReindexingAlgorithmTest, LargestDiameterRoot)
{
	// Terminal edges 1-4 (2.0), 2-4 (3.5), 3-4 (3.5): the lower id of the two thickest ends wins.
	Graph graph = tree({1, 2, 3, 4}, {{4, 1}, {4, 2}, {4, 3}}, {2.0, 3.5, 3.5});
	// The root argument 0 is ignored outside Manual mode; after the run, m_rootIndex holds the
	// root the algorithm chose.
	auto algorithm = runOn(graph, Mode::LargestDiameter, 0);
	ASSERT_EQ(algorithm->status(), 0);
	// Nodes 2 and 3 tie at 3.5, and the lower id, 2, is chosen.
	EXPECT_EQ(algorithm->m_rootIndex.value(), 2u);
	// The chosen root becomes new id 1.
	EXPECT_EQ(oldIds(dynamic_cast<const Graph&>(*algorithm->takeOutput().get(0))).at(1), 2u);

	// A directed tree: a target holds only a marker and scores nothing, the thick source wins.
	Graph directed = tree({1, 2, 3}, {{1, 2}, {2, 3}}, {5.0, 9.0}, Graph::Type::Directed);
	// Node 1 is the source of the 5.0 edge. Node 3 ends the thicker 9.0 edge only as a target, so
	// the thinner source wins.
	auto d = runOn(directed, Mode::LargestDiameter, 0);
	ASSERT_EQ(d->status(), 0);
	EXPECT_EQ(d->m_rootIndex.value(), 1u);

	// Without "diameter": the message, then "rootIndex" 0 is no node.
	Graph bare = tree({1, 2}, {{1, 2}});
	// With the descriptors cleared, no "diameter" feature can be found.
	bare.clearFeatureDescriptors();
	Log::Capture capture;
	EXPECT_EQ(runOn(bare, Mode::LargestDiameter, 0)->status(), 1);
	EXPECT_TRUE(capture.contains(Log::Error, "No diameter feature found. Please compute diameter using Compute Features."));
	EXPECT_TRUE(capture.contains(Log::Error, "Invalid root node index selected."));
}

// The graph is renumbered in place from root 9, so 9 becomes 1, 7 becomes 2 and 3 stays 3, while
// the name, matrix and point size set beforehand must survive.
TEST(GraphReindexingAlgorithmTest, InPlaceKeepsNameMatrixAndDisplayOptions)
{
	Graph graph = tree({3, 7, 9}, {{3, 7}, {7, 9}});
	graph.setName("carotid");
	Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
	m(0, 3) = 5.0;
	graph.setMatrixToWorld(m);
	graph.components().get<GraphDisplayOptions>()->generalOptions->pointSize.setValue(21.0);

	auto algorithm = runOn(graph, Mode::Manual, 9, true);
	ASSERT_EQ(algorithm->status(), 0);
	// An in-place run hands out no output.
	EXPECT_TRUE(algorithm->takeOutput().empty());
	EXPECT_EQ(oldIds(graph), (std::map<unsigned long, unsigned long>{{1, 9}, {2, 7}, {3, 3}}));
	EXPECT_EQ(graph.maxNodeId(), 3u);
	EXPECT_EQ(graph.name(), "carotid");
	EXPECT_EQ(graph.matrixToWorld(), m);
	EXPECT_EQ(graph.components().get<GraphDisplayOptions>()->generalOptions->pointSize.value(), 21.0);
	EXPECT_TRUE(keepsGraphInvariants(graph));
}

TEST(GraphReindexingAlgorithmTest, RefusalsLeaveTheGraphAndTheOutputAlone)
{
	struct Case
	{
		const char* name;
		Graph graph;
		unsigned long root;
		const char* message;
	};
	Case cases[] = {
		{"root 0", tree({1, 2}, {{1, 2}}), 0, "Invalid root node index selected."},
		{"empty graph", tree({}, {}), 1, "Invalid root node index selected."},
		{"two components", tree({1, 2, 3, 4}, {{1, 2}, {3, 4}}), 1, "GraphReindexingAlgorithm requires a connected graph. Please run Partition Graph first."},
		{"directed, root not a source", tree({1, 2}, {{1, 2}}, {}, Graph::Type::Directed), 2, "GraphReindexingAlgorithm requires a connected graph. Please run Partition Graph first."},
	};
	// The loop uses a non-const reference because runOn needs a mutable Graph.
	for (Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		const Graph before(c.graph);
		Log::Capture capture;
		auto algorithm = runOn(c.graph, Mode::Manual, c.root, true);
		EXPECT_EQ(algorithm->status(), 1);
		EXPECT_TRUE(capture.contains(Log::Error, c.message));
		EXPECT_TRUE(sameGraphContent(before, c.graph));
		EXPECT_TRUE(algorithm->takeOutput().empty());
	}
}

TEST(GraphReindexingAlgorithmTest, ParametersAndCompatibility)
{
	Graph graph = tree({1, 40}, {{1, 40}});
	// After node 40 is removed only node 1 is left, yet the limit checked below is still 40.
	graph.removeNode(40);
	GraphReindexingAlgorithm algorithm(graph);
	EXPECT_EQ(algorithm.m_mode.attribute("values"), "Manual,Largest Diameter");
	EXPECT_EQ(algorithm.m_rootIndex.attribute("max"), "40");
	EXPECT_EQ(algorithm.m_rootIndex.label(), "Root index");
	EXPECT_EQ(algorithm.m_rootIndex.attribute("hidden"), "false");
	// Switching to LargestDiameter hides the root index parameter.
	algorithm.m_mode.setValue(Mode::LargestDiameter);
	EXPECT_EQ(algorithm.m_rootIndex.attribute("hidden"), "true");

	Graph other = tree({1}, {});
	Data data("data");
	// One graph among other data and a null entry is accepted, while two graphs are refused.
	EXPECT_TRUE(GraphReindexingAlgorithm::createCompatible(DataList{&data, &graph, nullptr}, nullptr));
	EXPECT_FALSE(GraphReindexingAlgorithm::createCompatible(DataList{&graph, &other}, nullptr));
}
