// NodeToEdgeFeatureAlgorithmTest.cpp - sum, difference and mean of a node feature on the edges,
// the choice of the feature by name or index, and refused selections.
#include "algorithms/NodeToEdgeFeatureAlgorithm.h"

#include "sdk/core/Log.h"
#include "support/GraphInvariants.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Tervanix;

namespace
{
	using Mode = NodeToEdgeFeatureAlgorithm::Mode;

	/// Nodes 1, 2, 3 with "pressure" 10, 4, 7 and "flow" 1, 2, 3; edges 1-2 and 3-2 (directed: 1->2, 3->2).
	Graph fixture(Graph::Type type)
	{
		Graph graph(type, Graph::Dimension::ThreeD);
		// Descriptor order fixes the feature indices: "pressure" is index 0 and "flow" index 1,
		// which the index fallback relies on; each node's value list below follows the same order.
		graph.addNodeFeatureDescriptors({{"pressure", 0.0}, {"flow", 0.0}});
		const double pressure[] = {10, 4, 7};
		for (int i = 0; i < 3; ++i)
			graph.addNode(Graph::NodeInfo(Eigen::Vector3d(i, 0, 0), {pressure[i], double(i + 1)}));
		graph.addEdge(1, 2, Graph::EdgeInfo{});
		graph.addEdge(3, 2, Graph::EdgeInfo{});
		return graph;
	}

	double edgeValue(const Graph& graph, unsigned long a, unsigned long b, const std::string& name)
	{
		// Looks the edge feature up by name on each call, so it finds the value wherever the
		// algorithm placed its descriptor; dereferencing the optional assumes the feature exists,
		// so callers only ask after a successful run.
		return graph.edge(a, b)->features.at(static_cast<std::size_t>(*graph.getEdgeFeatureIdx(name)));
	}

	// Sets name and index together so each call states both; the results stay in the graph itself,
	// so takeOutput is expected to hand back nothing, and the status is 0 on success and 2 on a
	// refused selection in these tests.
	int run(Graph& graph, Mode mode, const std::string& name, std::optional<int> index = std::nullopt)
	{
		NodeToEdgeFeatureAlgorithm algorithm(graph);
		algorithm.m_mode.setValue(mode);
		algorithm.m_nodeFeatureName.setValue(name);
		algorithm.m_nodeFeatureIndex.setValue(index);
		algorithm.compute();
		EXPECT_TRUE(algorithm.takeOutput().empty());
		return algorithm.status();
	}
}

TEST(NodeToEdgeFeatureAlgorithmTest, SumDifferenceAndMeanOnBothGraphTypes)
{
	struct Case
	{
		Graph::Type type;
		Mode mode;
		const char* feature;
		double edge12;
		double edge32;
	};
	// Pressure 10, 4, 7 on nodes 1, 2, 3: edge 1-2 sums to 14, differs by 10 - 4 = 6 and averages
	// 7; edge 3-2 gives 11, 7 - 4 = 3 and 5.5, the first node of the edge as added minus the
	// second.
	const Case cases[] = {
		{Graph::Type::Undirected, Mode::Sum, "NodeFeatureSum", 14, 11},
		{Graph::Type::Undirected, Mode::Difference, "NodeFeatureDifference", 6, 3},
		{Graph::Type::Undirected, Mode::Average, "NodeFeatureAverage", 7, 5.5},
		{Graph::Type::Directed, Mode::Sum, "NodeFeatureSum", 14, 11},
		// Start of the edge minus its end.
		{Graph::Type::Directed, Mode::Difference, "NodeFeatureDifference", 6, 3},
		{Graph::Type::Directed, Mode::Average, "NodeFeatureAverage", 7, 5.5},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.feature << (c.type == Graph::Type::Directed ? " directed" : " undirected"));
		Graph graph = fixture(c.type);
		ASSERT_EQ(run(graph, c.mode, "pressure"), 0);
		EXPECT_EQ(edgeValue(graph, 1, 2, c.feature), c.edge12);
		EXPECT_EQ(edgeValue(graph, 3, 2, c.feature), c.edge32);
		// In an undirected graph the reverse lookup reaches the same edge, so it must carry the
		// same value; the directed graph has no 2->1 edge to ask.
		if (c.type == Graph::Type::Undirected)
		{
			EXPECT_EQ(edgeValue(graph, 2, 1, c.feature), c.edge12);
		}
		EXPECT_TRUE(keepsGraphInvariants(graph));
	}

	// A directed edge pointing the other way gives the negative difference.
	Graph reversed(Graph::Type::Directed, Graph::Dimension::ThreeD);
	reversed.addNodeFeatureDescriptors({{"pressure", 0.0}});
	reversed.addNode(Graph::NodeInfo(Eigen::Vector3d::Zero(), {4}));
	reversed.addNode(Graph::NodeInfo(Eigen::Vector3d::Zero(), {10}));
	reversed.addEdge(1, 2, Graph::EdgeInfo{});
	// Node 1 holds 4 and node 2 holds 10, so start minus end is 4 - 10 = -6.
	ASSERT_EQ(run(reversed, Mode::Difference, "pressure"), 0);
	EXPECT_EQ(edgeValue(reversed, 1, 2, "NodeFeatureDifference"), -6);
}

