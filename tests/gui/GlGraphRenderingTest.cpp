// GlGraphRenderingTest.cpp - GlGraph drawn into a framebuffer with a known orthographic view (one
// world unit per pixel): node discs, line widths, feature colours, hidden chain nodes, arrowheads,
// rings, colour overrides and the view filter, checked on the read-back pixels. The pictures are
// kept in the build folder (gl-pictures/) for a person to look at.
#include "gui/GlGraph.h"
#include "graph/Graph.h"
#include "gui/GraphDataController.h"

#include "sdk/gl/scene/GlSliceView.h"
#include "sdk/gl/scene/GlVolumeView.h"
#include "sdk/gl/widgets/View.h"
#include "sdk/lib/GlColormap.h"
#include "sdk/lib/SharedImage.h"
#include "sdk/lib/SharedImageSet.h"
#include "sdk/lib/TypedImage.h"

#include "support/GlTestContext.h"
#include "support/QtTestApplication.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace Tervanix;

namespace
{
	using Options = GlGraph::DisplayOptions;

	// Each render() call replaces glGraph, and the view it drew in is gone when render() returns.
	// Keeping the object in this member lets a test read lastDraw() afterwards.
	class GlGraphRendering : public Testing::GlTest
	{
	protected:
		void SetUp() override
		{
			// The Qt application is made before the base class sets up its GL test state.
			ensureQtApplication();
			Testing::GlTest::SetUp();
		}

		// 100 x 100 pixels looking down -z at the square [0, 100] x [0, 100]: world (x, y) lands in
		// pixel column floor(x) and row 99 - floor(y) of the picture.
		QImage render(const Graph& graph, const std::string& name, bool flatView = false, bool alwaysVisible = false)
		{
			// flatView is negated for the slice view's second argument. ViewFilterAndFlatGraphs
			// relies on flatView = true giving a view that leaves 3-D graphs out and draws 2-D
			// graphs.
			GUI::View view(std::make_unique<GlSliceView>(GlSliceView::Orientation::Axial, !flatView));
			view.setSize(QSize(100, 100));
			// The eye at z = 100 looks at (50, 50, 0) with y up, and 100 world units span the 100
			// pixels. This gives the one unit per pixel that at() and the pixel offsets in the
			// tests assume.
			view.glView()->setViewState(GL::ViewState::orthographic({50, 50, 100}, {50, 50, 0}, {0, 1, 0}, 100.0, 100, 100, 60.0));
			glGraph = std::make_unique<GlGraph>(&graph);
			glGraph->setAlwaysVisible(alwaysVisible);
			view.glView()->addObject(glGraph.get());
			QImage picture = view.render();
			// The folder is made on each call, so a test can run on a fresh build tree. The
			// picture is written over any earlier one of the same name.
			QDir().mkpath(QString(TVX_BINARY_DIR) + "/gl-pictures");
			picture.save(QString(TVX_BINARY_DIR) + "/gl-pictures/" + QString::fromStdString(name) + ".png");
			return picture;
		}

		// Example: (20.5, 50.5) reads column 20, row 99 - 50 = 49. Row 0 of a QImage is the top,
		// while world y grows upward.
		static QColor at(const QImage& picture, double x, double y)
		{
			return picture.pixelColor(static_cast<int>(std::floor(x)), 99 - static_cast<int>(std::floor(y)));
		}

		// Channels are compared in [0, 1]. The default 0.08 is about 20 of 255 levels, room for
		// smoothing at rims.
		static bool near(const QColor& c, const Eigen::Vector3f& rgb, double tolerance = 0.08)
		{
			return std::abs(c.redF() - rgb[0]) < tolerance && std::abs(c.greenF() - rgb[1]) < tolerance && std::abs(c.blueF() - rgb[2]) < tolerance;
		}

		// Any channel at 20 or above counts as lit, so faint smoothed rim pixels are counted by
		// litInRow and litInColumn.
		static bool black(const QColor& c) { return c.red() < 20 && c.green() < 20 && c.blue() < 20; }

