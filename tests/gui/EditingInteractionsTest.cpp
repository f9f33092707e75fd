// EditingInteractionsTest.cpp - drawing, moving and deleting nodes with synthetic mouse and key
// events in known orthographic and perspective views; the graph keeps its storage rules after
// every event.
#include "gui/DrawGraphInteraction.h"
#include "gui/GraphManipulator.h"
#include "gui/MoveNodeInteraction.h"
#include "gui/NodesWithinRadiusInteraction.h"
#include "gui/ViewCursor.h"
#include "sdk/gl/draw/ViewState.h"
#include "sdk/lib/SaveNotice.h"
#include "support/GraphInvariants.h"
#include "support/SyntheticEvents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

using namespace Tervanix;

namespace
{
	using Mode = GraphManipulator::Interaction::InteractionMode;
	using Ids = std::vector<unsigned long>;

	/// 200 x 200 pixels, `unitsPerPixel` world units per pixel, looking down -z at the origin;
	/// depth 0.5 is z = 0.
	GL::ViewState flatView(double unitsPerPixel = 1.0)
	{
		return GL::ViewState::orthographic(Eigen::Vector3d(0, 0, 100), Eigen::Vector3d::Zero(), Eigen::Vector3d::UnitY(), 200.0 * unitsPerPixel, 200, 200, 50.0);
	}

	GL::ViewState perspectiveView()
	{
		return GL::ViewState::perspective(Eigen::Vector3d(0, 0, 100), Eigen::Vector3d::Zero(), Eigen::Vector3d::UnitY(), 60.0, 401, 301, 1.0, 1000.0);
	}

	/// A graph placed in the world by a scaled and shifted matrix, so that graph and world
	/// coordinates differ.
	std::unique_ptr<Graph> placedGraph(Graph::Type type, Graph::Dimension dimension)
	{
		auto graph = std::make_unique<Graph>(type, dimension);
		Eigen::Matrix4d toWorld = Eigen::Matrix4d::Identity();
		toWorld.topLeftCorner<3, 3>() *= 0.5;
		toWorld.block<3, 1>(0, 3) = Eigen::Vector3d(3, -4, 0);
		graph->setMatrixToWorld(toWorld);
		return graph;
	}

	Eigen::Vector3d at(const Graph& graph, const GL::ViewState& view, QPoint pixel, double depth = 0.5)
	{
		return detail::worldToGraph(graph, detail::cursorWorld(pixel, view, depth));
	}

	Eigen::Vector3d position(const Graph& graph, unsigned long id)
	{
		return *detail::nodePosition(graph, id);
	}

	Ids nodeIds(const Graph& graph)
	{
		Ids ids;
		graph.forEachNode([&](unsigned long id, const Graph::NodeInfo&) { ids.push_back(id); });
		return ids;
	}

	/// Sends one event; checks the storage rules afterwards.
	template <typename Target, typename Event>
	bool send(Target& target, const Event& event, const GL::ViewState& view, const Graph& graph)
	{
		const bool used = target.viewEvent(event.get(), view);
		expectGraphInvariants(graph);
		return used;
	}
}

