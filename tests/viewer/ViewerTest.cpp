// ViewerTest.cpp - "tervanix view" on a real X server: the window shows a vessel-like graph in
// its views, and scripted sessions edit graphs with the mouse and keys as a person would.
#include "graph/Graph.h"
#include "io/GraphMLReader.h"
#include "sdk/lib/Mesh.h"
#include "sdk/lib/MeshIo.h"
#include "sdk/lib/NiftiIo.h"
#include "sdk/lib/SharedImageSet.h"
#include "support/LabelImages.h"
#include "support/DisplayRequired.h"
#include "support/GraphInvariants.h"
#include "support/ProcessRunner.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>

using namespace Tervanix;

namespace
{
	struct Outcome
	{
		int code = -1;
		std::string out;
	};

	std::string binaryDir()
	{
		return buildDirectory().string();
	}

	/// Runs the host program; `environment` goes before it ("env -u DISPLAY").
	Outcome tervanix(const std::string& arguments, const std::string& environment = "")
	{
		const ProcessResult r = runProcess(environment + " " + binaryDir() + "/host/tervanix " + arguments + " 2>&1");
		return {r.exitCode, r.output};
	}

	/// Files of a test, kept in the build tree for a person to look at.
	std::filesystem::path workDir(const std::string& name)
	{
		const std::filesystem::path dir = std::filesystem::path(binaryDir()) / "tests" / "viewer-output" / name;
		std::filesystem::remove_all(dir);
		std::filesystem::create_directories(dir);
		return dir;
	}

	/// A small vessel-like tree: a trunk along z, two branches, a loop between them.
	void writeTree(const std::filesystem::path& path)
	{
		const double nodes[][3] = {{0, 0, 0}, {0, 0, 20}, {0, 0, 40}, {-15, 0, 55}, {15, 5, 55}, {-25, 0, 70}, {25, 10, 70}, {0, 3, 60}};
		const int edges[][2] = {{1, 2}, {2, 3}, {3, 4}, {3, 5}, {4, 6}, {5, 7}, {4, 8}, {8, 5}};
		std::ofstream f(path);
		f << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\n";
		for (const char* k : {"x", "y", "z"})
			f << "<key id=\"" << k << "\" for=\"node\" attr.name=\"" << k << "\" attr.type=\"double\"/>\n";
		f << "<key id=\"diameter\" for=\"edge\" attr.name=\"diameter\" attr.type=\"double\"/>\n<graph id=\"G\" edgedefault=\"undirected\">\n";
		for (int i = 0; i < 8; ++i)
			f << "<node id=\"n" << i + 1 << "\"><data key=\"x\">" << nodes[i][0] << "</data><data key=\"y\">" << nodes[i][1] << "</data><data key=\"z\">" << nodes[i][2] << "</data></node>\n";
		for (const auto& e : edges)
			f << "<edge source=\"n" << e[0] << "\" target=\"n" << e[1] << "\"><data key=\"diameter\">2</data></edge>\n";
		f << "</graph>\n</graphml>\n";
	}

	void writeScript(const std::filesystem::path& path, const std::string& text)
	{
		std::ofstream(path) << text;
	}

	std::unique_ptr<Graph> readGraph(const std::filesystem::path& path)
	{
		std::ifstream in(path);
		return GraphMLReader::read(in);
	}

	/// The node nearest to a point (in x and y only when ignoreZ), when it is within the tolerance.
	std::optional<unsigned long> nodeNear(const Graph& graph, const Eigen::Vector3d& p, double tolerance, bool ignoreZ = false)
	{
		std::optional<unsigned long> found;
		double best = tolerance;
		graph.forEachNode([&](unsigned long id, const Graph::NodeInfo& node) {
			Eigen::Vector3d d = node.position - p;
			if (ignoreZ)
				d.z() = 0;
			if (d.norm() <= best)
			{
				best = d.norm();
				found = id;
			}
		});
		return found;
	}

	/// Pixels of a picture from row `top` down: neutral grey lighter than `greyFloor` (a label's
	/// slice, captions) and the blue of edges.
	struct PixelCounts
	{
		int grey = 0;
		int blue = 0;
	};
	PixelCounts countPixels(const QImage& picture, int top, int greyFloor)
	{
		PixelCounts counts;
		for (int y = top; y < picture.height(); ++y)
			for (int x = 0; x < picture.width(); ++x)
			{
				const QColor c = picture.pixelColor(x, y);
				counts.grey += c.red() > greyFloor && c.red() == c.green() && c.green() == c.blue();
				counts.blue += c.blue() > 180 && c.red() < 80 && c.green() < 80;
			}
		return counts;
	}

