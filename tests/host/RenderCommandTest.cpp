// RenderCommandTest.cpp - "tervanix render" on the headless context: a GraphML tree coloured by
// its diameter into a PNG of the asked size, the label's slice through the graph, the warnings
// and the errors that write nothing.
#include "tests/support/LabelImages.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/SignalledProgram.h"

#include "sdk/lib/ImageDescriptorWorld.h"
#include "sdk/lib/NiftiIo.h"
#include "sdk/lib/SharedImageSet.h"
#include "sdk/lib/TypedImage.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace
{
	std::string binaryDir()
	{
		return Tervanix::buildDirectory().string();
	}

	std::pair<int, std::string> tervanix(const std::string& arguments)
	{
		const Tervanix::ProcessResult r = Tervanix::runProcess(binaryDir() + "/host/tervanix " + arguments + " 2>&1");
		return {r.exitCode, r.output};
	}

	std::string read(const std::filesystem::path& p)
	{
		std::ifstream in(p, std::ios::binary);
		return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
	}

	std::uint32_t bigEndian(const std::string& s, std::size_t at)
	{
		return (std::uint32_t(std::uint8_t(s[at])) << 24) | (std::uint32_t(std::uint8_t(s[at + 1])) << 16) | (std::uint32_t(std::uint8_t(s[at + 2])) << 8) | std::uint8_t(s[at + 3]);
	}

	struct GlRenderCommand : ::testing::Test
	{
		void SetUp() override
		{
			ASSERT_TRUE(std::filesystem::exists(binaryDir() + "/host/tervanix"));
			dir = std::filesystem::temp_directory_path() / ("tvx-render-" + std::to_string(::getpid()));
			std::filesystem::create_directories(dir);
			// A small Y: a thick stem and two thinner branches.
			std::ofstream(dir / "y.graphml") << R"(<?xml version="1.0" encoding="UTF-8"?>
<graphml xmlns="http://graphml.graphdrawing.org/xmlns">
<key id="x" for="node" attr.name="x" attr.type="double"/>
<key id="y" for="node" attr.name="y" attr.type="double"/>
<key id="z" for="node" attr.name="z" attr.type="double"/>
<key id="d" for="edge" attr.name="diameter" attr.type="double"/>
<graph edgedefault="undirected">
<node id="1"><data key="x">0</data><data key="y">0</data><data key="z">0</data></node>
<node id="2"><data key="x">0</data><data key="y">10</data><data key="z">1</data></node>
<node id="3"><data key="x">-6</data><data key="y">18</data><data key="z">2</data></node>
<node id="4"><data key="x">6</data><data key="y">18</data><data key="z">0</data></node>
<edge source="1" target="2"><data key="d">4</data></edge>
<edge source="2" target="3"><data key="d">2</data></edge>
<edge source="2" target="4"><data key="d">1.5</data></edge>
</graph>
</graphml>
)";
		}
		void TearDown() override { std::filesystem::remove_all(dir); }
		std::filesystem::path dir;
	};

	// Pictures are kept in the build folder for a person to look at; each test makes the folder, as
	// CTest runs them in any order.
	void keepForAPerson(const std::filesystem::path& picture, const std::string& name)
	{
		std::filesystem::create_directories(binaryDir() + "/gl-pictures");
		std::filesystem::copy_file(picture, binaryDir() + "/gl-pictures/" + name, std::filesystem::copy_options::overwrite_existing);
	}
}

TEST_F(GlRenderCommand, WritesThePictureOfTheAskedSize)
{
	const auto out = dir / "y.png";
	const auto [code, text] = tervanix("render " + (dir / "y.graphml").string() + " --colour-by diameter --view 3d,axial --size 640x300 -o " + out.string());
	ASSERT_EQ(code, 0) << text;
	const std::string png = read(out);
	ASSERT_GT(png.size(), 24u);
	EXPECT_EQ(png.substr(1, 3), "PNG");
	EXPECT_EQ(bigEndian(png, 16), 640u);
	EXPECT_EQ(bigEndian(png, 20), 300u);
	keepForAPerson(out, "render-command.png");
}

