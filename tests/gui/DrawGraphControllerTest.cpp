// DrawGraphControllerTest.cpp - the drawing panel: editing starts at once on a selected graph, a
// new graph is drawn into right after compute, and the tools leave the graph clean when the panel
// closes or the graph goes first.
#include "gui/DrawGraphAlgorithm.h"
#include "gui/DrawGraphController.h"
#include "gui/DrawGraphInteraction.h"
#include "gui/NodesWithinRadiusInteraction.h"
#include "sdk/gl/widgets/DisplayWidgetMulti.h"
#include "gui/ViewCursor.h"
#include "sdk/gl/draw/ViewState.h"
#include "support/GraphInvariants.h"
#include "support/QtTestApplication.h"
#include "support/SyntheticEvents.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

using namespace Tervanix;

namespace
{
	using Mode = GraphManipulator::Interaction::InteractionMode;

	// An orthographic view from z = 100 toward the origin, 200 world units across 200 x 200
	// pixels, so one pixel is one world unit.
	GL::ViewState flatView()
	{
		return GL::ViewState::orthographic(Eigen::Vector3d(0, 0, 100), Eigen::Vector3d::Zero(), Eigen::Vector3d::UnitY(), 200.0, 200, 200, 50.0);
	}

	// Valid only once init has installed an interactive object, which needs a graph. The cast
	// assumes that object's manipulator is a GraphManipulator.
	GraphManipulator& manipulatorOf(const DrawGraphController& controller)
	{
		return *static_cast<GraphManipulator*>(controller.interactiveObject()->manipulator());
	}

	struct DrawGraphControllerTest : ::testing::Test
	{
		// The controller creates Qt widgets such as the compute button, so each test first makes
		// sure an application object exists.
		void SetUp() override { ensureQtApplication(); }
	};
}

// With a selected graph, init starts editing at once: there are no parameter editors, no visible
// compute button, and an installed object without a GL object. All four tools point at that graph
// and stay Passive until the user picks one.
TEST_F(DrawGraphControllerTest, EditingASelectedGraphStartsAtOnceWithEveryToolPassive)
{
	Graph graph(Graph::Type::Undirected, Graph::Dimension::TwoD);
	DrawGraphAlgorithm algorithm(&graph);
	DrawGraphController controller(&algorithm);
	EXPECT_EQ(controller.title(), QString());
	EXPECT_FALSE(controller.selectsOutput());
	EXPECT_FALSE(controller.closesOnCompute());
	controller.init();

	EXPECT_EQ(controller.graph(), &graph);
	EXPECT_TRUE(controller.editorNames().empty()) << "no parameter panel";
	EXPECT_TRUE(!controller.computeButton() || controller.computeButton()->isHidden()) << "nothing to compute";
	ASSERT_NE(controller.interactiveObject(), nullptr);
	EXPECT_EQ(controller.interactiveObject()->glObject(), nullptr);
	EXPECT_TRUE(controller.interactiveObject()->ownsParts());
	// Listed in the order interactions() yields its keys, which is alphabetical here. The key
	// "Delete Multiple" maps to a tool whose own name is "Delete".
	const std::pair<const char*, const char*> expected[] = {{"Delete Multiple", "Delete"}, {"Draw", "Draw"}, {"Move Multiple", "Move Multiple"}, {"Move Single", "Move Single"}};
	ASSERT_EQ(controller.interactions().size(), 4u);
	std::size_t i = 0;
	for (const auto& [key, tool] : controller.interactions())
	{
		SCOPED_TRACE(key);
		EXPECT_EQ(key, expected[i].first);
		EXPECT_EQ(tool->name(), expected[i].second);
		EXPECT_EQ(tool->mode(), Mode::Passive);
		EXPECT_EQ(tool->graph(), &graph);
		++i;
	}
	// Shared with the manipulator.
	EXPECT_EQ(manipulatorOf(controller).interactions().size(), 4u);
	// A use count of two means the controller's map and the manipulator hold the same tool object.
	EXPECT_EQ(controller.interactions().at("Draw").use_count(), 2);
}

