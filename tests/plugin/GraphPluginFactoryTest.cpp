// GraphPluginFactoryTest.cpp - the algorithm factory "Graph": its registration table, and the
// creation functions it makes for the plug-in's classes.
#include "graph/Graph.h"
#include "plugin/GraphAlgorithmTable.h"
#include "plugin/GraphPluginFactory.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>
#include <vector>
#include <stdexcept>

using namespace Tervanix;

namespace
{
	// One expected registration: id, menu name and whether it is an IO algorithm.
	struct Row
	{
		const char* id;
		const char* name;
		bool isIo;
	};

	/// The registration table, in registration order.
	const Row g_table[] = {
		{"Graph.CenterlineGraphExtraction", "Graph;Centerline Graph Extraction", false},
		{"Graph.CombineGraphs", "Graph;Combine Graphs", false},
		{"Graph.ComputeFeatures", "Graph;Compute Features", false},
		{"Graph.PartitionGraphs", "Graph;Partition Graphs", false},
		{"Graph.GraphSmoothing", "Graph;Graph Smoothing", false},
		{"Graph.GraphToPointCloud", "Graph;Extract Point Cloud", false},
		{"Graph.GraphReindexing", "Graph;Reindex Graph", false},
		{"Graph.MinimumSpanningTree", "Graph;Minimum Spanning Tree", false},
		{"Graph.NodeToEdgeFeature", "Graph;Node To Edge Feature", false},
		{"Graph.PruneTerminalPaths", "Graph;Prune Terminal Paths", false},
		{"Graph.DrawGraphAlgorithm", "Graph;Draw or edit Graph", false},
		{"Graph.EvaluateGraphAtImage", "Graph;Evaluate Graph At Image", false},
		{"Graph.GraphMLIo", "IO;Graph (graphml)", true},
		{"Graph.TransferGraphFeatureToMeshAlgorithm", "Graph;Transfer Graph Feature To Mesh", false},
		{"Graph.GraphToLabelMapAlgorithm", "Graph;Graph To Label Map", false},
	};

	// The number of OneGraphAlgorithm objects alive, to see that an instantiated algorithm is
	// destroyed with its owner.
	int g_live = 0;

	/// A test-only class: accepts one graph.
	class OneGraphAlgorithm : public Algorithm
	{
	public:
		OneGraphAlgorithm() { ++g_live; }
		~OneGraphAlgorithm() override { --g_live; }
		// Accepts exactly one data item, which must be a Graph; with out null it only answers
		// whether the data fits.
		static bool createCompatible(const DataList& data, Algorithm** out)
		{
			if (data.size() != 1 || data.getAll<Graph>().size() != 1)
				return false;
			if (out)
				*out = new OneGraphAlgorithm();
			return true;
		}
		void compute() override {}
	};

	class FailingAlgorithm : public Algorithm
	{
	public:
		// Throws from creation so the factory's handling of a failing creation can be checked.
		static bool createCompatible(const DataList&, Algorithm**) { throw std::runtime_error("out of memory"); }
		void compute() override {}
	};
}

// Descriptors come back in table order; each id is "Graph." plus the table's idArgument, no
// attribute bit is set, every row's class maps to its id, and no duplicate-registration warning is
// logged.
TEST(GraphPluginFactory, RegistersExactlyTheTableInOrder)
{
	Log::Capture log;
	GraphPluginFactory factory;
	EXPECT_EQ(factory.name(), "Graph");
	const std::vector<Row> expected(std::begin(g_table), std::end(g_table));
	const auto descriptors = factory.algorithmDescriptors();
	ASSERT_EQ(descriptors.size(), expected.size()) << "a row is missing or extra";
	const auto& table = graphAlgorithmTable();
	ASSERT_EQ(table.size(), expected.size());
	for (std::size_t i = 0; i < expected.size(); ++i)
	{
		const AlgorithmFactory::Descriptor* d = descriptors[i];
		SCOPED_TRACE(expected[i].id);
		EXPECT_EQ(d->id, expected[i].id);
		EXPECT_EQ(d->name, expected[i].name);
		EXPECT_EQ(d->isIo, expected[i].isIo);
		EXPECT_EQ(d->attributes.bits(), 0u);
		EXPECT_TRUE(d->create);
		EXPECT_TRUE(d->compatible);
		// The table row the descriptor came from, and its class in the type map.
		EXPECT_EQ("Graph." + std::string(table[i].idArgument), expected[i].id);
		ASSERT_EQ(factory.typeMap().count(table[i].type), 1u);
		EXPECT_EQ(factory.typeMap().at(table[i].type), expected[i].id);
	}
	EXPECT_EQ(factory.typeMap().size(), descriptors.size());	// one class per row
	EXPECT_EQ(log.count("Algorithm already registered"), 0);
}