TEST_F(GlRenderCommand, ErrorsWriteNothing)
{
	const auto out = dir / "none.png";
	const std::string graph = (dir / "y.graphml").string();
	const struct
	{
		std::string arguments;
		int code;
		std::string message;
	} cases[] = {
		{"render " + graph, 2, "expected -o"},
		{"render " + graph + " --view top -o " + out.string(), 2, "unknown view 'top'"},
		{"render " + graph + " --size 10x10 -o " + out.string(), 2, "--size wants"},
		{"render " + graph + " --colour-by radius -o " + out.string(), 1, "no feature 'radius'; it has diameter"},
		{"render " + graph + " --colour-by diameter --colormap sunset -o " + out.string(), 1, "unknown colormap 'sunset'"},
		{"render " + (dir / "missing.graphml").string() + " -o " + out.string(), 1, "is not a readable file"},
		{"render " + graph + " -o " + (dir / "no/such/folder/x.png").string(), 1, "cannot write"},
		// PNG bytes go only under a .png name, and never over an input.
		{"render " + graph + " -o " + (dir / "none.jpg").string(), 2, "-o needs a .png file, not '"},
		{"render " + graph + " -o " + graph, 2, "-o needs a .png file"},
		{"render " + (dir / "none.png").string() + " -o " + (dir / "." / "none.png").string(), 2, "is the input"},
	};
	for (const auto& c : cases)
	{
		const auto [code, text] = tervanix(c.arguments);
		EXPECT_EQ(code, c.code) << c.arguments << "\n" << text;
		EXPECT_NE(text.find(c.message), std::string::npos) << c.arguments << "\n" << text;
	}
	EXPECT_FALSE(std::filesystem::exists(out));
	EXPECT_FALSE(std::filesystem::exists(dir / "none.jpg"));
	EXPECT_EQ(read(graph).substr(0, 5), "<?xml") << "the input graph is kept";
}

// Under a limit the software renderer crashed when its memory ran out, or waited forever for
// threads it could not start: too little room is refused before a context is made, where there is
// room it starts no more threads than fit and than may start, and a renderer that still ends its
// process gives the memory message. A large graph is drawn or refused, never a crash.
TEST_F(GlRenderCommand, UnderALimitRefusesOrFitsTheRenderer)
{
	const auto out = dir / "limited.png";
	// 100,000 nodes in a chain: the size at which the renderer's own buffers met the limit.
	{
		std::ofstream chain(dir / "chain.graphml");
		chain << "<?xml version=\"1.0\"?>\n<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\n"
				 "<key id=\"x\" for=\"node\" attr.name=\"x\" attr.type=\"double\"/><key id=\"y\" for=\"node\" attr.name=\"y\" attr.type=\"double\"/>"
				 "<key id=\"z\" for=\"node\" attr.name=\"z\" attr.type=\"double\"/>\n<graph edgedefault=\"undirected\">\n";
		for (int i = 0; i < 100000; ++i)
			chain << "<node id=\"" << i << "\"><data key=\"x\">" << i % 100 << "</data><data key=\"y\">" << i / 100 % 100 << "</data><data key=\"z\">" << i / 10000 << "</data></node>\n";
		for (int i = 0; i + 1 < 100000; ++i)
			chain << "<edge source=\"" << i << "\" target=\"" << i + 1 << "\"/>\n";
		chain << "</graph>\n</graphml>\n";
	}
	// A thread limit holds only for another user than the superuser, and counts every thread of
	// that user: the superuser runs the program as a user of its own, anybody else allows a few
	// more than run already.
	std::filesystem::permissions(dir, std::filesystem::perms::all);
	const std::string asOtherUser = "setpriv --reuid=48151 --regid=48151 --clear-groups ";
	const std::string fewThreads = ::geteuid() == 0 ? "exec " + asOtherUser + "prlimit --nproc=4 -- "
												   : "exec prlimit --nproc=$(( $(ps -L -u $(id -u) --no-headers | wc -l) + 4 )) -- ";
	// That user may not reach a build tree in the superuser's home (or a clone in a private temporary
	// folder): it runs copies of the program and its libraries from the test's own open folder.
	std::string program = binaryDir() + "/host/tervanix";
	if (::geteuid() == 0)
	{
		const auto bin = dir / "bin";
		std::filesystem::create_directories(bin);
		for (const char* file : {"host/tervanix", "plugin/libTervanixGraph.so", "sdk/libTervanixGL.so", "sdk/libTervanixLib.so", "sdk/libTervanixCore.so"})
			std::filesystem::copy_file(binaryDir() + "/" + file, bin / std::filesystem::path(file).filename(), std::filesystem::copy_options::overwrite_existing);
		std::filesystem::permissions(bin, std::filesystem::perms::all);
		program = "env LD_LIBRARY_PATH=" + bin.string() + " " + (bin / "tervanix").string() + " --plugin " + (bin / "libTervanixGraph.so").string();
	}
	const struct
	{
		std::string limit;
		const char* graph;
		int code; // -1: drawn (0) or refused (1), as the room happens to fall
		std::vector<std::string> messages;
	} cases[] = {
		{"ulimit -v 300000; ", "y.graphml", 1, {"memory ran out for the OpenGL renderer, which needs about ", "the address-space limit of 307 MB (ulimit -v 300000); raise the limit; no picture written"}},
		{"ulimit -v 1000000; ", "y.graphml", 0, {"wrote " + out.string()}},
		{fewThreads, "y.graphml", 0, {"wrote " + out.string()}},
		{"ulimit -d 80000; ", "y.graphml", 1, {"memory ran out", "the data limit of 82 MB (ulimit -d 80000); raise the limit"}},
		{"ulimit -v 925000; ", "chain.graphml", -1, {}},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.limit + c.graph);
		const Tervanix::ProcessResult r = Tervanix::runProcess("timeout 120 sh -c '" + c.limit + program + " render " + (dir / c.graph).string() + " -o " + out.string() + "' 2>&1");
		if (c.code >= 0)
			EXPECT_EQ(r.exitCode, c.code) << r.output;
		else
			EXPECT_TRUE(r.exitCode == 0 || (r.exitCode == 1 && r.output.find("memory ran out") != std::string::npos && r.output.find("(ulimit -v 925000); raise the limit") != std::string::npos))
				<< r.output;
		for (const std::string& m : c.messages)
			EXPECT_NE(r.output.find(m), std::string::npos) << r.output;
		EXPECT_EQ(std::filesystem::exists(out), r.exitCode == 0) << r.output;
		std::filesystem::remove(out);
	}
}