		// Pixels of row `y` (world) that are not black.
		static int litInRow(const QImage& picture, double y)
		{
			// The row is sampled at x + 0.5 so that the floor in at() lands on each of the 100
			// columns once.
			int n = 0;
			for (int x = 0; x < 100; ++x)
				n += black(at(picture, x + 0.5, y)) ? 0 : 1;
			return n;
		}

		static int litInColumn(const QImage& picture, double x)
		{
			int n = 0;
			for (int y = 0; y < 100; ++y)
				n += black(at(picture, x, y + 0.5)) ? 0 : 1;
			return n;
		}

		// getOrCreate makes the options component on first use, so tests can set options before
		// the first render.
		static Options& options(Graph& g) { return g.components().getOrCreate<Options>(); }

		std::unique_ptr<GlGraph> glGraph;
	};

	// The two nodes are 60 units apart on row 50. Their ids are taken to be 1 and 2, as the
	// addEdge(1, 2, …) call needs, and the edge's first feature is 1.0.
	std::unique_ptr<Graph> twoNodes(Graph::Type type = Graph::Type::Undirected, Graph::Dimension dim = Graph::Dimension::ThreeD)
	{
		auto g = std::make_unique<Graph>(type, dim);
		g->addNode(Graph::NodeInfo(Eigen::Vector3d(20.5, 50.5, 0), {}));
		g->addNode(Graph::NodeInfo(Eigen::Vector3d(80.5, 50.5, 0), {}));
		g->addEdge(1, 2, Graph::EdgeInfo{{1.0}, {}});
		return g;
	}
}

TEST_F(GlGraphRendering, NodeDiscsOfThePointSize)
{
	auto g = twoNodes();
	options(*g).generalOptions->drawLines.setValue(false);
	options(*g).generalOptions->pointSize.setValue(9.0);
	const QImage picture = render(*g, "node-discs");
	// With drawLines off, only the two nodes are counted as drawn points.
	EXPECT_EQ(glGraph->lastDraw().points, 2u);
	// Red is the node colour when no feature or override applies.
	EXPECT_TRUE(near(at(picture, 20.5, 50.5), {1, 0, 0}));
	EXPECT_TRUE(near(at(picture, 80.5, 50.5), {1, 0, 0}));
	EXPECT_TRUE(black(at(picture, 50.5, 50.5)));
	// Round discs of about 9 pixels across, smoothed at the rim.
	EXPECT_NEAR(litInRow(picture, 50.5), 2 * 9, 4);
	// (26.5, 56.5) is about 8.5 px from the disc centre along the diagonal, well past a 4.5 px
	// radius.
	EXPECT_TRUE(black(at(picture, 20.5 + 6, 50.5 + 6))) << "a disc, not a square";
}