	struct Viewer : ::testing::Test
	{
		void SetUp() override
		{
			TVX_REQUIRE_DISPLAY();
			ASSERT_TRUE(std::filesystem::exists(binaryDir() + "/host/tervanix"));
		}
	};
}

TEST_F(Viewer, ScreenshotShowsTheGraphInEveryView)
{
	const std::filesystem::path dir = workDir("screenshot");
	writeTree(dir / "tree.graphml");
	const Outcome run = tervanix("view --size 1200x800 --screenshot " + (dir / "viewer.png").string() + " " + (dir / "tree.graphml").string());
	ASSERT_EQ(run.code, 0) << run.out;
	QImage picture;
	ASSERT_TRUE(picture.load(QString::fromStdString((dir / "viewer.png").string())));
	EXPECT_EQ(picture.size(), QSize(1200, 800));

	// The views sit right of the data list in a grid of three columns and two rows; the first
	// four (3-D, axial, coronal, sagittal) show the 3-D graph: red nodes and blue edges.
	const int left = picture.width() / 4;
	const int cellWidth = (picture.width() - left) / 3;
	const int cellHeight = picture.height() / 2 - 20;
	const QPoint corners[] = {{left, 30}, {left + cellWidth, 30}, {left + 2 * cellWidth, 30}, {left, 30 + cellHeight}};
	for (const QPoint& corner : corners)
	{
		SCOPED_TRACE(testing::Message() << "view at " << corner.x() << "," << corner.y());
		int red = 0;
		int blue = 0;
		for (int y = corner.y(); y < corner.y() + cellHeight - 30; ++y)
			for (int x = corner.x(); x < corner.x() + cellWidth - 30; ++x)
			{
				const QColor c = picture.pixelColor(x, y);
				red += c.red() > 180 && c.green() < 80 && c.blue() < 80;
				blue += c.blue() > 180 && c.red() < 80 && c.green() < 80;
			}
		EXPECT_GT(red, 20) << "no nodes drawn";
		EXPECT_GT(blue, 200) << "no edges drawn";
	}

	// A 2-D label and its 2-D graph meet in the 2-D view: the label's grey under the graph's lines.
	// The image's middle lies at the origin.
	ImageDescriptor flat(ImageDescriptor::UnsignedByte, 64, 48, 1);
	flat.spacing = Eigen::Vector3d(0.5, 0.5, 0.5);
	const SharedImageSet label(paintLabelTubes(ImageDescriptorWorld(flat, Eigen::Matrix4d::Identity()), ImageDescriptor::UnsignedByte, {{{-12, 0, 0}, {12, 0, 0}, 2.0}, {{0, 0, 0}, {0, 10, 0}, 1.5}}));
	std::string error;
	ASSERT_TRUE(NiftiIo::save(label, (dir / "flat.nii.gz").string(), &error)) << error;
	std::ofstream(dir / "flat.graphml") << R"(<?xml version="1.0"?>
<graphml xmlns="http://graphml.graphdrawing.org/xmlns">
<key id="x" for="node" attr.name="x" attr.type="double"/><key id="y" for="node" attr.name="y" attr.type="double"/>
<graph edgedefault="undirected">
<node id="1"><data key="x">-12</data><data key="y">0</data></node><node id="2"><data key="x">0</data><data key="y">0</data></node>
<node id="3"><data key="x">12</data><data key="y">0</data></node><node id="4"><data key="x">0</data><data key="y">10</data></node>
<edge source="1" target="2"/><edge source="2" target="3"/><edge source="2" target="4"/>
</graph>
</graphml>
)";
	writeScript(dir / "flat.txt", "view 2d\nscreenshot " + (dir / "flat.png").string() + " view\n");
	const Outcome flatRun = tervanix("view --script " + (dir / "flat.txt").string() + " " + (dir / "flat.nii.gz").string() + " " + (dir / "flat.graphml").string());
	ASSERT_EQ(flatRun.code, 0) << flatRun.out;
	ASSERT_TRUE(picture.load(QString::fromStdString((dir / "flat.png").string())));
	// Below the view's caption.
	const PixelCounts flatShown = countPixels(picture, 30, 140);
	EXPECT_GT(flatShown.grey, 1000) << "the label is not shown in the 2-D view";
	EXPECT_GT(flatShown.blue, 100) << "the graph is not shown in the 2-D view";
}