// Without a graph, init shows the compute button and the "dimensions" and "type" editors and
// installs nothing. onCompute hands the one new graph to the output handler, starts editing it,
// hides the button and makes Draw Active.
TEST_F(DrawGraphControllerTest, ComputeMakesOneGraphAndDrawsIntoItAtOnce)
{
	DrawGraphAlgorithm algorithm(nullptr);
	DrawGraphController controller(&algorithm);
	OwningDataList handed;
	// The handler keeps the list, so the test owns the new graph and the graph pointer below stays
	// valid while handed lives.
	controller.setOutputHandler([&](OwningDataList output) { handed = std::move(output); });
	controller.init();
	ASSERT_NE(controller.computeButton(), nullptr);
	EXPECT_EQ(controller.editorNames(), (std::vector<std::string>{"dimensions", "type"}));
	EXPECT_EQ(controller.interactiveObject(), nullptr);

	controller.onCompute();
	ASSERT_EQ(handed.size(), 1u);
	auto* graph = dynamic_cast<Graph*>(handed.get(0));
	ASSERT_NE(graph, nullptr);
	EXPECT_EQ(controller.graph(), graph);
	EXPECT_TRUE(controller.computeButton()->isHidden());
	EXPECT_EQ(controller.interaction("Draw")->mode(), Mode::Active);
	EXPECT_EQ(controller.interaction("Move Single")->mode(), Mode::Passive);

	// The first clicks in the view draw.
	const GL::ViewState view = flatView();
	GraphManipulator& manipulator = manipulatorOf(controller);
	// The press adds the first node and the move adds the preview node that follows the cursor, so
	// one press already gives two nodes.
	EXPECT_TRUE(manipulator.viewEvent(Events::press(QPoint(50, 50)).get(), view));
	EXPECT_TRUE(manipulator.viewEvent(Events::move(QPoint(80, 50)).get(), view));
	EXPECT_EQ(graph->numNodes(), 2);
	expectGraphInvariants(*graph);
}

// postprocessOutput keeps only the first Graph in the list. A list without a graph comes back
// empty and installs nothing; in the mixed list the plain Data and the second graph are dropped.
TEST_F(DrawGraphControllerTest, OutputWithoutAGraphInstallsNothingAndOthersAreDropped)
{
	DrawGraphAlgorithm algorithm(nullptr);
	DrawGraphController controller(&algorithm);
	OwningDataList none;
	none.add(std::make_unique<Data>("not a graph"));
	EXPECT_TRUE(controller.postprocessOutput(std::move(none)).empty());
	EXPECT_EQ(controller.interactiveObject(), nullptr);

	OwningDataList mixed;
	mixed.add(std::make_unique<Data>("first"));
	mixed.add(std::make_unique<Graph>(Graph::Type::Directed, Graph::Dimension::ThreeD));
	mixed.add(std::make_unique<Graph>(Graph::Type::Directed, Graph::Dimension::ThreeD));
	// The pointer is read before the list is moved into postprocessOutput, so the graph that comes
	// back can be compared by identity.
	Data* kept = mixed.get(1);
	OwningDataList out = controller.postprocessOutput(std::move(mixed));
	ASSERT_EQ(out.size(), 1u);
	EXPECT_EQ(out.get(0), kept);
}

// A press followed by a move leaves one drawn node plus the preview node. When the controller
// closes at the end of the block, the preview node and its edge must leave the graph, while the
// drawn node stays.
TEST_F(DrawGraphControllerTest, ClosingThePanelTakesThePreviewNodeOutOfTheGraph)
{
	Graph graph(Graph::Type::Undirected, Graph::Dimension::TwoD);
	const GL::ViewState view = flatView();
	{
		DrawGraphAlgorithm algorithm(&graph);
		DrawGraphController controller(&algorithm);
		controller.init();
		controller.interaction("Draw")->setMode(Mode::Active);
		GraphManipulator& manipulator = manipulatorOf(controller);
		manipulator.viewEvent(Events::press(QPoint(50, 50)).get(), view);
		manipulator.viewEvent(Events::move(QPoint(90, 90)).get(), view);
		ASSERT_EQ(graph.numNodes(), 2);
	}
	EXPECT_EQ(graph.numNodes(), 1);
	EXPECT_EQ(graph.numEdges(), 0);
	expectGraphInvariants(graph);
}