// A flat graph is drawn in the 2-D view; nodes that cannot be drawn are warned of; a picture that
// would show nothing of the graph is not written.
TEST_F(GlRenderCommand, DrawsWhatCanBeDrawnAndSaysWhatCannot)
{
	auto graphML = [&](const std::string& name, const std::string& keys, const std::string& nodes) {
		std::ofstream(dir / name) << "<?xml version=\"1.0\"?>\n<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\n" << keys
								  << "<graph edgedefault=\"undirected\">\n" << nodes << "</graph>\n</graphml>\n";
		return (dir / name).string();
	};
	const std::string xy = R"(<key id="x" for="node" attr.name="x" attr.type="double"/><key id="y" for="node" attr.name="y" attr.type="double"/>)";
	const std::string xyz = xy + R"(<key id="z" for="node" attr.name="z" attr.type="double"/>)";
	const std::string flat = graphML("flat.graphml", xy,
		R"(<node id="1"><data key="x">0</data><data key="y">0</data></node><node id="2"><data key="x">0</data><data key="y">10</data></node>)"
		R"(<node id="3"><data key="x">-6</data><data key="y">18</data></node><edge source="1" target="2"/><edge source="2" target="3"/>)");
	const std::string nonFinite = graphML("nan.graphml", xyz,
		R"(<node id="1"><data key="x">0</data><data key="y">inf</data><data key="z">0</data></node><node id="2"><data key="x">0</data><data key="y">10</data><data key="z">1</data></node>)"
		R"(<node id="3"><data key="x">NaN</data><data key="y">18</data><data key="z">2</data></node><node id="4"><data key="x">6</data><data key="y">18</data><data key="z">0</data></node>)"
		R"(<edge source="1" target="2"/><edge source="2" target="3"/><edge source="2" target="4"/>)");
	const std::string empty = graphML("empty.graphml", xyz, "");
	const std::string allNaN = graphML("allnan.graphml", xyz, R"(<node id="1"><data key="x">NaN</data><data key="y">0</data><data key="z">0</data></node>)");
	// The one finite node is a chain node between two that cannot be drawn.
	const std::string hiddenChain = graphML("chain.graphml", xyz,
		R"(<node id="1"><data key="x">inf</data><data key="y">0</data><data key="z">0</data></node><node id="2"><data key="x">1</data><data key="y">1</data><data key="z">1</data></node>)"
		R"(<node id="3"><data key="x">0</data><data key="y">NaN</data><data key="z">0</data></node><edge source="1" target="2"/><edge source="2" target="3"/>)");
	const std::string huge = graphML("huge.graphml", xyz,
		R"(<node id="1"><data key="x">1</data><data key="y">1</data><data key="z">1</data></node><node id="2"><data key="x">1e300</data><data key="y">0</data><data key="z">0</data></node><edge source="1" target="2"/>)");

	// Red nodes and blue edges in the written picture.
	auto colours = [](const std::filesystem::path& png) {
		QImage picture;
		EXPECT_TRUE(picture.load(QString::fromStdString(png.string())));
		std::pair<int, int> counts{0, 0};
		for (int y = 0; y < picture.height(); ++y)
			for (int x = 0; x < picture.width(); ++x)
			{
				const QColor c = picture.pixelColor(x, y);
				counts.first += c.red() > 180 && c.green() < 80 && c.blue() < 80;
				counts.second += c.blue() > 180 && c.red() < 80 && c.green() < 80;
			}
		return counts;
	};

	const auto [flatCode, flatText] = tervanix("render " + flat + " --size 400x300 -o " + (dir / "flat.png").string());
	ASSERT_EQ(flatCode, 0) << flatText;
	EXPECT_EQ(flatText.find("warning"), std::string::npos) << flatText;
	const auto [flatRed, flatBlue] = colours(dir / "flat.png");
	EXPECT_GT(flatRed, 5);
	EXPECT_GT(flatBlue, 100);

	const auto [nanCode, nanText] = tervanix("render " + nonFinite + " --size 400x300 -o " + (dir / "nan.png").string());
	ASSERT_EQ(nanCode, 0) << nanText;
	EXPECT_NE(nanText.find("Graph \"nan.graphml\": 2 of 4 nodes lie at no finite position (NaN or infinite); they and their edges are not drawn."), std::string::npos) << nanText;
	const auto [nanRed, nanBlue] = colours(dir / "nan.png");
	EXPECT_GT(nanRed, 5) << "the finite nodes are drawn";
	EXPECT_GT(nanBlue, 100) << "the edge between finite nodes is drawn";

	const struct
	{
		std::string arguments;
		std::string message;
	} nothing[] = {
		{flat + " --view 3d", "the views show nothing of '" + flat + "' (none of the views shows data of its kind)"},
		{empty, "the views show nothing of '" + empty + "' (no node at a finite position)"},
		{allNaN, "the views show nothing of '" + allNaN + "' (no node at a finite position)"},
		{hiddenChain, "the views show nothing of '" + hiddenChain + "' (its nodes at finite positions, all at (1, 1, 1), give nothing to draw: a node on a chain "
					  "shows only through its edges, and edges to nodes at NaN or infinity are not drawn)"},
		{huge, "the views show nothing of '" + huge + "' (a node coordinate reaches 1e+300, too large for the single precision that the views draw in)"},
	};
	EXPECT_NE(tervanix("render " + flat + " --view 3d --size 400x300 -o " + (dir / "nothing.png").string()).second.find("the 3d view shows none of the data of '" + flat + "'; the 2d view does"), std::string::npos);
	for (const auto& c : nothing)
	{
		const auto [code, text] = tervanix("render " + c.arguments + " --size 400x300 -o " + (dir / "nothing.png").string());
		EXPECT_EQ(code, 1) << c.arguments << "\n" << text;
		EXPECT_NE(text.find(c.message), std::string::npos) << text;
		EXPECT_NE(text.find("no picture written"), std::string::npos) << text;
		EXPECT_FALSE(std::filesystem::exists(dir / "nothing.png"));
	}
}