TEST_F(Viewer, ScriptedEditDrawsABranchDeletesANodeAndSaves)
{
	const std::filesystem::path dir = workDir("edit");
	writeTree(dir / "tree.graphml");
	writeScript(dir / "edit.txt",
		"select 1\n"
		"algorithm Graph.DrawGraphAlgorithm\n"
		"view axial\n"
		"# from node 7 (25, 10, 70): a middle press starts drawing, a left press adds a node, a right one the last\n"
		"move world 25 10 70\n"
		"click world 25 10 70 middle\n"
		"move world 15 9 70\n"
		"click world 10 8 70\n"
		"move world 0 8 70\n"
		"click world -10 8 70 right\n"
		"screenshot " + (dir / "drawn.png").string() + "\n"
		"# node 1 (0, 0, 0) goes with a small circle and the Delete key\n"
		"view coronal\n"
		"move world 0 0 0\n"
		"wheel -15 ctrl\n"
		"move world 0 0 0\n"
		"key Delete\n"
		"# node 5 (15, 5, 55) is dragged in the sagittal view, at its own depth\n"
		"view sagittal\n"
		"drag world 15 5 55 to world 15 5 50\n"
		"save 1 " + (dir / "edited.graphml").string() + "\n");
	const Outcome run = tervanix("view --script " + (dir / "edit.txt").string() + " " + (dir / "tree.graphml").string());
	ASSERT_EQ(run.code, 0) << run.out;
	// The diameters were measured before node 5 moved, and the drawn edges hold the default: the
	// save says so.
	EXPECT_NE(run.out.find("edited.graphml: Node positions changed after the edge feature \"diameter\" was measured; it keeps its value for the old positions. Edges were drawn with "
						   "the edge feature \"diameter\" at its default (0), not measured. Graph.ComputeFeatures (Compute Features) measures it again."),
		std::string::npos)
		<< run.out;

	// After the last press the cursor rests on the new node: its green marker and the dark green
	// cursor circle are drawn.
	QImage drawn;
	ASSERT_TRUE(drawn.load(QString::fromStdString((dir / "drawn.png").string())));
	int marker = 0;
	int circle = 0;
	for (int y = 0; y < drawn.height(); ++y)
		for (int x = 0; x < drawn.width(); ++x)
		{
			const QColor c = drawn.pixelColor(x, y);
			marker += c.green() > 200 && c.red() < 60 && c.blue() < 60;
			circle += c.green() > 90 && c.green() < 160 && c.red() < 40 && c.blue() < 40;
		}
	EXPECT_GT(marker, 10);
	EXPECT_GT(circle, 50);

	const std::unique_ptr<Graph> graph = readGraph(dir / "edited.graphml");
	ASSERT_NE(graph, nullptr);
	expectGraphInvariants(*graph);
	EXPECT_EQ(graph->numNodes(), 9) << "8 nodes, 2 drawn, 1 deleted; the preview node is not saved";
	EXPECT_EQ(graph->numEdges(), 9) << "8 edges, 2 drawn, 1 deleted";
	EXPECT_EQ(nodeNear(*graph, Eigen::Vector3d(0, 0, 0), 1.0), std::nullopt) << "node 1 deleted";

	// The drawn nodes lie in the axial slice plane, under the clicked points.
	const std::optional<unsigned long> seven = nodeNear(*graph, Eigen::Vector3d(25, 10, 70), 0.01);
	const std::optional<unsigned long> first = nodeNear(*graph, Eigen::Vector3d(10, 8, 0), 1.0, true);
	const std::optional<unsigned long> last = nodeNear(*graph, Eigen::Vector3d(-10, 8, 0), 1.0, true);
	ASSERT_TRUE(seven && first && last);
	EXPECT_TRUE(graph->edge(*seven, *first).has_value());
	EXPECT_TRUE(graph->edge(*first, *last).has_value());
	EXPECT_FALSE(graph->edge(*seven, *last).has_value());

	// Dragged along z only; x stays, as the sagittal view keeps its depth.
	const std::optional<unsigned long> moved = nodeNear(*graph, Eigen::Vector3d(15, 5, 50), 1.0);
	ASSERT_TRUE(moved.has_value()) << "node 5 not dragged to z = 50";
	EXPECT_EQ(nodeNear(*graph, Eigen::Vector3d(15, 5, 55), 0.5), std::nullopt);
}