// The graph is deleted while Draw shows a preview. The controller and every tool must drop the
// pointer and turn Off, and the manipulator must then refuse both a press and the Delete key.
TEST_F(DrawGraphControllerTest, GraphDeletedWhileEditingDisablesTheTools)
{
	auto graph = std::make_unique<Graph>(Graph::Type::Undirected, Graph::Dimension::TwoD);
	DrawGraphAlgorithm algorithm(graph.get());
	auto controller = std::make_unique<DrawGraphController>(&algorithm);
	controller->init();
	controller->interaction("Draw")->setMode(Mode::Active);
	const GL::ViewState view = flatView();
	GraphManipulator& manipulator = manipulatorOf(*controller);
	manipulator.viewEvent(Events::press(QPoint(50, 50)).get(), view);
	manipulator.viewEvent(Events::move(QPoint(90, 90)).get(), view);

	// Only the graph's destruction happens here, so the controller and tools must react to the
	// deletion itself.
	graph.reset();
	EXPECT_EQ(controller->graph(), nullptr);
	for (const auto& [key, tool] : controller->interactions())
	{
		SCOPED_TRACE(key);
		EXPECT_EQ(tool->graph(), nullptr);
		EXPECT_EQ(tool->mode(), Mode::Off);
	}
	EXPECT_FALSE(manipulator.viewEvent(Events::press(QPoint(60, 60)).get(), view));
	EXPECT_FALSE(manipulator.viewEvent(Events::key(Qt::Key_Delete).get(), view));
	// The controller is destroyed after its graph, so its teardown runs with the graph already
	// gone.
	controller.reset();	 // nothing left that refers to the graph
}

// The flat view takes the tools of a 2D graph and the four views of group 0 take those of a 3D
// graph. Once the controller is gone, no view may still hold the installed object, either marker
// or the delete circle.
TEST_F(DrawGraphControllerTest, ToolsGoIntoTheViewsThatSuitTheGraphAndLeaveThemAll)
{
	DisplayWidgetMulti display;
	GUI::View* flat = display.addFlatSliceView();
	ASSERT_EQ(display.view2D(0), flat);
	const std::vector<GUI::View*> group = display.viewGroup(0);
	ASSERT_EQ(group.size(), 4u);	// the 3-D view and the three volume slices

	// True when the view's GL view draws the object.
	auto holds = [](GUI::View* view, const GlObject* object) { return view->glView()->hasObject(object); };
	for (Graph::Dimension dimension : {Graph::Dimension::TwoD, Graph::Dimension::ThreeD})
	{
		SCOPED_TRACE(dimension == Graph::Dimension::TwoD ? "flat" : "3-D");
		Graph graph(Graph::Type::Undirected, dimension);
		DrawGraphAlgorithm algorithm(&graph);
		std::vector<const GlObject*> marks;
		{
			DrawGraphController controller(&algorithm);
			controller.setDisplay(&display);
			controller.init();
			const InteractiveObject* installed = controller.interactiveObject();
			EXPECT_EQ(holds(flat, installed), dimension == Graph::Dimension::TwoD);
			for (GUI::View* view : group)
				EXPECT_EQ(holds(view, installed), dimension == Graph::Dimension::ThreeD);

			// The hover markers and the cursor circles go where the graph is edited: a 3-D graph's
			// node is never marked in the flat view, nor a flat graph's in the 3-D views.
			const auto* draw = static_cast<const SingleSelection*>(controller.interaction("Draw"));
			const auto* move = static_cast<const SingleSelection*>(controller.interaction("Move Single"));
			const auto* del = static_cast<const NodesWithinRadiusInteraction*>(controller.interaction("Delete Multiple"));
			for (const SingleSelection* selection : {draw, move})
			{
				EXPECT_EQ(holds(flat, &selection->marker()), dimension == Graph::Dimension::TwoD);
				for (GUI::View* view : group)
					EXPECT_EQ(holds(view, &selection->marker()), dimension == Graph::Dimension::ThreeD);
			}
			// The delete circle is checked in the flat view and in the first view of the group
			// only.
			EXPECT_EQ(holds(flat, &del->circle()), dimension == Graph::Dimension::TwoD);
			EXPECT_EQ(holds(group.front(), &del->circle()), dimension == Graph::Dimension::ThreeD);
			// The addresses are recorded inside the block, before the controller and its tools are
			// destroyed.
			marks = {installed, &draw->marker(), &move->marker(), &del->circle()};
		}
		// display.views() covers every view, including those not checked inside the block.
		for (GUI::View* view : display.views())
			for (const GlObject* mark : marks)
				EXPECT_FALSE(holds(view, mark)) << "left behind in a view";
	}
}