TEST(NodeToEdgeFeatureAlgorithmTest, FeatureChosenByNameThenIndexAndReusedOnRerun)
{
	Graph graph = fixture(Graph::Type::Undirected);
	// The name wins over the index.
	ASSERT_EQ(run(graph, Mode::Sum, "flow", 0), 0);
	EXPECT_EQ(edgeValue(graph, 1, 2, "NodeFeatureSum"), 3);
	// An unknown name falls back to the index.
	ASSERT_EQ(run(graph, Mode::Sum, "no feature selected", 0), 0);
	// Index 0 is "pressure": 10 + 4 = 14, replacing the 3 written by the first run.
	EXPECT_EQ(edgeValue(graph, 1, 2, "NodeFeatureSum"), 14);
	// The second run overwrote the same feature.
	EXPECT_EQ(graph.edgeFeatureDescriptors().size(), 2u);

	// Node features but no edges: the descriptor only.
	Graph lonely(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	lonely.addNodeFeatureDescriptors({{"pressure", 0.0}});
	lonely.addNode(Graph::NodeInfo(Eigen::Vector3d::Zero(), {1}));
	// With no edges there is no value to write, yet the run succeeds and still registers the edge
	// feature descriptor.
	ASSERT_EQ(run(lonely, Mode::Average, "pressure"), 0);
	EXPECT_TRUE(lonely.getEdgeFeatureIdx("NodeFeatureAverage").has_value());
}

TEST(NodeToEdgeFeatureAlgorithmTest, SelectionsThatNameNoFeatureWriteNothing)
{
	struct Case
	{
		const char* name;
		std::optional<int> index;
	};
	// -1 must not pass as a huge unsigned index; 2 is one past the two node features.
	for (const Case c : {Case{"no feature selected", std::nullopt}, Case{"missing", -1}, Case{"missing", 2}, Case{"missing", -2147483647 - 1}})
	{
		// value_or(999) only labels the trace for the case without an index.
		SCOPED_TRACE(testing::Message() << c.name << " " << c.index.value_or(999));
		Graph graph = fixture(Graph::Type::Undirected);
		Log::Capture capture;
		EXPECT_EQ(run(graph, Mode::Sum, c.name, c.index), 2);
		EXPECT_TRUE(capture.contains(Log::Error, "Selected node feature does not exist."));
		// A refused selection registers nothing, not even the descriptor that the edgeless
		// successful run adds.
		EXPECT_FALSE(graph.getEdgeFeatureIdx("NodeFeatureSum").has_value());
	}

	Graph plain(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	Log::Capture capture;
	// A graph without node features is refused with its own message, although "pressure" with
	// index 0 would name a feature on the fixture.
	EXPECT_EQ(run(plain, Mode::Sum, "pressure", 0), 2);
	EXPECT_TRUE(capture.contains(Log::Error, "No node features found."));
}

TEST(NodeToEdgeFeatureAlgorithmTest, ParametersAndCompatibility)
{
	Graph graph = fixture(Graph::Type::Undirected);
	NodeToEdgeFeatureAlgorithm algorithm(graph);
	EXPECT_EQ(algorithm.m_mode.attribute("values"), "Sum, Difference, Average");
	// The name parameter lists the graph's node feature names joined by commas without spaces,
	// unlike the mode list.
	EXPECT_EQ(algorithm.m_nodeFeatureName.attribute("values"), "pressure,flow");
	EXPECT_EQ(algorithm.m_nodeFeatureName.value(), "no feature selected");
	EXPECT_FALSE(algorithm.m_nodeFeatureIndex.value().has_value());

	Graph other = fixture(Graph::Type::Undirected);
	Data image("image");
	// One graph plus another kind of data is accepted; two graphs, or an empty list, are not.
	EXPECT_TRUE(NodeToEdgeFeatureAlgorithm::createCompatible(DataList{&graph, &image}, nullptr));
	EXPECT_FALSE(NodeToEdgeFeatureAlgorithm::createCompatible(DataList{&graph, &other}, nullptr));
	EXPECT_FALSE(NodeToEdgeFeatureAlgorithm::createCompatible(DataList{}, nullptr));
}
