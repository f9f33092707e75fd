// GraphPluginControllerFactoryTest.cpp - the controller each registered algorithm gets, and the
// data-controller registration.
#include "graph/Graph.h"
#include "gui/GraphDataController.h"
#include "plugin/GraphPluginControllerFactory.h"
#include "plugin/GraphPluginFactory.h"
#include "sdk/gl/controllers/DataController.h"
#include "sdk/gl/controllers/DefaultAlgorithmController.h"
#include "sdk/gl/controllers/IoController.h"
#include "sdk/lib/FactoryRegistry.h"
#include "sdk/lib/Mesh.h"
#include "sdk/lib/SharedImage.h"
#include "sdk/lib/SharedImageSet.h"
#include "sdk/lib/TypedImage.h"
#include "support/QtTestApplication.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <typeindex>
#include <typeinfo>

using namespace Tervanix;

namespace
{
	// What kind of controller the factory must return for one algorithm.
	enum class Kind
	{
		None,		 ///< no controller
		Default,	 ///< exactly a DefaultAlgorithmController
		Io,			 ///< an IoController
		OwnDefault,	 ///< a class of the plug-in derived from DefaultAlgorithmController
	};

	// first and second are compared with selectsOutput and closesOnCompute of the returned panel.
	struct Expected
	{
		Kind kind;
		bool first;
		bool second;
	};

	/// By registered id: the controller table.
	const std::map<std::string, Expected> g_controllers = {
		{"Graph.CenterlineGraphExtraction", {Kind::Default, false, false}},
		{"Graph.CombineGraphs", {Kind::Default, false, false}},
		{"Graph.ComputeFeatures", {Kind::Default, true, false}},
		{"Graph.GraphSmoothing", {Kind::Default, false, false}},
		{"Graph.PartitionGraphs", {Kind::Default, false, false}},
		{"Graph.MinimumSpanningTree", {Kind::Default, true, false}},
		{"Graph.NodeToEdgeFeature", {Kind::Default, false, false}},
		{"Graph.PruneTerminalPaths", {Kind::Default, false, false}},
		{"Graph.GraphReindexing", {Kind::Default, false, false}},
		{"Graph.DrawGraphAlgorithm", {Kind::OwnDefault, false, false}},
		{"Graph.EvaluateGraphAtImage", {Kind::Default, false, false}},
		{"Graph.GraphMLIo", {Kind::Io, true, false}},
		{"Graph.TransferGraphFeatureToMeshAlgorithm", {Kind::OwnDefault, false, false}},
		{"Graph.GraphToLabelMapAlgorithm", {Kind::Default, true, false}},
		{"Graph.GraphToPointCloud", {Kind::None, false, false}},
	};

	// An algorithm the Graph plug-in does not register, to check that the factory ignores it.
	class ForeignAlgorithm : public Algorithm
	{
	public:
		void compute() override {}
	};

	class AnyDataController : public DataController
	{
	public:
		// Accepts any non-empty list and builds a controller only when out is given.
		static bool createCompatible(const DataList& data, DataController** out)
		{
			if (out && !data.empty())
				*out = new AnyDataController();
			return !data.empty();
		}
	};

	class OtherControllerFactory : public AlgorithmControllerFactory
	{
	public:
		// The name differs from the plug-in's own "Graph;Graph Display" in category, letter case
		// and spacing, yet DataControllerLeftOutWhenTheHostKnowsTheNameAlready shows it still
		// counts as a known name.
		OtherControllerFactory()
			: AlgorithmControllerFactory("Other")
		{
			registerDataController<AnyDataController>("Viewers;  graph DISPLAY ");
		}
	};

	// The factory registry is global, so it is cleared before and after each test; a Qt
	// application must exist first for the GUI controllers.
	struct GraphPluginControllerFactoryTest : ::testing::Test
	{
		void SetUp() override
		{
			ensureQtApplication();
			FactoryRegistry::get().clear();
		}
		void TearDown() override { FactoryRegistry::get().clear(); }
	};

	std::unique_ptr<Data> labelVolume()
	{
		// A 4x4x4 volume of zeros marked as a label map, for algorithms that need one beside or
		// instead of a graph.
		std::shared_ptr<MemImage> pixels(TypedImage<std::uint8_t>::zeros(Vector3i64(4, 4, 4)));
		auto set = std::make_unique<SharedImageSet>(std::make_shared<SharedImage>(pixels));
		set->setModality(Data::LABEL);
		return set;
	}
}