TEST_F(GlGraphRendering, LinesOfTheLineWidthColouredByFeature)
{
	// Two edges, values 0 and 1: their lines take the two ends of viridis.
	auto g = std::make_unique<Graph>(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	// The three nodes make two 40-unit edges on row 40.5. With two nodes of degree 1 and one of
	// degree 2, only the edges matter here, since points are off.
	for (double x : {10.5, 50.5, 90.5})
		g->addNode(Graph::NodeInfo(Eigen::Vector3d(x, 40.5, 0), {}));
	g->addEdge(1, 2, Graph::EdgeInfo{{0.0}, {}});
	g->addEdge(2, 3, Graph::EdgeInfo{{1.0}, {}});
	options(*g).generalOptions->drawPoints.setValue(false);
	options(*g).generalOptions->lineWidth.setValue(5.0);
	// No feature descriptors are added, so this relies on a fresh graph naming its first edge
	// feature "diameter".
	options(*g).featureColorMapOptions->edgeFeatureName.setValue(std::string("diameter"));
	const QImage picture = render(*g, "lines-by-feature");
	const auto viridis = [](double t) { return GlColormap::color(GlColormap::Preset::Viridis, t).head<3>().eval(); };
	// 30.5 is the middle of the first edge (value 0) and 70.5 the middle of the second (value 1).
	// Over the range 0–1 these map to the two ends of the colormap.
	EXPECT_TRUE(near(at(picture, 30.5, 40.5), viridis(0.0))) << at(picture, 30.5, 40.5).name().toStdString();
	EXPECT_TRUE(near(at(picture, 70.5, 40.5), viridis(1.0))) << at(picture, 70.5, 40.5).name().toStdString();
	// A vertical cut through a 5-pixel-wide horizontal line should light about 5 rows.
	EXPECT_NEAR(litInColumn(picture, 30.5), 5, 1.5);
	// Drawing added the default mapper the colours come from.
	EXPECT_NE(g->components().get<GraphDataController::FeatureColorMapper>(), nullptr);

	// A name that is gone: plain line colour, no crash.
	options(*g).featureColorMapOptions->edgeFeatureName.setValue(std::string("gone"));
	// With both feature names unknown, colouring falls back to the plain line colour checked
	// below.
	options(*g).featureColorMapOptions->nodeFeatureName.setValue(std::string("gone either"));
	const QImage plain = render(*g, "lines-missing-feature");
	EXPECT_TRUE(near(at(plain, 30.5, 40.5), {0, 0, 1}));
}

TEST_F(GlGraphRendering, LinesSmoothedAtEverySize)
{
	// A diagonal line of width 3 alone, and with 60,000 more nodes outside the view: both have
	// edges blended into the background, about as many of them.
	auto blended = [](const QImage& picture) {
		// Counted pixels are those with the brightest channel strictly between 25 and 230, i.e.
		// partly covered by the white line.
		int n = 0;
		for (int y = 0; y < 100; ++y)
			for (int x = 0; x < 100; ++x)
			{
				const QColor c = picture.pixelColor(x, y);
				const int v = std::max({c.red(), c.green(), c.blue()});
				n += v > 25 && v < 230 ? 1 : 0;
			}
		return n;
	};
	int counts[2] = {0, 0};
	// The 60,000 extra nodes sit at x ≥ 1000, out of view and without edges. The lineVertices
	// check below shows they add no line vertices.
	for (int extra : {0, 60000})
	{
		SCOPED_TRACE(extra);
		auto g = std::make_unique<Graph>(Graph::Type::Undirected, Graph::Dimension::ThreeD);
		g->addNode(Graph::NodeInfo(Eigen::Vector3d(10.3, 12.1, 0), {}));
		g->addNode(Graph::NodeInfo(Eigen::Vector3d(88.7, 85.9, 0), {}));
		g->addEdge(1, 2, Graph::EdgeInfo{{1.0}, {}});
		for (int i = 0; i < extra; ++i)
			g->addNode(Graph::NodeInfo(Eigen::Vector3d(1000.0 + i, 0, 0), {}));
		options(*g).generalOptions->drawPoints.setValue(false);
		options(*g).generalOptions->lineWidth.setValue(3.0);
		options(*g).generalOptions->lineColor.setValue(Eigen::Vector4d(1, 1, 1, 1));
		const QImage picture = render(*g, extra ? "smooth-line-large-graph" : "smooth-line");
		EXPECT_EQ(glGraph->lastDraw().lineVertices, 2u);
		// The line runs from (10.3, 12.1) with slope 73.8 / 78.4 ≈ 0.941. At x = 50 it is at y ≈
		// 12.1 + 0.941 × 39.7 ≈ 49.47, so this pixel lies on it.
		EXPECT_FALSE(black(at(picture, 50.0, 49.5))) << "the line is drawn";
		counts[extra ? 1 : 0] = blended(picture);
	}
	EXPECT_GT(counts[0], 20) << "a smoothed line has blended edges";
	// Integer arithmetic: for 30 blended pixels in the small case, the large case needs at least
	// 30 × 4 / 5 = 24.
	EXPECT_GE(counts[1], counts[0] * 4 / 5) << "the large graph's line is smoothed as well";
}

TEST_F(GlGraphRendering, ChainNodesHiddenAndColourOverrides)
{
	auto g = std::make_unique<Graph>(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	for (double x : {20.5, 50.5, 80.5})
		g->addNode(Graph::NodeInfo(Eigen::Vector3d(x, 50.5, 0), {}));
	// Edge 1–2 has no colour property and edge 2–3 is given yellow, so one line shows the plain
	// colour and the other the override.
	g->addEdge(1, 2, Graph::EdgeInfo{{0.0}, {}});
	Graph::EdgeInfo coloured{{0.0}, {}};
	coloured.properties.setParam("color", Eigen::Vector4d(1, 1, 0, 1));
	g->addEdge(2, 3, coloured);
	// Only node 1 gets a colour override. Node 3 keeps the default red, and node 2, with degree 2,
	// is a chain node.
	g->editNode(1, [](Graph::NodeInfo& n) { n.properties.setParam("color", Eigen::Vector4d(0, 1, 0, 1)); });
	options(*g).generalOptions->pointSize.setValue(10.0);
	const QImage picture = render(*g, "chain-and-overrides");
	EXPECT_EQ(glGraph->lastDraw().points, 2u) << "the chain node is left out";
	// The sample is 4 px above the centre, inside the radius-5 disc of point size 10 but off the
	// line on row 50, so the disc colour is what is read.
	EXPECT_TRUE(near(at(picture, 20.5, 50.5 + 4), {0, 1, 0})) << "node colour override";
	EXPECT_TRUE(near(at(picture, 80.5, 50.5 + 4), {1, 0, 0}));
	// x = 40.5 lies on edge 1–2, and the x = 60.5 sample below lies on edge 2–3, both 10 px clear
	// of the chain node.
	EXPECT_TRUE(near(at(picture, 50.5 - 10, 50.5), {0, 0, 1})) << "plain edge";
	EXPECT_TRUE(near(at(picture, 50.5 + 10, 50.5), {1, 1, 0})) << "edge colour override";
	EXPECT_FALSE(near(at(picture, 50.5, 50.5), {1, 0, 0})) << "no disc at the chain node";

	// With this option off, the degree-2 node is drawn too, giving three points.
	options(*g).generalOptions->onlyDrawNontrivialNodes.setValue(false);
	render(*g, "chain-shown");
	EXPECT_EQ(glGraph->lastDraw().points, 3u);
}

TEST_F(GlGraphRendering, ArrowheadsOnDirectedGraphsOnly)
{
	auto directed = twoNodes(Graph::Type::Directed);
	options(*directed).generalOptions->drawDirectionOnLines.setValue(true);
	options(*directed).generalOptions->drawPoints.setValue(false);
	const QImage picture = render(*directed, "arrowheads");
	// 2 vertices for the edge plus 4 for the two wing segments of the one arrowhead.
	EXPECT_EQ(glGraph->lastDraw().lineVertices, 6u);
	// Wings from the target back along the edge by 0.3 of its length, 0.2 of it to the side.
	const double wingX = 80.5 - 0.3 * 60 * 0.5;
	EXPECT_FALSE(black(at(picture, wingX, 50.5 + 0.2 * 60 * 0.5)));
	EXPECT_FALSE(black(at(picture, wingX, 50.5 - 0.2 * 60 * 0.5)));

	auto undirected = twoNodes(Graph::Type::Undirected);
	options(*undirected).generalOptions->drawDirectionOnLines.setValue(true);
	render(*undirected, "no-arrowheads");
	// The undirected graph draws only its 2 edge vertices, even with drawDirectionOnLines set.
	EXPECT_EQ(glGraph->lastDraw().lineVertices, 2u);
}

TEST_F(GlGraphRendering, RingOfTheDiameterInPixels)
{
	// An edge along the viewing direction with diameter 30: a ring of radius 15 pixels around it.
	auto g = std::make_unique<Graph>(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	// Both nodes project to pixel (50, 50), so the edge shows as a point and only the ring around
	// it is visible.
	g->addNode(Graph::NodeInfo(Eigen::Vector3d(50.5, 50.5, -5), {}));
	g->addNode(Graph::NodeInfo(Eigen::Vector3d(50.5, 50.5, 5), {}));
	g->addEdge(1, 2, Graph::EdgeInfo{{30.0}, {}});
	options(*g).generalOptions->drawPoints.setValue(false);
	options(*g).generalOptions->drawLines.setValue(false);
	options(*g).featureCircleOptions->featureName.setValue(std::string("diameter"));
	const QImage picture = render(*g, "ring");
	EXPECT_EQ(glGraph->lastDraw().circles, 1u);
	for (const auto& [dx, dy] : {std::pair{15.0, 0.0}, {-15.0, 0.0}, {0.0, 15.0}, {0.0, -15.0}})
		EXPECT_TRUE(near(at(picture, 50.5 + dx, 50.5 + dy), {0, 1, 0}, 0.5)) << dx << "," << dy;
	EXPECT_TRUE(black(at(picture, 50.5, 50.5)));
	// Radius 8 lies inside the ring and radius 22 outside it; neither may be lit.
	EXPECT_TRUE(black(at(picture, 50.5 + 8, 50.5)));
	EXPECT_TRUE(black(at(picture, 50.5 + 22, 50.5)));

	// Labels write the value beside the ring.
	options(*g).featureCircleOptions->showLabels.setValue(true);
	// unitSuffix takes a plain string literal here, where the feature names above are wrapped in
	// std::string.
	options(*g).featureCircleOptions->unitSuffix.setValue("px");
	const QImage labelled = render(*g, "ring-label");
	EXPECT_EQ(glGraph->lastDraw().labels, 1u);
	int white = 0;
	for (int x = 0; x < 100; ++x)
		for (int y = 0; y < 100; ++y)
			white += labelled.pixelColor(x, y).lightnessF() > 0.8 ? 1 : 0;
	EXPECT_GT(white, 5) << "the label text is drawn";
}

TEST_F(GlGraphRendering, ViewFilterAndFlatGraphs)
{
	auto volume = twoNodes();
	// The 3-D graph in the flat view reaches no point drawing. alwaysVisible = true on the next
	// render lifts that filter.
	render(*volume, "3d-in-flat-view", true);
	EXPECT_EQ(glGraph->lastDraw().points, 0u) << "a 3-D graph stays out of flat slice views";
	render(*volume, "3d-in-flat-view-always", true, true);
	EXPECT_EQ(glGraph->lastDraw().points, 2u);

	// A flat graph stored at z = 50, outside the view's depth range: drawn at z = 0.
	auto flat = twoNodes(Graph::Type::Directed, Graph::Dimension::TwoD);
	// z = 50 lies outside the view's depth range, so these nodes show only if the flat graph is
	// drawn at z = 0.
	flat->editEachNode([](unsigned long, Graph::NodeInfo& n) { n.position.z() = 50.0; });
	options(*flat).generalOptions->drawDirectionOnLines.setValue(true);
	options(*flat).generalOptions->showNodeIndices.setValue(true);
	const QImage picture = render(*flat, "flat-graph", true);
	EXPECT_TRUE(near(at(picture, 20.5, 50.5 + 3), {1, 0, 0}));
	// Same wing midpoint as ArrowheadsOnDirectedGraphsOnly: x = 80.5 − 9, y = 50.5 + 6.
	EXPECT_FALSE(black(at(picture, 80.5 - 9, 50.5 + 6))) << "arrowheads flattened too";
	// showNodeIndices gives one label per node.
	EXPECT_EQ(glGraph->lastDraw().labels, 2u);
	render(*flat, "flat-in-3d-view");
	// flatView = false: the flat graph is left out of the 3-D slice view.
	EXPECT_EQ(glGraph->lastDraw().points, 0u);
}

TEST_F(GlGraphRendering, FollowsTheGraphAndItsDeletion)
{
	auto g = twoNodes();
	// Built on the stack from a raw pointer. The Graph is destroyed first (g.reset()) while this
	// object lives on.
	GlGraph object(g.get());
	EXPECT_EQ(object.typeName(), "GlGraph");
	EXPECT_TRUE(object.bounds().isValid());
	// The host's clip-plane default: a plane is refused and none is kept.
	EXPECT_FALSE(object.setClipPlane(Geometry::Plane(Eigen::Vector3d::UnitZ(), 1.0)));
	EXPECT_FALSE(object.clipPlane());
	Eigen::Matrix4d shifted = Eigen::Matrix4d::Identity();
	shifted(0, 3) = 7.0;
	g->setMatrixToWorld(shifted);
	// matrix() follows the graph's matrix-to-world after the change, not a value captured at
	// construction.
	EXPECT_EQ(object.matrix()(0, 3), 7.0);
	g.reset();
	EXPECT_EQ(object.graph(), nullptr);
	// After the graph is destroyed, graph() is null and the bounds turn invalid instead of using
	// the freed graph.
	EXPECT_FALSE(object.bounds().isValid());
}

TEST_F(GlGraphRendering, GraphOverItsLabelSlice)
{
	// A tube of radius 6 along x through a 64 x 64 x 16 label volume, and its centerline graph.
	auto mem = std::make_shared<TypedImage<unsigned char>>(Vector3i64(64, 64, 16), 1);
	// Voxels with (y − 32)² + (z − 8)² ≤ 36 for x in 4..59 form a tube of radius 6 around the line
	// y = 32, z = 8.
	for (int z = 0; z < 16; ++z)
		for (int y = 0; y < 64; ++y)
			for (int x = 4; x < 60; ++x)
				if ((y - 32) * (y - 32) + (z - 8) * (z - 8) <= 36)
					mem->pointer()[(z * 64 + y) * 64 + x] = 1;
	SharedImageSet label(std::make_shared<SharedImage>(mem));
	label.setModality(Data::LABEL);
	// Node positions are passed through the label's pixel-to-world matrix so the graph lands on
	// the tube whatever the spacing.
	const Eigen::Matrix4d toWorld = label.get()->pixelToWorldMatrix();
	auto world = [&toWorld](double x, double y, double z) { return Eigen::Vector3d((toWorld * Eigen::Vector4d(x, y, z, 1)).head<3>()); };
	auto g = std::make_unique<Graph>(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	// x = 4, 15, 26, 37, 48, 59 gives six nodes, joined 1–2 through 5–6 below. Diameter 12 matches
	// the tube's width.
	for (int x = 4; x <= 59; x += 11)
		g->addNode(Graph::NodeInfo(world(x, 32, 8), {}));
	for (unsigned long i = 1; i < 6; ++i)
		g->addEdge(i, i + 1, Graph::EdgeInfo{{12.0}, {}});
	options(*g).featureCircleOptions->featureName.setValue(std::string("diameter"));

	GUI::View view(std::make_unique<GlSliceView>(GlSliceView::Orientation::Axial, true));
	auto* slice = static_cast<GlSliceView*>(view.glView());
	view.setSize(QSize(128, 128));
	slice->setImage(&label);
	slice->centreSlice();
	slice->setImageOpacity(0.8f);
	slice->fitToBounds(label.bounds());
	GlGraph object(g.get());
	slice->addObject(&object);
	const QImage picture = view.render();
	picture.save(QString(TVX_BINARY_DIR) + "/gl-pictures/graph-over-label.png");
	// Voxel x = 24 lies on edge 3–4 (x 26–37 is edge 3–4; 15–26 is 2–3), on the axis. y = 36 is 4
	// voxels off the axis, inside radius 6. y = 48 is 16 off, outside the tube.
	const Eigen::Vector3d onLine = slice->viewState().project(world(24, 32, 8));
	const Eigen::Vector3d inTube = slice->viewState().project(world(24, 36, 8));
	const Eigen::Vector3d outside = slice->viewState().project(world(20, 48, 8));
	// The projected y grows upward, so it is flipped with 127 for the 128-pixel-tall picture.
	auto pixel = [&](const Eigen::Vector3d& w) { return picture.pixelColor(int(w.x()), 127 - int(w.y())); };
	double blue = 0.0;
	for (int dy = -1; dy <= 1; ++dy)
		blue = std::max(blue, pixel(onLine + Eigen::Vector3d(0, dy, 0)).blueF());
	EXPECT_GT(blue, 0.8) << "the line over the label";
	EXPECT_GT(pixel(inTube).lightness(), 100) << "the label under the graph";
	// Outside the tube neither the label nor the graph covers the pixel, so it stays pure black.
	EXPECT_EQ(pixel(outside), QColor(0, 0, 0));
}