// A drag in a slice view takes, of the nodes stacked under the cursor, the one nearest the slice
// shown: a Y whose trunk runs along z, its junction half a unit below the axial views' middle
// slice and its far end 15 units below.
TEST_F(Viewer, SliceViewDragMovesTheNodeNearestTheSlice)
{
	const std::filesystem::path dir = workDir("stacked");
	{
		std::ofstream f(dir / "y.graphml");
		f << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\n";
		for (const char* k : {"x", "y", "z"})
			f << "<key id=\"" << k << "\" for=\"node\" attr.name=\"" << k << "\" attr.type=\"double\"/>\n";
		f << "<graph id=\"G\" edgedefault=\"undirected\">\n";
		const double nodes[][3] = {{0, 0, 0}, {0, 0, 14.5}, {-10, 0, 30}, {10, 0, 30}};
		for (int i = 0; i < 4; ++i)
			f << "<node id=\"n" << i + 1 << "\"><data key=\"x\">" << nodes[i][0] << "</data><data key=\"y\">" << nodes[i][1] << "</data><data key=\"z\">" << nodes[i][2] << "</data></node>\n";
		f << "<edge source=\"n1\" target=\"n2\"/><edge source=\"n2\" target=\"n3\"/><edge source=\"n2\" target=\"n4\"/>\n</graph>\n</graphml>\n";
	}
	const Eigen::Vector3d farEnd(0, 0, 0), junction(0, 0, 14.5);
	const struct
	{
		const char* name;
		std::string script;
		Eigen::Vector3d moved;
		Eigen::Vector3d to;
	} cases[] = {
		{"axial, at the middle slice", "view axial\ndrag world 0 0 14.5 to world 5 5 14.5\n", junction, {5, 5, 14.5}},
		// The wheel pages 15 slices down, to the far end's.
		{"axial, paged to the far end's slice", "view axial\nmove world 0 0 0\nwheel -15\ndrag world 0 0 0 to world 5 5 0\n", farEnd, {5, 5, 0}},
		{"coronal", "view coronal\ndrag world 0 0 14.5 to world 5 0 14.5\n", junction, {5, 0, 14.5}},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		writeScript(dir / "drag.txt", "select 1\nalgorithm Graph.DrawGraphAlgorithm\n" + c.script + "save 1 " + (dir / "dragged.graphml").string() + "\n");
		const Outcome run = tervanix("view --script " + (dir / "drag.txt").string() + " " + (dir / "y.graphml").string());
		ASSERT_EQ(run.code, 0) << run.out;
		const std::unique_ptr<Graph> graph = readGraph(dir / "dragged.graphml");
		ASSERT_NE(graph, nullptr);
		EXPECT_TRUE(nodeNear(*graph, c.to, 0.5).has_value()) << "not moved to the cursor";
		for (const Eigen::Vector3d& p : {farEnd, junction})
			EXPECT_EQ(nodeNear(*graph, p, 0.01).has_value(), p != c.moved) << p.transpose();
	}
}

