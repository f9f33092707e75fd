// GlGraphDisplayHandlerTest.cpp - one GlGraph per shown graph, shared by the views that show it;
// which views take which graphs; the options panel only for shown graphs.
#include "gui/GlGraph.h"
#include "graph/Graph.h"
#include "gui/GraphDisplayHandler.h"

#include "sdk/core/Log.h"
#include "sdk/gl/scene/GlSliceView.h"
#include "sdk/gl/scene/GlVolumeView.h"
#include "sdk/gl/widgets/DisplayBase.h"
#include "sdk/gl/widgets/View.h"

#include "support/GlTestContext.h"
#include "support/QtTestApplication.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace Tervanix;

namespace
{
	// Every test gets a GL test context and three views: a volume view, a slice view built with
	// true (3D), and a slice view built with false (2D); the view members are built when the
	// fixture is constructed, before SetUp runs.
	class GlGraphDisplayHandler : public Testing::GlTest
	{
	protected:
		// The Qt application is ensured first, then the base fixture's SetUp runs.
		void SetUp() override
		{
			ensureQtApplication();
			Testing::GlTest::SetUp();
		}

		GUI::View volume{std::make_unique<GlVolumeView>()};
		GUI::View slice3D{std::make_unique<GlSliceView>(GlSliceView::Orientation::Axial, true)};
		GUI::View slice2D{std::make_unique<GlSliceView>(GlSliceView::Orientation::Axial, false)};
	};
}

// A TwoD graph suits only the 2D slice view, a ThreeD graph suits the 3D slice view and the volume
// view, and a null graph is not handled at all.
TEST_F(GlGraphDisplayHandler, ViewsThatSuitTheGraph)
{
	GraphDisplayHandler handler;
	Graph flat(Graph::Type::Undirected, Graph::Dimension::TwoD);
	Graph spatial(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	EXPECT_TRUE(handler.handlesType(&flat));
	EXPECT_FALSE(handler.handlesType(nullptr));
	EXPECT_TRUE(handler.canBeShownInView(&flat, slice2D));
	EXPECT_FALSE(handler.canBeShownInView(&flat, slice3D));
	EXPECT_FALSE(handler.canBeShownInView(&flat, volume));
	EXPECT_FALSE(handler.canBeShownInView(&spatial, slice2D));
	EXPECT_TRUE(handler.canBeShownInView(&spatial, slice3D));
	EXPECT_TRUE(handler.canBeShownInView(&spatial, volume));
}

TEST_F(GlGraphDisplayHandler, OneRendererPerGraphUntilTheLastViewHidesIt)
{
	GraphDisplayHandler handler;
	Graph g(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	GUI::DisplayBase display;
	// No panel is made for a graph that no view shows yet.
	EXPECT_EQ(handler.createDisplayOptionsWidget(&g, display, volume), nullptr) << "not shown yet";

	// Showing one graph in two views gives a single GlGraph, held as an object by both views.
	handler.show(&g, volume);
	handler.show(&g, slice3D);
	GlGraph* renderer = handler.glGraph(&g);
	ASSERT_NE(renderer, nullptr);
	EXPECT_EQ(renderer->graph(), &g);
	EXPECT_TRUE(volume.glView()->hasObject(renderer));
	EXPECT_TRUE(slice3D.glView()->hasObject(renderer));
	std::unique_ptr<QWidget> panel(handler.createDisplayOptionsWidget(&g, display, volume));
	EXPECT_NE(panel, nullptr);

	// Shown twice in one view: still one object there, one set entry.
	handler.show(&g, volume);
	EXPECT_EQ(volume.glView()->objects().size(), 1u);
	// The record lists volume and slice3D once each, so the repeated show leaves its size at 2.
	EXPECT_EQ(handler.visualisations().at(&g).views.size(), 2u);

	// Hiding in one view removes the object there but keeps the renderer while another view still
	// shows the graph.
	handler.hide(&g, volume);
	EXPECT_EQ(handler.glGraph(&g), renderer);
	EXPECT_FALSE(volume.glView()->hasObject(renderer));
	handler.hide(&g, slice3D);
	// Once the last view hides the graph, glGraph returns null.
	EXPECT_EQ(handler.glGraph(&g), nullptr);
	EXPECT_TRUE(slice3D.glView()->objects().empty());

	// A deleted view is forgotten; the record stays until the graph is hidden.
	handler.show(&g, volume);
	// A deleted view leaves the record with no views but keeps the renderer alive.
	handler.onViewDeleted(volume);
	EXPECT_NE(handler.glGraph(&g), nullptr);
	EXPECT_TRUE(handler.visualisations().at(&g).views.empty());
	// The deleted view's object is removed directly, since onViewDeleted left it in the view.
	volume.glView()->removeObject(handler.glGraph(&g));
}

// What cannot be seen of a graph is said once, when it is first shown: nodes at NaN or infinity,
// or every node on one spot.
TEST_F(GlGraphDisplayHandler, WarnsOnceOfNodesThatCannotBeSeen)
{
	const double nan = std::numeric_limits<double>::quiet_NaN();
	const double inf = std::numeric_limits<double>::infinity();
	// An empty warning means no message is expected; a lone node is not warned of, but three nodes
	// on one spot are.
	const struct
	{
		const char* name;
		std::vector<Eigen::Vector3d> positions;
		const char* warning;  ///< empty: none
	} cases[] = {
		{"finite", {{0, 0, 0}, {1, 0, 0}}, ""},
		{"one node", {{0, 0, 0}}, ""},
		{"NaN and infinity", {{0, 0, 0}, {nan, 1, 0}, {1, 0, 0}, {0, inf, 0}}, "Graph \"NaN and infinity\": 2 of 4 nodes lie at no finite position (NaN or infinite); they and their edges are not drawn."},
		{"no positions", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, "Graph \"no positions\": all 3 nodes lie at one point, so it is drawn as a dot; does its file give node positions?"},
	};
	// Each case uses a fresh graph, handler and log capture, so messages from one case cannot
	// reach the next.
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		Graph g(Graph::Type::Undirected, Graph::Dimension::ThreeD);
		g.setName(c.name);
		for (const Eigen::Vector3d& p : c.positions)
			g.addNode(Graph::NodeInfo(p, {}));
		Log::Capture log;
		GraphDisplayHandler handler;
		// The graph is shown in two views, yet at most one message is expected, because the
		// warning comes only at first show.
		handler.show(&g, volume);
		handler.show(&g, slice3D);
		const auto messages = log.messages();
		ASSERT_EQ(messages.size(), std::string(c.warning).empty() ? 0u : 1u);
		if (!messages.empty())
		{
			EXPECT_EQ(messages.front().level, Log::Warning);
			EXPECT_EQ(messages.front().text, c.warning);
		}
		// The views outlive the loop, so the graph is hidden from both before it goes out of
		// scope.
		handler.hide(&g, volume);
		handler.hide(&g, slice3D);
	}
}