// Without a usable runtime folder in the environment Qt gets a private one, made and removed by
// the program: the user sees only the program's own lines.
TEST_F(GlRenderCommand, QtFindsAPrivateRuntimeFolder)
{
	const std::filesystem::path temporary = dir / "tmp";
	const std::filesystem::path shared = dir / "shared";
	std::filesystem::create_directories(temporary);
	std::filesystem::create_directories(shared);
	std::filesystem::permissions(shared, std::filesystem::perms::owner_all | std::filesystem::perms::group_read | std::filesystem::perms::group_exec | std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
	const std::string render = binaryDir() + "/host/tervanix render " + (dir / "y.graphml").string() + " --size 64x64 -o " + (dir / "y.png").string() + " 2>&1";
	for (const std::string environment : {"env -u XDG_RUNTIME_DIR TMPDIR=" + temporary.string(), "env XDG_RUNTIME_DIR=" + shared.string() + " TMPDIR=" + temporary.string()})
	{
		SCOPED_TRACE(environment);
		const Tervanix::ProcessResult r = Tervanix::runProcess(environment + " " + render);
		EXPECT_EQ(r.exitCode, 0) << r.output;
		EXPECT_EQ(r.output.find("QStandardPaths"), std::string::npos) << r.output;
		EXPECT_EQ(r.output.find("XDG_RUNTIME_DIR"), std::string::npos) << r.output;
		EXPECT_TRUE(std::filesystem::is_empty(temporary)) << "the private folder is removed";
	}
}

// A signal that ends the program while Qt has its private runtime folder (from start-up to the
// end) takes the folder away too.
TEST_F(GlRenderCommand, ASignalLeavesNoPrivateRuntimeFolder)
{
	const std::filesystem::path temporary = dir / "tmp";
	std::filesystem::create_directories(temporary);
	for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGPIPE})
	{
		SCOPED_TRACE(strsignal(signal));
		const Tervanix::SignalledOutcome r = Tervanix::signalAtMoment(binaryDir() + "/host/tervanix",
			{"render", (dir / "y.graphml").string(), "--size", "64x64", "-o", (dir / "y.png").string()}, {"XDG_RUNTIME_DIR", "TMPDIR=" + temporary.string()},
			[&] { return !std::filesystem::is_empty(temporary); }, signal);
		ASSERT_EQ(r.problem, "") << "no runtime folder made";
		EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == signal) << "status " << r.status;
		for (const auto& entry : std::filesystem::directory_iterator(temporary))
			ADD_FAILURE() << "left behind: " << entry.path();
		std::filesystem::remove_all(temporary);
		std::filesystem::create_directories(temporary);
	}
}