TEST(DrawGraphInteraction, DrawsAChainWithAPreviewNodeBetweenPresses)
{
	for (Graph::Type type : {Graph::Type::Undirected, Graph::Type::Directed})
	{
		SCOPED_TRACE(type == Graph::Type::Directed ? "directed" : "undirected");
		auto graph = placedGraph(type, Graph::Dimension::TwoD);
		const GL::ViewState view = flatView();
		DrawGraphInteraction draw;
		draw.setGraph(graph.get());
		draw.setMode(Mode::Active);

		// Moves do nothing until the first press.
		EXPECT_FALSE(send(draw, Events::move(QPoint(10, 10)), view, *graph));
		EXPECT_EQ(graph->numNodes(), 0);

		EXPECT_TRUE(send(draw, Events::press(QPoint(20, 30)), view, *graph));
		EXPECT_EQ(nodeIds(*graph), (Ids{1}));
		EXPECT_EQ(graph->numEdges(), 0);
		EXPECT_TRUE(position(*graph, 1).isApprox(at(*graph, view, QPoint(20, 30))));
		EXPECT_TRUE(send(draw, Events::release(QPoint(20, 30)), view, *graph));

		// The preview node follows the cursor.
		EXPECT_TRUE(send(draw, Events::move(QPoint(50, 60)), view, *graph));
		EXPECT_EQ(draw.previewNode(), 2u);
		EXPECT_TRUE(graph->edge(1, 2).has_value());
		EXPECT_TRUE(send(draw, Events::move(QPoint(55, 65)), view, *graph));
		EXPECT_EQ(nodeIds(*graph), (Ids{1, 2}));
		EXPECT_TRUE(position(*graph, 2).isApprox(at(*graph, view, QPoint(55, 65))));
		EXPECT_EQ(graph->components().get<SaveNotice>(), nullptr) << "the preview edge is no drawn edge";

		// The next press replaces it; its id is not reused. The drawn edge's "diameter" is the
		// default, which the save will tell.
		EXPECT_TRUE(send(draw, Events::press(QPoint(60, 70)), view, *graph));
		ASSERT_NE(graph->components().get<SaveNotice>(), nullptr);
		EXPECT_EQ(graph->components().get<SaveNotice>()->text, "Edges were drawn with the edge feature \"diameter\" at its default (0), not measured. Graph.ComputeFeatures (Compute Features) measures it.");
		EXPECT_EQ(nodeIds(*graph), (Ids{1, 3}));
		ASSERT_TRUE(graph->edge(1, 3).has_value());
		EXPECT_EQ(graph->edge(1, 3)->features, (std::vector<double>{0.0}));
		EXPECT_EQ(draw.previewNode(), std::nullopt);
		EXPECT_TRUE(send(draw, Events::move(QPoint(90, 90)), view, *graph));
		EXPECT_EQ(draw.previewNode(), 4u);

		// A right press adds its node and ends the drawing.
		EXPECT_TRUE(send(draw, Events::press(QPoint(100, 80), Qt::RightButton), view, *graph));
		EXPECT_EQ(nodeIds(*graph), (Ids{1, 3, 5}));
		EXPECT_TRUE(graph->edge(3, 5).has_value());
		EXPECT_EQ(draw.mode(), Mode::Passive);
		EXPECT_EQ(graph->numEdges(), 2);
		// In a directed graph the edges point from the earlier node to the later one.
		EXPECT_EQ(graph->edge(5, 3).has_value(), type == Graph::Type::Undirected);

		// Passive, with no node under the cursor: a middle press does nothing.
		EXPECT_FALSE(send(draw, Events::press(QPoint(180, 180), Qt::MiddleButton), view, *graph));
		EXPECT_EQ(draw.mode(), Mode::Passive);

		// A middle press on a node resumes from it.
		EXPECT_FALSE(send(draw, Events::move(QPoint(20, 30)), view, *graph));
		EXPECT_TRUE(send(draw, Events::press(QPoint(21, 31), Qt::MiddleButton), view, *graph));
		EXPECT_EQ(draw.mode(), Mode::Active);
		EXPECT_EQ(draw.lastNode(), 1u);
		EXPECT_EQ(graph->numNodes(), 3);
		EXPECT_TRUE(send(draw, Events::press(QPoint(20, 150)), view, *graph));
		EXPECT_TRUE(graph->edge(1, 6).has_value());
	}
}