TEST_F(Viewer, NewGraphIsDrawnIntoAtOnceAndSavedWithoutItsPreview)
{
	const std::filesystem::path dir = workDir("new");
	const std::string drawing =
		"select none\n"
		"algorithm Graph.DrawGraphAlgorithm\n"
		"compute\n"
		"view 2d\n"
		"click 100 100\n"
		"move 150 120\n"
		"click 200 100\n"
		"move 210 140\n";
	writeScript(dir / "save.txt", drawing + "save 1 " + (dir / "drawn.graphml").string() + "\n");
	Outcome run = tervanix("view --script " + (dir / "save.txt").string());
	ASSERT_EQ(run.code, 0) << run.out;
	const std::unique_ptr<Graph> graph = readGraph(dir / "drawn.graphml");
	ASSERT_NE(graph, nullptr);
	EXPECT_EQ(graph->dimension(), Graph::Dimension::TwoD);
	EXPECT_EQ(graph->numNodes(), 2) << "saving ends the drawing: its preview node is not saved";
	EXPECT_EQ(graph->numEdges(), 1);
	EXPECT_NE(run.out.find("drawn.graphml: Edges were drawn with the edge feature \"diameter\" at its default (0), not measured. Graph.ComputeFeatures (Compute Features) measures it."),
		std::string::npos)
		<< run.out;

	// The graph deleted in the middle of drawing: the tools switch off, nothing refers to it.
	writeScript(dir / "remove.txt", drawing + "remove 1\nmove 160 160\nclick 170 170\nkey Delete\nwheel 2 ctrl\ndrag 10 10 to 50 50\nclose\n");
	run = tervanix("view --script " + (dir / "remove.txt").string());
	EXPECT_EQ(run.code, 0) << run.out;
}

// The list names each graph after its file, a panel is wide enough to show itself, the status
// line says what a computation did, and a 3-D graph's hover marker stays out of the flat view.
TEST_F(Viewer, NamesPanelsStatusAndMarkersTellTheTruth)
{
	const std::filesystem::path dir = workDir("truth");
	writeTree(dir / "a.graphml");
	std::ofstream(dir / "b.graphml") << R"(<?xml version="1.0"?>
<graphml xmlns="http://graphml.graphdrawing.org/xmlns">
<key id="x" for="node" attr.name="x" attr.type="double"/><key id="y" for="node" attr.name="y" attr.type="double"/>
<graph edgedefault="undirected">
<node id="1"><data key="x">-25</data><data key="y">0</data></node><node id="2"><data key="x">25</data><data key="y">70</data></node>
<edge source="1" target="2"/>
</graph>
</graphml>
)";
	// Green pixels of the hover marker in a picture.
	auto green = [](const std::filesystem::path& png) {
		QImage picture;
		EXPECT_TRUE(picture.load(QString::fromStdString(png.string()))) << png;
		int count = 0;
		for (int y = 0; y < picture.height(); ++y)
			for (int x = 0; x < picture.width(); ++x)
			{
				const QColor c = picture.pixelColor(x, y);
				count += c.green() > 200 && c.red() < 60 && c.blue() < 60;
			}
		return count;
	};
	for (const char* size : {"1200x800", "1600x1000"})
	{
		SCOPED_TRACE(size);
		writeScript(dir / "truth.txt",
			"list\n"
			"select 1\n"
			"algorithm Graph.DrawGraphAlgorithm\n"
			"view 3d\n"
			"move world 0 0 40\n"
			"screenshot " + (dir / "3d.png").string() + " view\n"
			"view 2d\n"
			"screenshot " + (dir / "2d.png").string() + " view\n"
			"close\n"
			"select none\n"
			"algorithm Graph.DrawGraphAlgorithm\n"
			"compute\n"
			"view 3d\n"
			"screenshot " + (dir / "new.png").string() + " view\n");
		const Outcome run = tervanix(std::string("view --size ") + size + " --script " + (dir / "truth.txt").string() + " " + (dir / "a.graphml").string() + " " + (dir / "b.graphml").string());
		ASSERT_EQ(run.code, 0) << run.out;
		EXPECT_NE(run.out.find("data 1 a.graphml\ndata 2 b.graphml\n"), std::string::npos) << run.out;
		std::smatch panel;
		ASSERT_TRUE(std::regex_search(run.out, panel, std::regex(R"(panel Draw or edit Graph \(([0-9]+) px wide\))"))) << run.out;
		EXPECT_GE(std::stoi(panel[1]), 200) << "a strip instead of a panel";
		EXPECT_NE(run.out.find("status Draw or edit Graph done; added Graph\n"), std::string::npos) << run.out;
		EXPECT_EQ(run.out.find("status -1"), std::string::npos) << run.out;
		EXPECT_GT(green(dir / "3d.png"), 10) << "the hovered node is marked in the 3-D view";
		EXPECT_EQ(green(dir / "2d.png"), 0) << "the 3-D graph's marker in the flat view";
		// With the new, empty graph shown the views still draw: the tree and the view's caption.
		QImage fresh;
		ASSERT_TRUE(fresh.load(QString::fromStdString((dir / "new.png").string())));
		const PixelCounts shown = countPixels(fresh, 0, 120);
		EXPECT_GT(shown.grey, 10) << "the views are not drawn after an empty graph was added";
		EXPECT_GT(shown.blue, 100);
	}
}