// For each registered algorithm the first candidate list that creates it is used, then the
// controller's class and two flags are checked against the table; checked proves no descriptor was
// skipped.
TEST_F(GraphPluginControllerFactoryTest, EachRegisteredAlgorithmGetsItsController)
{
	GraphPluginFactory algorithms;
	GraphPluginControllerFactory controllers;
	EXPECT_EQ(controllers.name(), "Graph");

	Graph g1(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	Graph g2(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	std::unique_ptr<Data> label = labelVolume();
	Mesh mesh;
	const DataList candidates[] = {DataList(), DataList{&g1}, DataList{&g1, &g2}, DataList{&g1, label.get()}, DataList{label.get()}, DataList{&g1, &mesh}};

	int checked = 0;
	for (const AlgorithmFactory::Descriptor* d : algorithms.algorithmDescriptors())
	{
		SCOPED_TRACE(d->id);
		ASSERT_EQ(g_controllers.count(d->id), 1u);
		std::unique_ptr<Algorithm> algorithm;
		for (const DataList& data : candidates)
			if ((algorithm = d->create(data)))
				break;
		// A new algorithm that needs other data gets a candidate list above.
		ASSERT_TRUE(algorithm) << "none of the candidate data lists makes this algorithm";
		++checked;
		const Expected expected = g_controllers.at(d->id);
		std::unique_ptr<AlgorithmController> controller(controllers.create(algorithm.get()));
		if (expected.kind == Kind::None)
		{
			EXPECT_EQ(controller, nullptr);
			continue;
		}
		ASSERT_NE(controller, nullptr);
		EXPECT_EQ(controller->algorithm(), algorithm.get());
		auto* panel = dynamic_cast<DefaultAlgorithmController*>(controller.get());
		ASSERT_NE(panel, nullptr);
		EXPECT_EQ(panel->title(), QString());
		EXPECT_EQ(panel->selectsOutput(), expected.first);
		EXPECT_EQ(panel->closesOnCompute(), expected.second);
		const AlgorithmController& made = *controller;
		// typeid on a reference to a polymorphic object gives its dynamic class, so Default means
		// exactly DefaultAlgorithmController and not a subclass.
		const std::type_info& type = typeid(made);
		if (expected.kind == Kind::Default)
			EXPECT_EQ(type, typeid(DefaultAlgorithmController));
		else if (expected.kind == Kind::Io)
			EXPECT_EQ(type, typeid(IoController));
		else
			EXPECT_TRUE(type != typeid(DefaultAlgorithmController) && type != typeid(IoController));
	}
	EXPECT_EQ(checked, static_cast<int>(algorithms.algorithmDescriptors().size()));
}

// Neither null nor an algorithm from outside the plug-in gets a controller.
TEST_F(GraphPluginControllerFactoryTest, NoControllerForNullOrForeignAlgorithms)
{
	GraphPluginControllerFactory controllers;
	EXPECT_EQ(controllers.create(nullptr), nullptr);
	ForeignAlgorithm foreign;
	EXPECT_EQ(controllers.create(&foreign), nullptr);
}

TEST_F(GraphPluginControllerFactoryTest, DataControllerLeftOutWhenTheHostKnowsTheNameAlready)
{
	FactoryRegistry::get().addAlgorithmControllerFactory(std::make_unique<OtherControllerFactory>());
	GraphPluginControllerFactory controllers;
	// With the name already known, the factory registers no data controller at all: no name, no
	// creator and no type-map entry.
	EXPECT_TRUE(controllers.dataControllerNames().empty());
	EXPECT_TRUE(controllers.dataControllerCreators().empty());
	EXPECT_TRUE(controllers.typeMap().empty());
}

TEST_F(GraphPluginControllerFactoryTest, GraphDisplayControllerRegisteredAndCreatedOnlyByName)
{
	ensureQtApplication();
	GraphPluginControllerFactory controllers;
	// The creator returns the registered name whatever it is asked, and builds a controller only
	// when the requested name equals it byte for byte; the empty and lower-case names leave out
	// null.
	ASSERT_EQ(controllers.dataControllerNames(), std::vector<std::string>{"Graph;Graph Display"});
	ASSERT_EQ(controllers.dataControllerCreators().size(), 1u);
	const auto& creator = controllers.dataControllerCreators().front();
	Graph a(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	Graph b(Graph::Type::Directed, Graph::Dimension::TwoD);
	DataController* out = nullptr;
	EXPECT_EQ(creator(DataList{&a, &b}, "", &out), "Graph;Graph Display");
	EXPECT_EQ(out, nullptr);
	EXPECT_EQ(creator(DataList{&a, &b}, "graph;graph display", &out), "Graph;Graph Display");
	EXPECT_EQ(out, nullptr) << "the name is compared byte for byte";
	EXPECT_EQ(creator(DataList{&a, &b}, "Graph;Graph Display", &out), "Graph;Graph Display");
	ASSERT_NE(out, nullptr);
	std::unique_ptr<DataController> owned(out);
	// The controller holds the list's graphs in their order.
	EXPECT_EQ(static_cast<GraphDataController*>(out)->graphs(), (std::vector<Graph*>{&a, &b}));
	// The type map links GraphDataController to the same name.
	EXPECT_EQ(controllers.typeMap().at(std::type_index(typeid(GraphDataController))), "Graph;Graph Display");
}
