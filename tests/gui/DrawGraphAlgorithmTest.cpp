// DrawGraphAlgorithmTest.cpp - what the drawing algorithm accepts, the graph it makes and hands out.
#include "gui/DrawGraphAlgorithm.h"
#include "gui/GlGraph.h"
#include "sdk/core/Properties.h"
#include "sdk/lib/SharedImage.h"
#include "sdk/lib/SharedImageSet.h"
#include "sdk/lib/TypedImage.h"
#include "support/GraphInvariants.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

using namespace Tervanix;

// Each case calls createCompatible twice, first with a null out-pointer so it only answers whether
// the selection fits, then with &made so it also builds the algorithm. An accepted case must build
// one whose inputGraph is the selected graph, or null for an empty selection; a rejected case must
// leave made null.
TEST(DrawGraphAlgorithm, AcceptsNothingOrExactlyOneGraph)
{
	Graph a(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	Graph b(Graph::Type::Directed, Graph::Dimension::TwoD);
	// A 2 x 2 x 2 zero image wrapped in a SharedImageSet gives the selections a Data that is not a
	// Graph.
	std::shared_ptr<MemImage> pixels(TypedImage<std::uint8_t>::zeros(Vector3i64(2, 2, 2)));
	SharedImageSet image(std::make_shared<SharedImage>(pixels));

	struct Case
	{
		const char* name;
		DataList data;
		bool accepted;
		// Null where nothing is accepted, and also for the empty selection, whose algorithm is
		// built with no graph to edit.
		Graph* input;
	};
	const Case cases[] = {
		{"empty selection", DataList(), true, nullptr},
		{"one graph", DataList{&a}, true, &a},
		{"two graphs", DataList{&a, &b}, false, nullptr},
		{"one image", DataList{&image}, false, nullptr},
		{"one empty entry", DataList{static_cast<Data*>(nullptr)}, false, nullptr},
		{"graph and image", DataList{&a, &image}, false, nullptr},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		EXPECT_EQ(DrawGraphAlgorithm::createCompatible(c.data, nullptr), c.accepted);
		Algorithm* made = nullptr;
		EXPECT_EQ(DrawGraphAlgorithm::createCompatible(c.data, &made), c.accepted);
		// Owning made before the ASSERT means the algorithm is deleted on every pass, also when
		// the ASSERT ends the test early.
		std::unique_ptr<Algorithm> owned(made);
		ASSERT_EQ(made != nullptr, c.accepted);
		if (made)
		{
			EXPECT_EQ(static_cast<DrawGraphAlgorithm*>(made)->inputGraph(), c.input);
		}
	}
}

// Each parameter is an index into its comma-separated "values" list, so dimensions 0 is 2D and
// type 1 is Undirected; paramNames must return the two names in exactly this order.
TEST(DrawGraphAlgorithm, ParametersInOrderWithTheirValuesAndHints)
{
	DrawGraphAlgorithm algorithm(nullptr);
	Properties p;
	algorithm.configuration(&p);
	ASSERT_EQ(p.paramNames(), (std::vector<std::string>{"dimensions", "type"}));
	EXPECT_EQ(p.paramOr("dimensions", -1), 0);
	EXPECT_EQ(p.paramOr("type", -1), 1);
	EXPECT_EQ(p.paramAttribute("dimensions", "values"), "2D,3D");
	EXPECT_EQ(p.paramAttribute("type", "values"), "Directed,Undirected");
	EXPECT_EQ(p.paramType("dimensions"), 8);
	EXPECT_EQ(p.paramType("type"), 8);
	EXPECT_EQ(algorithm.m_dimensions.label(), "");
}

// By the same index rule, dimensions 1 and type 0 select 3D and Directed. compute leaves the
// status Unknown and holds one empty graph, which has a single edge feature "diameter" that
// defaults to 0 and a GlGraph::DisplayOptions component.
TEST(DrawGraphAlgorithm, NewGraphOfTheChosenKindWithConstructorDefaults)
{
	DrawGraphAlgorithm algorithm(nullptr);
	Properties p;
	p.setParam("dimensions", 1);
	p.setParam("type", 0);
	algorithm.configure(&p);
	algorithm.compute();
	EXPECT_EQ(algorithm.status(), Algorithm::Unknown);
	OwningDataList out = algorithm.takeOutput();
	ASSERT_EQ(out.size(), 1u);
	auto* graph = dynamic_cast<Graph*>(out.get(0));
	ASSERT_NE(graph, nullptr);
	EXPECT_EQ(graph->type(), Graph::Type::Directed);
	EXPECT_EQ(graph->dimension(), Graph::Dimension::ThreeD);
	EXPECT_EQ(graph->numNodes(), 0);
	ASSERT_EQ(graph->edgeFeatureDescriptors().size(), 1u);
	EXPECT_EQ(graph->edgeFeatureDescriptors()[0], (Graph::FeatureDescriptor{"diameter", 0.0}));
	EXPECT_NE(graph->components().get<GlGraph::DisplayOptions>(), nullptr);
	expectGraphInvariants(*graph);
	// Handed out once.
	EXPECT_TRUE(algorithm.takeOutput().empty());
}

// The held graph is watched through signalDeleted. The second compute must delete the first graph,
// and destroying the algorithm must delete the one it holds then.
TEST(DrawGraphAlgorithm, HeldGraphIsReplacedByTheNextComputeAndDeletedWithTheAlgorithm)
{
	bool firstDeleted = false;
	bool secondDeleted = false;
	{
		DrawGraphAlgorithm algorithm(nullptr);
		algorithm.compute();
		ASSERT_NE(algorithm.newGraph(), nullptr);
		auto c1 = algorithm.newGraph()->signalDeleted.connect([&](const Data*) { firstDeleted = true; });
		algorithm.compute();
		EXPECT_TRUE(firstDeleted);
		ASSERT_NE(algorithm.newGraph(), nullptr);
		auto c2 = algorithm.newGraph()->signalDeleted.connect([&](const Data*) { secondDeleted = true; });
		EXPECT_FALSE(secondDeleted);
	}
	EXPECT_TRUE(secondDeleted);

	// A graph that was taken belongs to the list, whatever the algorithm does next.
	bool takenDeleted = false;
	DrawGraphAlgorithm algorithm(nullptr);
	algorithm.compute();
	// takeOutput moves ownership of the graph into the list. The two later computes each make a
	// new held graph, so the list's graph survives and one more takeOutput still yields one graph.
	OwningDataList taken = algorithm.takeOutput();
	ASSERT_EQ(taken.size(), 1u);
	auto c3 = taken.get(0)->signalDeleted.connect([&](const Data*) { takenDeleted = true; });
	algorithm.compute();
	algorithm.compute();
	EXPECT_FALSE(takenDeleted);
	EXPECT_EQ(algorithm.takeOutput().size(), 1u);
}

// When the algorithm is given an existing graph, compute outputs nothing and leaves that graph's
// single node in place.
TEST(DrawGraphAlgorithm, EditingAnExistingGraphMakesNothing)
{
	Graph graph(Graph::Type::Undirected, Graph::Dimension::TwoD);
	graph.addNode({});
	DrawGraphAlgorithm algorithm(&graph);
	algorithm.compute();
	EXPECT_TRUE(algorithm.takeOutput().empty());
	EXPECT_EQ(graph.numNodes(), 1);
	EXPECT_EQ(algorithm.status(), Algorithm::Unknown);
}