// The slice views show the label's slice through the graph, not its middle, and say which.
TEST_F(GlRenderCommand, SliceViewsShowTheLabelWhereTheGraphLies)
{
	// 32 x 32 x 24 voxels of 1 mm whose middle slice, z = 12, lies at 9.5 mm: the Y (z 0 to 2 mm)
	// runs through slices 3 to 5, and its label along it.
	Tervanix::ImageDescriptor d(Tervanix::ImageDescriptor::UnsignedByte, 32, 32, 24);
	d.spacing = Eigen::Vector3d(1, 1, 1);
	Eigen::Matrix4d placed = Eigen::Matrix4d::Identity();
	placed.topRightCorner<3, 1>() = Eigen::Vector3d(0, 9, 9);
	const Eigen::Vector3d stem(0, 0, 0), fork(0, 10, 1);
	const Tervanix::SharedImageSet label(Tervanix::paintLabelTubes(Tervanix::ImageDescriptorWorld(d, placed), Tervanix::ImageDescriptor::UnsignedByte,
		{{stem, fork, 2.0}, {fork, Eigen::Vector3d(-6, 18, 2), 1.5}, {fork, Eigen::Vector3d(6, 18, 0), 1.5}}));
	std::string error;
	ASSERT_TRUE(Tervanix::NiftiIo::save(label, (dir / "y.nii.gz").string(), &error)) << error;

	const auto out = dir / "slice.png";
	const auto [code, text] = tervanix("render " + (dir / "y.graphml").string() + " --label " + (dir / "y.nii.gz").string() + " --view axial,coronal --size 600x300 -o " + out.string());
	ASSERT_EQ(code, 0) << text;
	// Nodes at slices 2.5, 3.5, 4.5 and 2.5 (rounded away from 0): slice 3 holds two of them.
	EXPECT_NE(text.find("the axial view shows slice z = 3 of 24 of '" + (dir / "y.nii.gz").string() + "', the one holding most of the graph's nodes"), std::string::npos) << text;
	EXPECT_NE(text.find("the coronal view shows slice y = "), std::string::npos) << text;

	// Light grey pixels of a picture's columns from `left` to `right`, from row `top` down.
	auto greyPixels = [](const QImage& picture, int left, int right, int top) {
		int count = 0;
		for (int y = top; y < picture.height(); ++y)
			for (int x = left; x < right; ++x)
			{
				const QColor c = picture.pixelColor(x, y);
				count += c.red() > 140 && std::abs(c.red() - c.green()) < 12 && std::abs(c.green() - c.blue()) < 12;
			}
		return count;
	};
	// The label's grey shows in the axial panel (its middle slice holds none of it).
	QImage picture;
	ASSERT_TRUE(picture.load(QString::fromStdString(out.string())));
	EXPECT_GT(greyPixels(picture, 0, picture.width() / 2, 0), 500);
	keepForAPerson(out, "render-command-slice.png");

	// The label stored as 1 in floats on a background that is no number, or infinite, shows as it
	// does on 0: the grey window comes from the finite values.
	auto bright = [&](const std::string& background, float value) {
		const auto painted = Tervanix::paintLabelTubes(Tervanix::ImageDescriptorWorld(d, placed), Tervanix::ImageDescriptor::Float,
			{{stem, fork, 2.0}, {fork, Eigen::Vector3d(-6, 18, 2), 1.5}, {fork, Eigen::Vector3d(6, 18, 0), 1.5}});
		auto& voxels = *painted->typedMem<float>();
		for (std::int64_t z = 0; z < d.slices; ++z)
			for (std::int64_t y = 0; y < d.height; ++y)
				for (std::int64_t x = 0; x < d.width; ++x)
					if (voxels.at(x, y, z) == 0.0f)
						voxels.at(x, y, z) = value;
		const auto file = dir / ("on-" + background + ".nii.gz");
		std::string saveError;
		EXPECT_TRUE(Tervanix::NiftiIo::save(Tervanix::SharedImageSet(painted), file.string(), &saveError)) << saveError;
		const auto [onCode, onText] = tervanix("render " + (dir / "y.graphml").string() + " --label " + file.string() + " --view axial --size 300x300 -o " + out.string());
		EXPECT_EQ(onCode, 0) << onText;
		QImage shown;
		EXPECT_TRUE(shown.load(QString::fromStdString(out.string())));
		return greyPixels(shown, 0, shown.width(), 40);
	};
	const int onZero = bright("zero", 0.0f);
	EXPECT_GT(onZero, 200);
	const float infinity = std::numeric_limits<float>::infinity();
	for (const auto& [background, value] : {std::pair{"NaN", std::numeric_limits<float>::quiet_NaN()}, std::pair{"minus-infinity", -infinity}, std::pair{"infinity", infinity}})
	{
		SCOPED_TRACE(background);
		EXPECT_GT(bright(background, value), onZero * 9 / 10);
	}

	// The same label stored sagittally, its i axis along world y, j along z and k along x: each
	// view slices it across the image axis that faces it, shows the label under the graph and
	// names the slice it shows.
	Tervanix::ImageDescriptor stored(Tervanix::ImageDescriptor::UnsignedByte, 32, 24, 32);
	stored.spacing = Eigen::Vector3d(1, 1, 1);
	Eigen::Matrix4d permuted = Eigen::Matrix4d::Zero();
	permuted(1, 0) = permuted(2, 1) = permuted(0, 2) = permuted(3, 3) = 1.0;
	permuted.topRightCorner<3, 1>() = placed.topRightCorner<3, 1>();
	const Tervanix::SharedImageSet sagittal(Tervanix::paintLabelTubes(Tervanix::ImageDescriptorWorld(stored, permuted), Tervanix::ImageDescriptor::UnsignedByte,
		{{stem, fork, 2.0}, {fork, Eigen::Vector3d(-6, 18, 2), 1.5}, {fork, Eigen::Vector3d(6, 18, 0), 1.5}}));
	ASSERT_TRUE(Tervanix::NiftiIo::save(sagittal, (dir / "sagittal.nii.gz").string(), &error)) << error;
	const auto [sagittalCode, sagittalText] = tervanix("render " + (dir / "y.graphml").string() + " --label " + (dir / "sagittal.nii.gz").string() + " --view axial,coronal,sagittal --size 900x300 -o " + out.string());
	ASSERT_EQ(sagittalCode, 0) << sagittalText;
	const std::string sagittalFile = (dir / "sagittal.nii.gz").string();
	for (const std::string said : {"the axial view shows slice y = 3 of 24 of '" + sagittalFile + "' (image y along world z), the one holding most",
			 "the coronal view shows slice x = 25 of 32 of '" + sagittalFile + "' (image x along world y), the one holding most",
			 "the sagittal view shows slice z = 16 of 32 of '" + sagittalFile + "' (image z along world x), the one holding most"})
		EXPECT_NE(sagittalText.find(said), std::string::npos) << sagittalText;
	ASSERT_TRUE(picture.load(QString::fromStdString(out.string())));
	for (int panel = 0; panel < 3; ++panel)
	{
		// Below the caption, whose letters are grey too.
		EXPECT_GT(greyPixels(picture, panel * 300, panel * 300 + 300, 40), 200) << "panel " << panel;
	}

	// A node at NaN, which the graph's export to points may refuse: still a slice through the
	// graph (by its nodes, or else by the centre of its box: slice 3 or 4), and no error.
	std::string withNaN = read(dir / "y.graphml");
	withNaN.insert(withNaN.find("<edge "), R"(<node id="5"><data key="x">NaN</data><data key="y">0</data><data key="z">0</data></node>)");
	std::ofstream(dir / "nan.graphml") << withNaN;
	const auto [nanCode, nanText] = tervanix("render " + (dir / "nan.graphml").string() + " --label " + (dir / "y.nii.gz").string() + " --view axial --size 300x300 -o " + out.string());
	ASSERT_EQ(nanCode, 0) << nanText;
	EXPECT_TRUE(nanText.find("shows slice z = 3 of 24") != std::string::npos || nanText.find("shows slice z = 4 of 24") != std::string::npos) << nanText;
	EXPECT_EQ(nanText.find("error"), std::string::npos) << nanText;

	// A graph beside the label, off its slices or across them: no node lies in the label's box,
	// so the view shows the label's middle slice and says that the graph lies outside the label.
	const struct
	{
		const char* name;
		Eigen::Vector3d offset;
		const char* nodes;
	} beside[] = {
		{"above the label", {0, 0, 100}, "(-6, 0, 100) and (6, 18, 102)"},
		{"beside the label, across its slices", {100, 0, 0}, "(94, 0, 0) and (106, 18, 2)"},
	};
	for (const auto& c : beside)
	{
		SCOPED_TRACE(c.name);
		std::ofstream graph(dir / "beside.graphml");
		graph << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\n";
		for (const char* k : {"x", "y", "z"})
			graph << "<key id=\"" << k << "\" for=\"node\" attr.name=\"" << k << "\" attr.type=\"double\"/>\n";
		graph << "<graph edgedefault=\"undirected\">\n";
		const Eigen::Vector3d y[] = {{0, 0, 0}, {0, 10, 1}, {-6, 18, 2}, {6, 18, 0}};
		for (int i = 0; i < 4; ++i)
		{
			const Eigen::Vector3d p = y[i] + c.offset;
			graph << "<node id=\"" << i + 1 << "\"><data key=\"x\">" << p.x() << "</data><data key=\"y\">" << p.y() << "</data><data key=\"z\">" << p.z() << "</data></node>\n";
		}
		graph << "<edge source=\"1\" target=\"2\"/><edge source=\"2\" target=\"3\"/><edge source=\"2\" target=\"4\"/>\n</graph>\n</graphml>\n";
		graph.close();
		const auto [besideCode, besideText] = tervanix("render " + (dir / "beside.graphml").string() + " --label " + (dir / "y.nii.gz").string() + " --view axial --size 300x300 -o " + out.string());
		ASSERT_EQ(besideCode, 0) << besideText;
		EXPECT_NE(besideText.find("shows slice z = 12 of 24 of '" + (dir / "y.nii.gz").string() + "', the middle one: the graph lies outside the label (its nodes between " + c.nodes + ", the label between ("),
			std::string::npos)
			<< besideText;
	}
}

