// GraphManipulatorTest.cpp - the dispatch of view events to the interactions by their modes, node
// picking under the cursor in flat and 3-D views, and the marker.
#include "gui/GraphManipulator.h"
#include "gui/MoveNodeInteraction.h"
#include "gui/SingleSelection.h"
#include "sdk/gl/draw/ViewState.h"
#include "support/GraphInvariants.h"
#include "support/SyntheticEvents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace Tervanix;

namespace
{
	using Mode = GraphManipulator::Interaction::InteractionMode;

	/// Records what it was given; answers with a fixed result, may switch itself Active.
	class Probe : public GraphManipulator::Interaction
	{
	public:
		Probe(std::string name, std::vector<std::string>& log, bool uses = false)
			: m_name(std::move(name))
			, m_log(log)
			, m_uses(uses)
		{
		}
		bool viewEvent(QEvent*, const GL::ViewState&) override
		{
			m_log.push_back(m_name);
			if (m_becomeActive)
				setMode(Active);
			return m_uses;
		}
		void cleanVisualizations() override { m_log.push_back(m_name + " clean"); }
		std::string name() const override { return m_name; }
		bool m_becomeActive = false;

	private:
		std::string m_name;
		std::vector<std::string>& m_log;
		bool m_uses;
	};

	/// The cursor point of a pixel in the view, at depth 0.5.
	Eigen::Vector3d cursor(const GL::ViewState& view, QPoint pixel, double depth = 0.5)
	{
		const Eigen::Vector4i& vp = view.viewport();
		return view.unproject(Eigen::Vector3d(vp[0] + pixel.x() + 0.5, vp[1] + vp[3] - pixel.y() - 0.5, depth));
	}

	/// 200 x 200 pixels, one world unit per pixel, looking down -z at the origin; depth 0.5 is z = 0.
	GL::ViewState flatView()
	{
		return GL::ViewState::orthographic(Eigen::Vector3d(0, 0, 100), Eigen::Vector3d::Zero(), Eigen::Vector3d::UnitY(), 200.0, 200, 200, 50.0);
	}

	GL::ViewState perspectiveView()
	{
		return GL::ViewState::perspective(Eigen::Vector3d(0, 0, 100), Eigen::Vector3d::Zero(), Eigen::Vector3d::UnitY(), 60.0, 401, 301, 1.0, 1000.0);
	}

	class TestSelection : public SingleSelection
	{
	public:
		std::string name() const override { return "test"; }
	};
}

TEST(GraphManipulatorDispatch, ModesDecideWhoSeesTheEvent)
{
	Graph graph(Graph::Type::Undirected, Graph::Dimension::TwoD);
	const GL::ViewState view = flatView();
	const auto event = Events::move(QPoint(5, 5));
	std::vector<std::string> log;

	GraphManipulator manipulator(graph);
	EXPECT_FALSE(manipulator.viewEvent(event.get(), view)) << "an empty set uses nothing";

	auto a = std::make_shared<Probe>("a", log);
	auto b = std::make_shared<Probe>("b", log, true);
	auto c = std::make_shared<Probe>("c", log);
	for (const auto& p : {a, b, c})
		manipulator.addInteraction(p);
	manipulator.addInteraction(a);	// no second share
	ASSERT_EQ(manipulator.interactions().size(), 3u);

	// Passive ones in insertion order until one uses the event.
	EXPECT_TRUE(manipulator.viewEvent(event.get(), view));
	EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));

	// Nobody uses it: every Passive one saw it and the host gets it.
	log.clear();
	b->setMode(Mode::Off);
	EXPECT_FALSE(manipulator.viewEvent(event.get(), view));
	EXPECT_EQ(log, (std::vector<std::string>{"a", "c"}));

	// One Active: only it sees the event, the event is used although it answers false, and every
	// other one cleans up, the Off one included.
	log.clear();
	c->setMode(Mode::Active);
	EXPECT_TRUE(manipulator.viewEvent(event.get(), view));
	EXPECT_EQ(log, (std::vector<std::string>{"c", "a clean", "b clean"}));

	// Two Active: both see it.
	log.clear();
	a->setMode(Mode::Active);
	EXPECT_TRUE(manipulator.viewEvent(event.get(), view));
	EXPECT_EQ(log, (std::vector<std::string>{"a", "c", "b clean"}));

	// One that turns Active in the Passive pass gets the following events alone.
	log.clear();
	a->setMode(Mode::Passive);
	c->setMode(Mode::Passive);
	a->m_becomeActive = true;
	EXPECT_FALSE(manipulator.viewEvent(event.get(), view));
	EXPECT_EQ(log, (std::vector<std::string>{"a", "c"}));
	log.clear();
	EXPECT_TRUE(manipulator.viewEvent(event.get(), view));
	EXPECT_EQ(log, (std::vector<std::string>{"a", "b clean", "c clean"}));
}