TEST_F(Viewer, MeshIsColouredByTheGraphThroughItsPanel)
{
	const std::filesystem::path dir = workDir("mesh");
	writeTree(dir / "tree.graphml");
	// A tube of radius 1.5 around the trunk (z from 0 to 40), as ASCII PLY: the trunk nodes lie
	// within the search range (0.9 of the diameter 2) behind its rings at z = 0, 20 and 40.
	{
		std::ofstream ply(dir / "tube.ply");
		const int around = 16;
		const int rings = 9;
		ply << "ply\nformat ascii 1.0\nelement vertex " << around * rings << "\nproperty float x\nproperty float y\nproperty float z\n"
			<< "element face " << 2 * around * (rings - 1) << "\nproperty list uchar int vertex_indices\nend_header\n";
		for (int r = 0; r < rings; ++r)
			for (int k = 0; k < around; ++k)
				ply << 1.5 * std::cos(2 * M_PI * k / around) << " " << 1.5 * std::sin(2 * M_PI * k / around) << " " << 5 * r << "\n";
		for (int r = 0; r + 1 < rings; ++r)
			for (int k = 0; k < around; ++k)
			{
				const int a = r * around + k, b = r * around + (k + 1) % around;
				ply << "3 " << a << " " << b << " " << b + around << "\n3 " << a << " " << b + around << " " << a + around << "\n";
			}
	}
	writeScript(dir / "colour.txt",
		"select 1,2\n"
		"algorithm Graph.TransferGraphFeatureToMeshAlgorithm\n"
		"compute\n"
		"screenshot " + (dir / "coloured.png").string() + "\n"
		"save 2 " + (dir / "coloured.ply").string() + "\n"
		"algorithm Graph.TransferGraphFeatureToMeshAlgorithm\n"
		"remove 2\n"
		"close\n");
	const Outcome run = tervanix("view --script " + (dir / "colour.txt").string() + " " + (dir / "tree.graphml").string() + " " + (dir / "tube.ply").string());
	ASSERT_EQ(run.code, 0) << run.out;
	const MeshIo::ReadResult read = MeshIo::read((dir / "coloured.ply").string());
	ASSERT_NE(read.mesh, nullptr) << read.error;
	ASSERT_TRUE(read.mesh->hasVertexColors());
	int red = 0;
	for (int i = 0; i < read.mesh->numberOfVertices(); ++i)
		red += read.mesh->vertexColor(i)[0] > 0.5f;
	EXPECT_GT(red, 0) << "no vertex took a diameter";
}

