// GraphDataAnnotationFactoryTest.cpp - descriptions and copies of graphs, and nothing for other data.
#include "graph/Graph.h"
#include "plugin/GraphDataAnnotationFactory.h"

#include <gtest/gtest.h>

using namespace Tervanix;

namespace
{
	// An undirected path of three nodes on the x axis, 1 apart, joined by two edges of diameter
	// 0.5.
	Graph threeNodesTwoEdges()
	{
		Graph graph(Graph::Type::Undirected, Graph::Dimension::ThreeD);
		const unsigned long a = graph.addNode(Graph::NodeInfo(Eigen::Vector3d(0, 0, 0), {}));
		const unsigned long b = graph.addNode(Graph::NodeInfo(Eigen::Vector3d(1, 0, 0), {}));
		const unsigned long c = graph.addNode(Graph::NodeInfo(Eigen::Vector3d(2, 0, 0), {}));
		graph.addEdge(a, b, Graph::EdgeInfo{{0.5}, {}});
		graph.addEdge(b, c, Graph::EdgeInfo{{0.5}, {}});
		return graph;
	}
}

// Only a Graph gets a description; any other Data gets an empty string, and a graph gets no
// annotation, no icon and no compatible annotation names.
TEST(GraphDataAnnotationFactory, DescribesGraphsOnly)
{
	GraphDataAnnotationFactory factory;
	EXPECT_EQ(factory.dataDescription(Graph(Graph::Type::Directed, Graph::Dimension::TwoD)), "Graph with 0 nodes and 0 edges");
	EXPECT_EQ(factory.dataDescription(threeNodesTwoEdges()), "Graph with 3 nodes and 2 edges");
	Data other;
	EXPECT_EQ(factory.dataDescription(other), "");

	Graph graph = threeNodesTwoEdges();
	EXPECT_EQ(factory.createDataAnnotation("anything", graph), nullptr);
	EXPECT_TRUE(factory.compatibleDataAnnotations(graph).empty());
	EXPECT_EQ(factory.dataIconPath(graph), "");
	EXPECT_TRUE(factory.dataAttributes(other).empty());
}

TEST(GraphDataAnnotationFactory, AttributesSummariseTheGraphInNumbersThatReadBack)
{
	GraphDataAnnotationFactory factory;
	Graph graph = threeNodesTwoEdges();
	// Moving the node at x=2 to x=1.1 makes the second edge 1.1-1 long, which in doubles is not
	// exactly 0.1.
	graph.editEachNode([](unsigned long, Graph::NodeInfo& node) {	// a length that has no short decimal
		if (node.position.x() == 2.0)
			node.position = Eigen::Vector3d(1.1, 0, 0);
	});
	using Attributes = std::vector<std::pair<std::string, std::string>>;
	const Attributes attributes = factory.dataAttributes(graph);
	// For this path: one component, no cycles, no branch points and two end points; the total
	// length is taken from the result and checked numerically on the next line.
	EXPECT_EQ(attributes, (Attributes{{"nodes", "3"}, {"edges", "2"}, {"components", "1"}, {"cycles", "0"}, {"branch points", "0"}, {"end points", "2"},
							  {"total length", attributes[6].second}, {"diameter min", "0.5"}, {"diameter max", "0.5"}}));
	// The text must read back as the very same double, so printing too few digits would fail here.
	EXPECT_EQ(std::stod(attributes[6].second), 1.0 + (Eigen::Vector3d(1.1, 0, 0) - Eigen::Vector3d(1, 0, 0)).norm());	// to the last bit
	// A graph without edges has no diameter range, so the two diameter entries are left out,
	// giving 7 instead of 9.
	EXPECT_EQ(factory.dataAttributes(Graph(Graph::Type::Undirected, Graph::Dimension::ThreeD)).size(), 7u);	// no edges, no diameter range
}

// The clone copies the name and the highest id, and later changes to it leave the source's counts
// as they were.
TEST(GraphDataAnnotationFactory, CloneIsAnIndependentGraph)
{
	GraphDataAnnotationFactory factory;
	Graph source = threeNodesTwoEdges();
	source.setName("vessels");
	std::unique_ptr<Data> copy = factory.cloneData(&source);
	auto* graph = dynamic_cast<Graph*>(copy.get());
	ASSERT_NE(graph, nullptr);
	EXPECT_EQ(graph->name(), "vessels");
	EXPECT_EQ(factory.dataDescription(*graph), "Graph with 3 nodes and 2 edges");

	const unsigned long next = graph->addNode(Graph::NodeInfo());
	EXPECT_EQ(next, source.maxNodeId() + 1);	// the copy continues the source's ids
	graph->addEdge(1, next, Graph::EdgeInfo{{1.0}, {}});
	EXPECT_EQ(factory.dataDescription(source), "Graph with 3 nodes and 2 edges");
	EXPECT_EQ(factory.dataDescription(*graph), "Graph with 4 nodes and 3 edges");
}

TEST(GraphDataAnnotationFactory, NoCloneOfNullOrOtherData)
{
	GraphDataAnnotationFactory factory;
	Data other;
	EXPECT_EQ(factory.cloneData(nullptr), nullptr);
	EXPECT_EQ(factory.cloneData(&other), nullptr);
}