// Colouring by a feature that holds one value gives one colour and a legend of equal labels: said,
// with what gives the feature values.
TEST_F(GlRenderCommand, AFeatureWithOneValueIsWarnedOf)
{
	std::string graph = read(dir / "y.graphml");
	auto diameters = [&](const std::string& value) {
		std::string text = graph;
		for (const std::string d : {"4", "2", "1.5"})
			text.replace(text.find("key=\"d\">" + d + "<"), 9 + d.size(), "key=\"d\">" + value + "<");
		return text;
	};
	std::ofstream(dir / "zero.graphml") << diameters("0");
	std::ofstream(dir / "three.graphml") << diameters("3");
	std::string weighted = diameters("3");
	weighted.replace(weighted.find("attr.name=\"diameter\""), 20, "attr.name=\"weight\"");
	std::ofstream(dir / "weight.graphml") << weighted;
	const struct
	{
		std::string file;
		std::string feature;
		std::string warning;
	} cases[] = {
		{"y.graphml", "diameter", ""},
		{"zero.graphml", "diameter",
			"warning: edge feature \"diameter\" is 0 on every edge of '" + (dir / "zero.graphml").string() +
				"' (the legend reads 0 0 0 0), so the colours tell nothing; Graph.CenterlineGraphExtraction alone leaves \"diameter\" at 0: "
				"`tervanix extract LABEL` measures it, or `tervanix run Graph.ComputeFeatures mode=VesselDiameter GRAPH LABEL -o GRAPH` after the extraction"},
		// One diameter measured throughout is no unmeasured one.
		{"three.graphml", "diameter",
			"warning: edge feature \"diameter\" is 3 on every edge of '" + (dir / "three.graphml").string() +
				"' (the legend reads 3 3 3 3), so the colours tell nothing; whatever made the graph gave every edge the same value"},
		{"weight.graphml", "weight",
			"warning: edge feature \"weight\" is 3 on every edge of '" + (dir / "weight.graphml").string() +
				"' (the legend reads 3 3 3 3), so the colours tell nothing; whatever made the graph gave every edge the same value"},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.file);
		const auto [code, text] = tervanix("render " + (dir / c.file).string() + " --colour-by " + c.feature + " --size 400x300 -o " + (dir / "f.png").string());
		EXPECT_EQ(code, 0) << text;
		if (c.warning.empty())
		{
			EXPECT_EQ(text.find("warning"), std::string::npos) << text;
		}
		else
		{
			EXPECT_NE(text.find(c.warning), std::string::npos) << text;
		}
	}
}