// A picture goes only under a .png name that is none of the inputs (a link to one included), and
// replaces an old picture only once it is whole; refused names are left as they were.
TEST_F(Viewer, ScreenshotsTakeOnlyNewPngNamesAndReplaceOldPicturesWhole)
{
	const std::filesystem::path dir = workDir("screenshot-names");
	writeTree(dir / "tree.graphml");
	const std::string tree = (dir / "tree.graphml").string();
	std::ofstream(dir / "label.nii.gz") << "label";
	std::filesystem::create_symlink("tree.graphml", dir / "alias.png");
	auto read = [](const std::filesystem::path& p) {
		std::ifstream in(p, std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(in), {});
	};
	const std::string treeBytes = read(dir / "tree.graphml");
	writeScript(dir / "graph-name.txt", "screenshot " + tree + "\n");
	writeScript(dir / "alias.txt", "screenshot " + (dir / "alias.png").string() + " view\n");
	// The script is an input too: neither its screenshot nor its save may take its place.
	writeScript(dir / "self.txt", "screenshot " + (dir / "self.png").string() + "\n");
	std::filesystem::create_symlink("self.txt", dir / "self.png");
	writeScript(dir / "save-self.txt", "save 1 " + (dir / "save-self.graphml").string() + "\n");
	std::filesystem::create_symlink("save-self.txt", dir / "save-self.graphml");
	const std::string selfBytes = read(dir / "self.txt"), saveSelfBytes = read(dir / "save-self.txt");
	struct Case
	{
		std::string arguments;
		int code;
		std::string message;
	};
	const Case cases[] = {
		{"view --screenshot " + tree + " " + tree, 2, "--screenshot needs a .png file, not '" + tree + "'"},
		{"view --screenshot " + (dir / "label.nii.gz").string() + " " + tree, 2, "--screenshot needs a .png file"},
		{"view --screenshot " + (dir / "alias.png").string() + " " + tree, 2, "is the input '" + tree + "'"},
		{"view --script " + (dir / "graph-name.txt").string() + " " + tree, 1, "script line 1 ('screenshot " + tree + "'): the picture is written as PNG"},
		{"view --script " + (dir / "alias.txt").string() + " " + tree, 1, "is the input '" + tree + "'"},
		{"view --script " + (dir / "self.txt").string() + " " + tree, 1, "a screenshot '" + (dir / "self.png").string() + "' is the input '" + (dir / "self.txt").string() + "'"},
		{"view --script " + (dir / "save-self.txt").string() + " " + tree, 1,
			"'" + (dir / "save-self.graphml").string() + "' is the script '" + (dir / "save-self.txt").string() + "'; choose another name for the data"},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.arguments);
		const Outcome run = tervanix(c.arguments);
		EXPECT_EQ(run.code, c.code) << run.out;
		EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
	}
	EXPECT_EQ(read(dir / "tree.graphml"), treeBytes);
	EXPECT_EQ(read(dir / "label.nii.gz"), "label");
	EXPECT_EQ(read(dir / "self.txt"), selfBytes);
	EXPECT_EQ(read(dir / "save-self.txt"), saveSelfBytes);

	// The file-size limit stops the picture: the old one stays, and the run fails.
	std::ofstream(dir / "old.png") << "previous";
	writeScript(dir / "shot.txt", "screenshot " + (dir / "old.png").string() + "\n");
	for (const std::string& arguments : {"--screenshot " + (dir / "old.png").string(), "--script " + (dir / "shot.txt").string()})
	{
		SCOPED_TRACE(arguments);
		const Outcome limited = tervanix("view " + arguments + " " + tree, "ulimit -f 1;");
		EXPECT_EQ(limited.code, 1) << limited.out;
		EXPECT_NE(limited.out.find("cannot write '" + (dir / "old.png").string() + "': "), std::string::npos) << limited.out;
		EXPECT_NE(limited.out.find("File too large"), std::string::npos) << limited.out;
		EXPECT_EQ(read(dir / "old.png"), "previous");
	}
	for (const auto& entry : std::filesystem::directory_iterator(dir))
		EXPECT_NE(entry.path().filename().string().rfind(".tvx", 0), 0u) << "left behind: " << entry.path();
}

TEST_F(Viewer, BadCommandLinesAndScriptsFailClearly)
{
	const std::filesystem::path dir = workDir("errors");
	writeScript(dir / "bad.txt", "select 1\nfrobnicate\n");
	writeTree(dir / "tree.graphml");
	Outcome run = tervanix("view --script " + (dir / "bad.txt").string() + " " + (dir / "tree.graphml").string());
	EXPECT_EQ(run.code, 1);
	EXPECT_NE(run.out.find("script line 2"), std::string::npos) << run.out;
	EXPECT_NE(run.out.find("unknown command 'frobnicate'"), std::string::npos) << run.out;

	run = tervanix("view --size 10x10 " + (dir / "tree.graphml").string());
	EXPECT_EQ(run.code, 2) << run.out;
	run = tervanix("view --screenshot " + (dir / "x.png").string() + " " + (dir / "missing.graphml").string());
	EXPECT_EQ(run.code, 1);
	EXPECT_NE(run.out.find("missing.graphml"), std::string::npos) << run.out;

	// Without a display: a clear message, not Qt ending the process.
	const Outcome headless = tervanix("view " + (dir / "tree.graphml").string(), "env -u DISPLAY -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY");
	EXPECT_EQ(headless.code, 1);
	EXPECT_NE(headless.out.find("no display"), std::string::npos) << headless.out;
}

#if defined(__SANITIZE_ADDRESS__)
// This program only starts viewers and reads their pictures; what stays allocated at its exit
// belongs to GL drivers unloaded by then, which no leak suppression can name.
extern "C" const char* __lsan_default_options()
{
	return "detect_leaks=0";
}
#endif