TEST(GraphManipulatorDispatch, DeletedGraphSwitchesEverythingOff)
{
	auto graph = std::make_unique<Graph>(Graph::Type::Undirected, Graph::Dimension::TwoD);
	graph->addNode({});
	std::vector<std::string> log;
	GraphManipulator manipulator(*graph);
	auto a = std::make_shared<Probe>("a", log, true);
	a->setGraph(graph.get());
	a->setMode(Mode::Active);
	manipulator.addInteraction(a);
	graph.reset();
	EXPECT_EQ(manipulator.graph(), nullptr);
	EXPECT_EQ(a->graph(), nullptr);
	EXPECT_EQ(a->mode(), Mode::Off);
	log.clear();
	const auto event = Events::press(QPoint(1, 1));
	EXPECT_FALSE(manipulator.viewEvent(event.get(), flatView()));
	EXPECT_TRUE(log.empty());
}

TEST(SingleSelection, FlatPickWindowIsASquareAroundTheCursor)
{
	Graph graph(Graph::Type::Undirected, Graph::Dimension::TwoD);
	// A graph matrix that is not the identity: picking works in world space.
	Eigen::Matrix4d toWorld = Eigen::Matrix4d::Identity();
	toWorld.block<3, 1>(0, 3) = Eigen::Vector3d(10, -20, 0);
	toWorld.topLeftCorner<3, 3>() *= 2.0;
	graph.setMatrixToWorld(toWorld);
	const GL::ViewState view = flatView();
	const QPoint pixel(100, 100);
	const Eigen::Vector3d p0 = cursor(view, pixel);
	const double tolerance = SingleSelection::pickRadius * (cursor(view, pixel + QPoint(1, 1)) - p0).norm();
	ASSERT_NEAR(tolerance, 8.0 * std::sqrt(2.0), 1e-9);

	auto place = [&](const Eigen::Vector3d& world) { return graph.addNode(Graph::NodeInfo(graph.matrixFromWorld().topLeftCorner<3, 3>() * world + graph.matrixFromWorld().topRightCorner<3, 1>(), {})); };
	TestSelection selection;
	selection.setGraph(&graph);
	EXPECT_EQ(selection.hitTestNodes(pixel, view), std::nullopt) << "empty graph";

	// Outside the inscribed circle but inside the square, and far off in depth.
	const unsigned long corner = place(p0 + Eigen::Vector3d(0.9 * tolerance, 0.9 * tolerance, 30));
	EXPECT_EQ(selection.hitTestNodes(pixel, view), corner);
	graph.removeNode(corner);

	// Just outside along one axis.
	place(p0 + Eigen::Vector3d(1.01 * tolerance, 0, 0));
	EXPECT_EQ(selection.hitTestNodes(pixel, view), std::nullopt);

	// The nearest node decides: it fails the window (too far along x), so a farther node that
	// would pass (depth offset only counts for nearness) is not tried.
	Graph second(Graph::Type::Undirected, Graph::Dimension::TwoD);
	second.addNode(Graph::NodeInfo(p0 + Eigen::Vector3d(1.05 * tolerance, 0, 0), {}));
	second.addNode(Graph::NodeInfo(p0 + Eigen::Vector3d(0, 0, 1.2 * tolerance), {}));
	selection.setGraph(&second);
	EXPECT_EQ(selection.hitTestNodes(pixel, view), std::nullopt);
}