TEST(DrawGraphInteraction, PreviewNodeGoesWheneverDrawingStops)
{
	const GL::ViewState view = flatView();
	auto drawWithPreview = [&](Graph& graph, DrawGraphInteraction& draw) {
		draw.setGraph(&graph);
		draw.setMode(Mode::Active);
		draw.viewEvent(Events::press(QPoint(10, 10)).get(), view);
		draw.viewEvent(Events::move(QPoint(40, 40)).get(), view);
		ASSERT_TRUE(draw.previewNode().has_value());
		ASSERT_EQ(graph.numNodes(), 2);
	};

	{
		SCOPED_TRACE("mode change");
		Graph graph(Graph::Type::Undirected, Graph::Dimension::TwoD);
		DrawGraphInteraction draw;
		drawWithPreview(graph, draw);
		draw.setMode(Mode::Passive);
		EXPECT_EQ(nodeIds(graph), (Ids{1}));
		EXPECT_EQ(graph.numEdges(), 0);
		expectGraphInvariants(graph);
	}
	{
		SCOPED_TRACE("destruction (the controller closed)");
		Graph graph(Graph::Type::Undirected, Graph::Dimension::TwoD);
		{
			DrawGraphInteraction draw;
			drawWithPreview(graph, draw);
		}
		EXPECT_EQ(nodeIds(graph), (Ids{1}));
	}
	{
		SCOPED_TRACE("another graph");
		Graph graph(Graph::Type::Undirected, Graph::Dimension::TwoD);
		Graph other(Graph::Type::Undirected, Graph::Dimension::TwoD);
		DrawGraphInteraction draw;
		drawWithPreview(graph, draw);
		draw.setGraph(&other);
		EXPECT_EQ(nodeIds(graph), (Ids{1}));
	}
	{
		SCOPED_TRACE("the graph deleted while drawing");
		auto graph = std::make_unique<Graph>(Graph::Type::Undirected, Graph::Dimension::TwoD);
		DrawGraphInteraction draw;
		GraphManipulator manipulator(*graph);
		auto shared = std::shared_ptr<DrawGraphInteraction>(&draw, [](DrawGraphInteraction*) {});
		manipulator.addInteraction(shared);
		drawWithPreview(*graph, draw);
		graph.reset();
		EXPECT_EQ(draw.graph(), nullptr);
		EXPECT_EQ(draw.mode(), Mode::Off);
		EXPECT_EQ(draw.previewNode(), std::nullopt);
		EXPECT_FALSE(manipulator.viewEvent(Events::press(QPoint(10, 10)).get(), view));
		EXPECT_FALSE(draw.viewEvent(Events::move(QPoint(10, 10)).get(), view));
	}
}

TEST(DrawGraphInteraction, DeletedLastNodeStartsANewChain)
{
	Graph graph(Graph::Type::Undirected, Graph::Dimension::TwoD);
	const GL::ViewState view = flatView();
	DrawGraphInteraction draw;
	draw.setGraph(&graph);
	draw.setMode(Mode::Active);
	send(draw, Events::press(QPoint(10, 10)), view, graph);
	graph.removeNode(1);
	EXPECT_FALSE(send(draw, Events::move(QPoint(30, 30)), view, graph)) << "no nodes: nothing to preview";
	EXPECT_EQ(graph.numNodes(), 0);
	graph.addNode(Graph::NodeInfo(Eigen::Vector3d(50, 50, 0), {}));	 // someone else's node
	EXPECT_TRUE(send(draw, Events::press(QPoint(30, 30)), view, graph));
	EXPECT_EQ(graph.numNodes(), 2);
	EXPECT_EQ(graph.numEdges(), 0);
}