TEST(GraphPluginFactory, GraphMLCreationGetsGlobalSettingsAndItsTitle)
{
	GraphPluginFactory factory;
	const AlgorithmFactory::Descriptor* d = factory.algorithmDescriptor("Graph.GraphMLIo");
	if (!d)
		GTEST_SKIP() << "GraphMLIoAlgorithm is not registered yet";
	// Created from an empty list; global settings must be applied exactly once, and the title is
	// the name without its category, so "IO;Graph (graphml)" becomes "Graph (graphml)".
	auto algorithm = d->create(DataList());
	ASSERT_TRUE(algorithm);
	auto* io = dynamic_cast<IoAlgorithm*>(algorithm.get());
	ASSERT_NE(io, nullptr);
	EXPECT_EQ(io->globalSettingsApplied(), 1);
	EXPECT_EQ(algorithm->factoryInfo().id, "Graph.GraphMLIo");
	EXPECT_EQ(algorithm->factoryInfo().title, "Graph (graphml)");
}

TEST(GraphPluginFactory, RejectedDataGivesNoAlgorithmAndNoMessage)
{
	Log::Capture log;
	GraphPluginFactory factory;
	Data notAGraph;
	Data another;
	// Three non-graph entries, one of them twice; every descriptor must refuse them and create
	// must return null, all without a log message.
	const DataList list{&notAGraph, &another, &notAGraph};
	for (const AlgorithmFactory::Descriptor* d : factory.algorithmDescriptors())
	{
		SCOPED_TRACE(d->id);
		EXPECT_FALSE(d->compatible(list));
		EXPECT_EQ(d->create(list), nullptr);
	}
	EXPECT_TRUE(log.messages().empty());
}

TEST(GraphPluginFactory, TestClassesRegisterUnderTheFactoryName)
{
	g_live = 0;
	Log::Capture log;
	GraphPluginFactory factory;
	const std::size_t before = factory.algorithmDescriptors().size();
	// A second registration under the id OneGraph is refused with a warning, so the count grows by
	// one only and the first class stays.
	factory.registerAlgorithm<OneGraphAlgorithm>("OneGraph", "Graph;One Graph");
	factory.registerAlgorithm<FailingAlgorithm>("OneGraph", "Graph;Failing");
	ASSERT_EQ(factory.algorithmDescriptors().size(), before + 1);
	EXPECT_TRUE(log.contains(Log::Warning, "Algorithm already registered: Graph.OneGraph"));

	factory.registerAlgorithm<FailingAlgorithm>("Failing", "Graph;Failing Title");
	// The exception from createCompatible becomes a null result and an error naming the full menu
	// name and the exception text.
	EXPECT_EQ(factory.algorithmDescriptor("Graph.Failing")->create(DataList()), nullptr);
	EXPECT_TRUE(log.contains(Log::Error, "Cannot create algorithm Graph;Failing Title: out of memory"));

	Graph graph(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	{
		// The title drops the "Graph;" category, the factory info keeps the data list, and leaving
		// the block destroys the algorithm, taking g_live back to 0.
		auto algorithm = factory.instantiateAlgorithm("Graph.OneGraph", DataList{&graph});
		ASSERT_TRUE(algorithm);
		EXPECT_EQ(algorithm->factoryInfo().title, "One Graph");
		EXPECT_EQ(algorithm->factoryInfo().data, DataList{&graph});
		EXPECT_EQ(g_live, 1);
	}
	EXPECT_EQ(g_live, 0);
}