// Lengths and diameters are in the images' millimetres: the legend says so; a feature without a
// unit gets none.
TEST_F(GlRenderCommand, TheLegendNamesTheUnitOfLengthsAndAreas)
{
	const std::string graph = read(dir / "y.graphml");
	const auto renamed = [&](const std::string& name) {
		std::string text = graph;
		text.replace(text.find("attr.name=\"diameter\""), 20, "attr.name=\"" + name + "\"");
		std::ofstream(dir / (name + ".graphml")) << text;
		return (dir / (name + ".graphml")).string();
	};
	const struct
	{
		std::string file;
		std::string feature;
		std::string legend;
	} cases[] = {
		{(dir / "y.graphml").string(), "diameter", "the 3d view's legend reads \"diameter (mm)\" from 1.5 to 4\n"},
		{renamed("length"), "length", "the 3d view's legend reads \"length (mm)\" from 1.5 to 4\n"},
		{renamed("crossSection"), "crossSection", "the 3d view's legend reads \"cross Section (mm\u00b2)\" from 1.5 to 4\n"},
		{renamed("weight"), "weight", "the 3d view's legend reads \"weight\" from 1.5 to 4\n"},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.feature);
		const auto [code, text] = tervanix("render " + c.file + " --colour-by " + c.feature + " --size 400x300 -o " + (dir / "u.png").string());
		EXPECT_EQ(code, 0) << text;
		EXPECT_NE(text.find(c.legend), std::string::npos) << text;
	}
	// A picture without the 3-D view, of a slice view or of a flat graph, carries the same legend
	// over its first view: its white title and labels and its coloured bar at the bottom right,
	// where the graph leaves room.
	std::string flat = graph;
	flat.erase(flat.find("<key id=\"z\""), flat.find("<key id=\"d\"") - flat.find("<key id=\"z\""));
	for (std::size_t at = flat.find("<data key=\"z\">"); at != std::string::npos; at = flat.find("<data key=\"z\">"))
		flat.erase(at, flat.find("</data>", at) + 7 - at);
	std::ofstream(dir / "flat.graphml") << flat;
	const struct
	{
		std::string arguments;
		std::string legend;
	} without3D[] = {
		{(dir / "y.graphml").string() + " --view axial", "the axial view's legend reads \"diameter (mm)\" from 1.5 to 4\n"},
		{(dir / "flat.graphml").string(), "the 2d view's legend reads \"diameter (mm)\" from 1.5 to 4\n"},
	};
	for (const auto& c : without3D)
	{
		SCOPED_TRACE(c.arguments);
		const auto out = dir / "key.png";
		const auto [code, text] = tervanix("render " + c.arguments + " --colour-by diameter --size 400x300 -o " + out.string());
		ASSERT_EQ(code, 0) << text;
		EXPECT_NE(text.find(c.legend), std::string::npos) << text;
		QImage picture;
		ASSERT_TRUE(picture.load(QString::fromStdString(out.string())));
		int white = 0;
		int coloured = 0;
		for (int y = picture.height() - 200; y < picture.height(); ++y)
			for (int x = picture.width() - 160; x < picture.width() - 10; ++x)
			{
				const QColor p = picture.pixelColor(x, y);
				white += std::min({p.red(), p.green(), p.blue()}) > 200;
				coloured += std::max({p.red(), p.green(), p.blue()}) - std::min({p.red(), p.green(), p.blue()}) > 60;
			}
		EXPECT_GT(white, 30) << "the legend's title and labels";
		EXPECT_GT(coloured, 1500) << "the legend's bar";
	}
}