TEST(MoveNodeInteraction, DragsTheNodeAtItsDepthAndIgnoresPlainClicks)
{
	auto graph = placedGraph(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	const GL::ViewState view = perspectiveView();
	// A node well behind the view's depth-0.5 surface.
	const unsigned long id = graph->addNode(Graph::NodeInfo(detail::worldToGraph(*graph, Eigen::Vector3d(5, 3, -150)), {}));
	const Eigen::Vector3d start = position(*graph, id);
	const Eigen::Vector3d window = view.project(detail::graphToWorld(*graph, start));
	const QPoint onNode(int(window.x()), int(view.height() - window.y()));

	MoveNodeInteraction move;
	move.setGraph(graph.get());
	EXPECT_FALSE(send(move, Events::move(onNode), view, *graph));
	ASSERT_EQ(move.hoveredNode(), id);

	// A click: taken and dropped, not moved.
	EXPECT_TRUE(send(move, Events::press(onNode), view, *graph));
	EXPECT_EQ(move.mode(), Mode::Active);
	EXPECT_TRUE(send(move, Events::release(onNode), view, *graph));
	EXPECT_EQ(move.mode(), Mode::Passive);
	EXPECT_EQ(position(*graph, id), start);

	// A drag: the node follows the cursor and keeps its window depth.
	send(move, Events::move(onNode), view, *graph);
	EXPECT_TRUE(send(move, Events::press(onNode), view, *graph));
	const QPoint target = onNode + QPoint(40, -25);
	EXPECT_TRUE(send(move, Events::move(target, Qt::LeftButton), view, *graph));
	const Eigen::Vector3d moved = position(*graph, id);
	const Eigen::Vector3d movedWindow = view.project(detail::graphToWorld(*graph, moved));
	EXPECT_NEAR(movedWindow.z(), window.z(), 1e-9);
	EXPECT_NEAR(movedWindow.x(), target.x() + 0.5, 1e-6);
	EXPECT_NEAR(movedWindow.y(), view.height() - target.y() - 0.5, 1e-6);
	EXPECT_TRUE(send(move, Events::release(target), view, *graph));
	EXPECT_EQ(move.mode(), Mode::Passive);

	// Other buttons and an empty spot are not taken.
	EXPECT_FALSE(send(move, Events::press(target, Qt::RightButton), view, *graph));
	EXPECT_FALSE(send(move, Events::press(QPoint(3, 3)), view, *graph));
	EXPECT_EQ(move.mode(), Mode::Passive);
}

TEST(NodesWithinRadiusInteraction, ControlWheelStepsTheRadius)
{
	Graph graph(Graph::Type::Undirected, Graph::Dimension::TwoD);
	const GL::ViewState view = flatView();
	DeleteNodesInteraction del;
	del.setGraph(&graph);
	const QPoint here(100, 100);
	EXPECT_FALSE(del.NodesWithinRadiusInteraction::viewEvent(Events::wheel(here, 120).get(), view));
	EXPECT_EQ(del.radius(), 50.0) << "a graph without nodes keeps the radius";
	graph.addNode({});

	struct Case
	{
		double from;
		int dy;
		Qt::KeyboardModifiers modifiers;
		double to;
		bool used;
	};
	const Case cases[] = {
		{50.0, 120, Qt::ControlModifier, 52.97, true},
		{50.0, 15, Qt::ControlModifier, 52.97, true},
		{50.0, -960, Qt::ControlModifier, 47.03, true},
		{99.0, 120, Qt::ControlModifier, 100.0, true},
		{1.5, -120, Qt::ControlModifier, 1.0, true},
		{50.0, 0, Qt::ControlModifier, 50.0, true},
		{50.0, 120, Qt::ControlModifier | Qt::ShiftModifier, 50.0, false},
		{50.0, 120, Qt::NoModifier, 50.0, false},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.from << " by " << c.dy);
		del.setRadius(c.from);
		EXPECT_EQ(del.NodesWithinRadiusInteraction::viewEvent(Events::wheel(here, c.dy, c.modifiers).get(), view), c.used);
		EXPECT_NEAR(del.radius(), c.to, 1e-12);
		EXPECT_NEAR(del.circle().radius(), c.to, 1e-12);
	}

	// Both circles change, and the host still gets the wheel: no Passive tool reports it used.
	auto move = std::make_shared<MoveNodesInteraction>();
	auto remove = std::make_shared<DeleteNodesInteraction>();
	GraphManipulator manipulator(graph);
	for (const auto& i : std::vector<std::shared_ptr<NodesWithinRadiusInteraction>>{move, remove})
	{
		i->setGraph(&graph);
		manipulator.addInteraction(i);
	}
	EXPECT_FALSE(manipulator.viewEvent(Events::wheel(here, 120).get(), view));
	EXPECT_NEAR(move->radius(), 52.97, 1e-12);
	EXPECT_NEAR(remove->radius(), 52.97, 1e-12);
}