TEST(SingleSelection, DepthPickToleranceIsInPixelsAtTheNode)
{
	Graph graph(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	const GL::ViewState view = perspectiveView();
	// The pixel on the view axis (odd sizes), so that sideways offsets keep their depth.
	const QPoint pixel(200, 150);
	TestSelection selection;
	selection.setGraph(&graph);

	// At depth d, one diagonal pixel step is this long in the world.
	auto diagonalStep = [&](double depth) { return (cursor(view, pixel + QPoint(1, 1), depth) - cursor(view, pixel, depth)).norm(); };
	auto sideways = [&](double depth) { return Eigen::Vector3d(diagonalStep(depth), 0, 0); };

	struct Case
	{
		const char* name;
		double depth;
		double stepsOff;
		bool hit;
	};
	// Depth 0.5 is close to the near plane here: a node behind the target lies where one pixel
	// is many times longer, and its tolerance grows with it.
	const double farDepth = view.project(Eigen::Vector3d(0, 0, -200)).z();
	const Case cases[] = {
		{"on the ray", 0.5, 0.0, true},
		{"inside at depth 0.5", 0.5, 7.9, true},
		{"exactly at the tolerance", 0.5, 8.0 * (1 + 1e-9), false},
		{"far node, 7.5 of its own steps off", farDepth, 7.5, true},
		{"far node, 8.5 of its own steps off", farDepth, 8.5, false},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		const unsigned long id = graph.addNode(Graph::NodeInfo(cursor(view, pixel, c.depth) + c.stepsOff * sideways(c.depth), {}));
		EXPECT_EQ(selection.hitTestNodes(pixel, view), c.hit ? std::optional<unsigned long>(id) : std::nullopt);
		graph.removeNode(id);
	}
	// The far node 7.5 of its steps off is far more than 8 steps at depth 0.5 away from the ray:
	// a tolerance taken at depth 0.5 would miss it.
	EXPECT_GT(7.5 * diagonalStep(farDepth), 8.0 * diagonalStep(0.5));

	// Behind the camera nothing is picked.
	graph.addNode(Graph::NodeInfo(Eigen::Vector3d(0, 0, 150), {}));
	EXPECT_EQ(selection.hitTestNodes(pixel, view), std::nullopt);
}

TEST(SingleSelection, MarkerFollowsTheHoveredNodeOnlyWhilePassive)
{
	Graph graph(Graph::Type::Undirected, Graph::Dimension::TwoD);
	const GL::ViewState view = flatView();
	const Eigen::Vector3d at = cursor(view, QPoint(40, 60));
	const unsigned long id = graph.addNode(Graph::NodeInfo(at, {}));
	TestSelection selection;
	selection.setGraph(&graph);
	EXPECT_FALSE(selection.marker().visible());

	const auto over = Events::move(QPoint(41, 61));
	EXPECT_FALSE(selection.viewEvent(over.get(), view));
	EXPECT_EQ(selection.hoveredNode(), id);
	EXPECT_TRUE(selection.marker().visible());
	EXPECT_EQ(selection.marker().pointSize(), 8.0);
	EXPECT_TRUE(selection.marker().point().isApprox(at));

	const auto away = Events::move(QPoint(150, 150));
	selection.viewEvent(away.get(), view);
	EXPECT_EQ(selection.hoveredNode(), std::nullopt);
	EXPECT_FALSE(selection.marker().visible());
	EXPECT_EQ(selection.marker().pointSize(), 0.0);

	selection.setMode(GraphManipulator::Interaction::Active);
	selection.viewEvent(over.get(), view);
	EXPECT_EQ(selection.hoveredNode(), id) << "the hit test still runs";
	EXPECT_FALSE(selection.marker().visible());

	// Not a mouse event: nothing changes.
	const auto key = Events::key(Qt::Key_A);
	EXPECT_FALSE(selection.viewEvent(key.get(), view));
	EXPECT_EQ(selection.hoveredNode(), id);
}