TEST(NodesWithinRadiusInteraction, CollectsNodesWithinTheRadiusInPixels)
{
	// Two world units per pixel: a radius of 50 pixels is 100 world units.
	const GL::ViewState view = flatView(2.0);
	Graph graph(Graph::Type::Undirected, Graph::Dimension::TwoD);
	const QPoint here(100, 100);
	const Eigen::Vector3d p = detail::cursorWorld(here, view);
	const unsigned long in = graph.addNode(Graph::NodeInfo(p + Eigen::Vector3d(49 * 2.0, 0, 0), {}));
	graph.addNode(Graph::NodeInfo(p + Eigen::Vector3d(0, 50 * 2.0, 0), {}));
	// A flat graph is drawn into the view plane: its depth does not count.
	const unsigned long deep = graph.addNode(Graph::NodeInfo(p + Eigen::Vector3d(0, 0, 500), {}));

	MoveNodesInteraction move;
	move.setGraph(&graph);
	EXPECT_FALSE(move.viewEvent(Events::move(here).get(), view));
	EXPECT_EQ(move.collectedNodes(), (Ids{in, deep}));
	EXPECT_TRUE(move.circle().visible());
	EXPECT_TRUE(move.circle().center().isApprox(p));
	EXPECT_NEAR(move.circle().axisU().norm(), 2.0, 1e-9) << "one pixel step";

	// 3-D in perspective: the same pixel rule at each node's depth, between the planes only.
	const GL::ViewState persp = perspectiveView();
	Graph volume(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	const QPoint centre(200, 150);
	auto atPixel = [&](QPoint pixel, double worldZ) {
		const double depth = persp.project(Eigen::Vector3d(0, 0, worldZ)).z();
		return detail::cursorWorld(pixel, persp, depth);
	};
	const unsigned long nearIn = volume.addNode(Graph::NodeInfo(atPixel(centre + QPoint(30, 0), 50), {}));
	const unsigned long farIn = volume.addNode(Graph::NodeInfo(atPixel(centre + QPoint(0, 45), -600), {}));
	volume.addNode(Graph::NodeInfo(atPixel(centre + QPoint(0, 55), -600), {}));
	volume.addNode(Graph::NodeInfo(Eigen::Vector3d(0, 0, 200), {}));	// behind the camera
	MoveNodesInteraction move3d;
	move3d.setGraph(&volume);
	move3d.viewEvent(Events::move(centre).get(), persp);
	EXPECT_EQ(move3d.collectedNodes(), (Ids{nearIn, farIn}));
}

TEST(MoveNodesInteraction, DragsTheCollectedNodesByTheCursorDisplacement)
{
	auto graph = placedGraph(Graph::Type::Undirected, Graph::Dimension::TwoD);
	const GL::ViewState view = flatView();
	const QPoint here(100, 100);
	const unsigned long a = graph->addNode(Graph::NodeInfo(at(*graph, view, here + QPoint(5, 0)), {}));
	const unsigned long b = graph->addNode(Graph::NodeInfo(at(*graph, view, here + QPoint(0, -10)), {}));
	const unsigned long outside = graph->addNode(Graph::NodeInfo(at(*graph, view, here + QPoint(80, 0)), {}));
	graph->addEdge(a, outside, {});
	const Eigen::Vector3d startA = position(*graph, a), startB = position(*graph, b), startOut = position(*graph, outside);

	MoveNodesInteraction move;
	move.setGraph(graph.get());
	EXPECT_FALSE(send(move, Events::move(here), view, *graph));
	EXPECT_TRUE(send(move, Events::press(here), view, *graph));
	EXPECT_EQ(move.mode(), Mode::Active);
	EXPECT_EQ(move.draggedNodes(), (Ids{a, b}));

	EXPECT_TRUE(send(move, Events::move(here + QPoint(20, 30), Qt::LeftButton), view, *graph));
	EXPECT_FALSE(move.circle().visible()) << "hidden while dragging";
	const Eigen::Vector3d delta = at(*graph, view, here + QPoint(20, 30)) - at(*graph, view, here);
	EXPECT_TRUE(position(*graph, a).isApprox(startA + delta));
	EXPECT_TRUE(position(*graph, b).isApprox(startB + delta));
	EXPECT_EQ(position(*graph, outside), startOut);
	EXPECT_TRUE(send(move, Events::release(here + QPoint(20, 30)), view, *graph));
	EXPECT_EQ(move.mode(), Mode::Passive);
	EXPECT_TRUE(move.draggedNodes().empty());

	// An empty circle still takes the drag and uses every event until the release.
	EXPECT_FALSE(send(move, Events::move(QPoint(190, 190)), view, *graph));
	EXPECT_TRUE(move.collectedNodes().empty());
	EXPECT_TRUE(send(move, Events::press(QPoint(190, 190)), view, *graph));
	EXPECT_TRUE(send(move, Events::move(QPoint(10, 10), Qt::LeftButton), view, *graph));
	EXPECT_FALSE(send(move, Events::key(Qt::Key_Delete), view, *graph));
	EXPECT_TRUE(send(move, Events::release(QPoint(10, 10), Qt::RightButton), view, *graph));
	EXPECT_EQ(move.mode(), Mode::Passive);

	// Nodes collected before the graph emptied are left out of a drag.
	send(move, Events::move(here + QPoint(20, 30)), view, *graph);
	ASSERT_FALSE(move.collectedNodes().empty());
	for (unsigned long id : nodeIds(*graph))
		graph->removeNode(id);
	EXPECT_TRUE(send(move, Events::press(here), view, *graph));
	EXPECT_TRUE(move.draggedNodes().empty());
	EXPECT_TRUE(send(move, Events::move(here + QPoint(3, 3), Qt::LeftButton), view, *graph));
	EXPECT_EQ(graph->numNodes(), 0);
}

TEST(DeleteNodesInteraction, DeleteKeyRemovesTheNodesInTheCircleAtTheLastMouseEvent)
{
	Graph graph(Graph::Type::Directed, Graph::Dimension::TwoD);
	const GL::ViewState view = flatView();
	const QPoint here(100, 100);
	Ids ids;
	for (int i = 0; i < 4; ++i)
		ids.push_back(graph.addNode(Graph::NodeInfo(detail::cursorWorld(here + QPoint(i * 30, 0), view), {})));
	graph.addEdge(ids[0], ids[1], {});
	graph.addEdge(ids[1], ids[2], {});
	graph.addEdge(ids[3], ids[1], {});

	DeleteNodesInteraction del;
	del.setGraph(&graph);
	EXPECT_TRUE(send(del, Events::key(Qt::Key_Delete), view, graph)) << "before any mouse event: nothing to delete, but used";
	EXPECT_EQ(graph.numNodes(), 4);

	EXPECT_FALSE(send(del, Events::move(here), view, graph));
	EXPECT_EQ(del.pendingNodes(), (Ids{ids[0], ids[1]}));
	EXPECT_FALSE(send(del, Events::key(Qt::Key_A), view, graph));
	EXPECT_TRUE(send(del, Events::key(Qt::Key_Delete), view, graph));
	EXPECT_EQ(nodeIds(graph), (Ids{ids[2], ids[3]}));
	EXPECT_EQ(graph.numEdges(), 0);
	EXPECT_TRUE(del.pendingNodes().empty());

	// An empty circle: nothing removed, the key is used.
	EXPECT_FALSE(send(del, Events::move(QPoint(10, 190)), view, graph));
	EXPECT_TRUE(send(del, Events::key(Qt::Key_Delete), view, graph));
	EXPECT_EQ(graph.numNodes(), 2);

	// Ids are not reused.
	EXPECT_EQ(graph.addNode({}), 5u);
}

TEST(GraphManipulator, ScriptedEditThroughTheDispatch)
{
	// The four tools as the drawing controller installs them, in a flat view.
	Graph graph(Graph::Type::Undirected, Graph::Dimension::TwoD);
	const GL::ViewState view = flatView();
	GraphManipulator manipulator(graph);
	auto draw = std::make_shared<DrawGraphInteraction>();
	auto moveOne = std::make_shared<MoveNodeInteraction>();
	auto moveMany = std::make_shared<MoveNodesInteraction>();
	auto del = std::make_shared<DeleteNodesInteraction>();
	for (const std::shared_ptr<GraphManipulator::Interaction>& i : std::vector<std::shared_ptr<GraphManipulator::Interaction>>{draw, moveOne, moveMany, del})
	{
		i->setGraph(&graph);
		manipulator.addInteraction(i);
	}
	draw->setMode(Mode::Active);
	auto step = [&](const auto& event) {
		const bool used = manipulator.viewEvent(event.get(), view);
		expectGraphInvariants(graph);
		return used;
	};

	// Draw 1-2-3 (3 by a right press).
	step(Events::press(QPoint(20, 100)));
	step(Events::move(QPoint(60, 100)));
	step(Events::press(QPoint(100, 100)));
	step(Events::move(QPoint(140, 100)));
	EXPECT_TRUE(step(Events::press(QPoint(180, 100), Qt::RightButton)));
	EXPECT_EQ(nodeIds(graph), (Ids{1, 3, 5}));
	EXPECT_EQ(graph.numEdges(), 2);

	// Drag node 3 up by 40 pixels with "Move Single" (a left press on a hovered node).
	EXPECT_FALSE(step(Events::move(QPoint(100, 100))));
	EXPECT_TRUE(step(Events::press(QPoint(100, 100))));
	EXPECT_EQ(moveOne->mode(), Mode::Active);
	EXPECT_TRUE(step(Events::move(QPoint(100, 60), Qt::LeftButton)));
	EXPECT_TRUE(step(Events::release(QPoint(100, 60))));
	EXPECT_TRUE(position(graph, 3).isApprox(detail::cursorWorld(QPoint(100, 60), view)));
	EXPECT_EQ(moveMany->mode(), Mode::Passive);

	// Delete node 1 with a small circle around it.
	del->setRadius(10.0);
	EXPECT_FALSE(step(Events::move(QPoint(22, 100))));
	EXPECT_TRUE(step(Events::key(Qt::Key_Delete)));
	EXPECT_EQ(nodeIds(graph), (Ids{3, 5}));
	EXPECT_EQ(graph.numEdges(), 1);
}

// A tool picks only nodes that the view draws, and of nodes stacked under the cursor the one
// nearest the slice shown: a Y whose trunk runs along the axial view's line of sight, seen in an
// axial and a coronal slice view.
TEST(EditingInteractions, SliceViewsPickTheDrawnNodeNearestTheSlice)
{
	// Slices through the origin (depth 0.5); planes 50 units in front of and behind it.
	const GL::ViewState axial = GL::ViewState::orthographic(Eigen::Vector3d(0, 0, 100), Eigen::Vector3d::Zero(), Eigen::Vector3d::UnitY(), 200.0, 200, 200, 50.0);
	const GL::ViewState coronal = GL::ViewState::orthographic(Eigen::Vector3d(0, -100, 0), Eigen::Vector3d::Zero(), Eigen::Vector3d::UnitZ(), 200.0, 200, 200, 50.0);
	// The trunk's far end has the lowest id, so that a tie would go to it; the last node lies
	// beyond the axial view's far plane and in front of the coronal slice.
	enum : unsigned long
	{
		none = 0,
		farEnd = 1,
		junction,
		left,
		right,
		beyond,
	};
	auto makeY = [] {
		auto graph = std::make_unique<Graph>(Graph::Type::Undirected, Graph::Dimension::ThreeD);
		for (const Eigen::Vector3d& p : {Eigen::Vector3d(0, 0, -14.5), Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(-20, 20, 2), Eigen::Vector3d(20, 20, 2), Eigen::Vector3d(40, -40, -80)})
			graph->addNode(Graph::NodeInfo(p, {}));
		graph->addEdge(farEnd, junction, {});
		graph->addEdge(junction, left, {});
		graph->addEdge(junction, right, {});
		graph->addEdge(farEnd, beyond, {});
		return graph;
	};
	auto pixelOf = [](const GL::ViewState& view, const Eigen::Vector3d& world) {
		const Eigen::Vector3d w = view.project(world);
		return QPoint(static_cast<int>(std::lround(w.x() - 0.5)), static_cast<int>(std::lround(view.height() - w.y() - 0.5)));
	};

	const struct
	{
		const char* name;
		const GL::ViewState& view;
		Eigen::Vector3d cursor;
		unsigned long picked;
		Ids inCircle;
	} cases[] = {
		{"axial, on the junction above the trunk's far end", axial, {0, 0, 0}, junction, {farEnd, junction}},
		{"coronal, on the junction", coronal, {0, 0, 0}, junction, {junction}},
		{"coronal, on the trunk's far end", coronal, {0, 0, -14.5}, farEnd, {farEnd}},
		{"axial, where only a node beyond the far plane lies", axial, {40, -40, -80}, none, {}},
		{"coronal, on that node, which it draws", coronal, {40, -40, -80}, beyond, {beyond}},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		const QPoint here = pixelOf(c.view, c.cursor);
		const std::optional<unsigned long> expected = c.picked == none ? std::nullopt : std::optional<unsigned long>(c.picked);

		// Dragging one node: the picked one follows the cursor, no other moves.
		auto graph = makeY();
		const auto before = makeY();
		MoveNodeInteraction move;
		move.setGraph(graph.get());
		send(move, Events::move(here), c.view, *graph);
		EXPECT_EQ(move.hoveredNode(), expected);
		send(move, Events::press(here), c.view, *graph);
		send(move, Events::move(here + QPoint(10, 0), Qt::LeftButton), c.view, *graph);
		send(move, Events::release(here + QPoint(10, 0)), c.view, *graph);
		for (unsigned long id : nodeIds(*graph))
			EXPECT_EQ(position(*graph, id) != position(*before, id), id == c.picked) << "node " << id;

		// Drawing from a node: a middle press starts from the picked one, or does nothing.
		graph = makeY();
		DrawGraphInteraction draw;
		draw.setGraph(graph.get());
		send(draw, Events::move(here), c.view, *graph);
		EXPECT_EQ(send(draw, Events::press(here, Qt::MiddleButton), c.view, *graph), c.picked != none);
		EXPECT_EQ(draw.mode(), c.picked != none ? Mode::Active : Mode::Passive);
		if (c.picked != none)
			EXPECT_EQ(draw.lastNode(), c.picked);

		// The circle takes every node that the view draws inside it, and no other.
		DeleteNodesInteraction del;
		del.setGraph(graph.get());
		del.setRadius(3.0);
		send(del, Events::move(here), c.view, *graph);
		EXPECT_EQ(del.collectedNodes(), c.inCircle);
	}

	// A flat graph is drawn at z = 0 whatever its stored z: a view whose planes leave z = 0 out
	// draws none of it, and no tool picks from it there.
	Graph flat(Graph::Type::Undirected, Graph::Dimension::TwoD);
	const unsigned long raised = flat.addNode(Graph::NodeInfo(Eigen::Vector3d(0, 0, 200), {}));
	const GL::ViewState high = GL::ViewState::orthographic(Eigen::Vector3d(0, 0, 300), Eigen::Vector3d(0, 0, 200), Eigen::Vector3d::UnitY(), 200.0, 200, 200, 50.0);
	for (const auto& [name, view, drawn] : {std::tuple{"slice at z = 0", axial, true}, std::tuple{"slice at z = 200", high, false}})
	{
		SCOPED_TRACE(name);
		const QPoint here = pixelOf(view, Eigen::Vector3d(0, 0, 0));
		MoveNodeInteraction move;
		move.setGraph(&flat);
		send(move, Events::move(here), view, flat);
		EXPECT_EQ(move.hoveredNode(), drawn ? std::optional<unsigned long>(raised) : std::nullopt);
		MoveNodesInteraction moveMany;
		moveMany.setGraph(&flat);
		send(moveMany, Events::move(here), view, flat);
		EXPECT_EQ(moveMany.collectedNodes(), drawn ? Ids{raised} : Ids{});
	}
}
