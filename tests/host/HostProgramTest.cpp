// HostProgramTest.cpp - the tervanix program as a user runs it: loading the plug-in through its
// entry points, the listings, and clear errors with non-zero exit codes.
#include "support/HostProgram.h"
#include "tests/support/ProcessRunner.h"

#include "sdk/lib/ImageDescriptorWorld.h"
#include "sdk/lib/NiftiIo.h"
#include "sdk/lib/SharedImage.h"
#include "sdk/lib/SharedImageSet.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>

namespace
{
	using Outcome = Tervanix::Testing::ProgramOutcome;

	std::string binaryDir()
	{
		return Tervanix::Testing::hostBinaryDir();
	}

	Outcome run(const std::string& arguments)
	{
		return Tervanix::Testing::runTervanix(arguments);
	}

	std::string pluginPath()
	{
		return binaryDir() + "/plugin/libTervanixGraph.so";
	}

	struct HostProgram : ::testing::Test
	{
		void SetUp() override
		{
			ASSERT_TRUE(std::filesystem::exists(binaryDir() + "/host/tervanix")) << "tervanix is not built in '" << binaryDir() << "'";
		}
	};
}

TEST_F(HostProgram, PluginsListsEveryRegistration)
{
	const Outcome r = run("plugins");
	ASSERT_EQ(r.code, 0) << r.out;
	for (const char* expected : {"Plug-in Tervanix.Graph", "Plugin for working with graphs", "hostversion=4.5.0", "Algorithm factory \"Graph\"", "Controller factories:", "Tervanix.GraphDisplayHandler", "record type 158323", "repository \"TervanixGraph\"", "TervanixGraph/GraphToLabelVessel.comp ("})
		EXPECT_NE(r.out.find(expected), std::string::npos) << "missing: " << expected << "\n" << r.out;
	EXPECT_EQ(run("list").out, r.out);
	EXPECT_EQ(run("--plugin " + pluginPath() + " plugins").out, r.out);
}

// --version names the version and build type from the program's own build; the plug-in's
// descriptor keeps its fixed text, with an empty pluginversion.
TEST_F(HostProgram, VersionAndBuildTypeInTheProgramNotInTheDescriptor)
{
	const Outcome r = run("--version");
	ASSERT_EQ(r.code, 0) << r.out;
	std::smatch m;
	ASSERT_TRUE(std::regex_match(r.out, m, std::regex(R"(tervanix ([0-9]+\.[0-9]+\.[0-9]+) \((Release|Debug|RelWithDebInfo|MinSizeRel) build\)\n)"))) << r.out;
	const Outcome plugins = run("plugins");
	EXPECT_NE(plugins.out.find(" pluginversion=\n"), std::string::npos) << plugins.out;
	EXPECT_NE(run("--help").out.find("--version"), std::string::npos);
}

TEST_F(HostProgram, AlgorithmsListsIdsNamesAndTheIoFlag)
{
	const Outcome r = run("algorithms");
	ASSERT_EQ(r.code, 0) << r.out;
	EXPECT_NE(r.out.find("Algorithm factory \"Graph\""), std::string::npos) << r.out;
	// Each line: id, display name, and "I/O" only for I/O algorithms.
	const std::regex line(R"(^  (Graph\.\S+) +(\S[^\n]*?)( +I/O)?$)");
	int rows = 0;
	std::smatch m;
	std::istringstream lines(r.out);
	for (std::string text; std::getline(lines, text);)
		if (std::regex_match(text, m, line))
		{
			++rows;
			EXPECT_EQ(m[3].matched, m[1] == "Graph.GraphMLIo") << text;
		}
	EXPECT_GT(rows, 0) << r.out;
}

TEST_F(HostProgram, CompatibilityForASelectionShape)
{
	const Outcome r = run("algorithms --for graph,image");
	ASSERT_EQ(r.code, 0) << r.out;
	EXPECT_NE(r.out.find("Algorithms accepting [graph,image]:"), std::string::npos) << r.out;
	// A graph and a mesh: the mesh transfer is offered.
	const Outcome mesh = run("algorithms --for graph,mesh");
	ASSERT_EQ(mesh.code, 0) << mesh.out;
	EXPECT_NE(mesh.out.find("Graph.TransferGraphFeatureToMeshAlgorithm"), std::string::npos) << mesh.out;
	// An image file of several slices loads as a volume: what takes one is shown beside the 2-D list.
	const std::string volumeNote = "With a 3-D image in place of the 2-D one ([graph,volume], as an image file of several slices loads), also:\n"
								   "  Graph.GraphToLabelMapAlgorithm";
	EXPECT_NE(r.out.find(volumeNote), std::string::npos) << r.out;
	EXPECT_EQ(run("algorithms --for graph,volume").out.find("With a 3-D image"), std::string::npos);
	const Outcome none = run("algorithms --for=none");
	ASSERT_EQ(none.code, 0) << none.out;
	EXPECT_NE(none.out.find("Algorithms accepting [none]:"), std::string::npos) << none.out;
}

TEST_F(HostProgram, DemoLoadsAndWalksThrough)
{
	const Outcome r = run("demo");
	ASSERT_EQ(r.code, 0) << r.out;
	EXPECT_NE(r.out.find("Tervanix.Graph"), std::string::npos);
	EXPECT_NE(r.out.find("Algorithms accepting [graph,graph]:"), std::string::npos) << r.out;
	const Outcome withoutGl = run("--no-gl demo");
	ASSERT_EQ(withoutGl.code, 0) << withoutGl.out;
	EXPECT_NE(withoutGl.out.find("OpenGL: none (disabled by --no-gl)"), std::string::npos) << withoutGl.out;
}

// The sample graphs that the listings load are made in a folder of the program's own: a link
// planted in the temporary directory under a name the program could be expected to use (the old
// one held its process id) is not followed, and nothing is left behind.
TEST_F(HostProgram, SampleGraphsFollowNoPlantedLink)
{
	const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tvx-sample-" + std::to_string(::getpid()));
	std::filesystem::remove_all(dir);
	std::filesystem::create_directories(dir / "tmp");
	const std::string victim = (dir / "victim.txt").string();
	std::ofstream(victim) << "keep";
	for (const char* arguments : {"algorithms --for graph,tree", "--no-gl demo", "run Graph.GraphSmoothing --help"})
	{
		SCOPED_TRACE(arguments);
		// exec keeps the shell's process id, which the link is named after.
		const std::string plant = "ln -s " + victim + " \"$TMPDIR/tervanix-sample-$$.graphml\"";
		const Tervanix::ProcessResult r = Tervanix::runProcess("TMPDIR=" + (dir / "tmp").string() + " sh -c '" + plant + " && exec " + binaryDir() + "/host/tervanix " + arguments + "' 2>&1");
		EXPECT_EQ(r.exitCode, 0) << r.output;
		std::ifstream in(victim);
		EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
		std::size_t left = 0;
		for (const auto& entry : std::filesystem::directory_iterator(dir / "tmp"))
			left += !entry.is_symlink();
		EXPECT_EQ(left, 0u) << "the program left something in the temporary directory";
	}
	std::filesystem::remove_all(dir);
}

// The program makes its headless context at start-up, so demo names the version and renderer.
TEST_F(HostProgram, GlDemoNamesVersionAndRenderer)
{
	const Outcome r = run("demo");
	ASSERT_EQ(r.code, 0) << r.out;
	const bool ci = std::getenv("CI") && std::string(std::getenv("CI")) == "true";
	if (r.out.find("OpenGL: none") != std::string::npos && !ci)
		GTEST_SKIP() << "no OpenGL context here";
	EXPECT_NE(r.out.find("OpenGL: 4."), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("renderer: "), std::string::npos) << r.out;
}

TEST_F(HostProgram, ErrorsAreClearAndFail)
{
	struct Case
	{
		const char* arguments;
		int code;
		const char* message;
	};
	const std::string core = binaryDir() + "/sdk/libTervanixCore.so";
	const std::string noPlugin = "--plugin " + core + " plugins";
	const Case cases[] = {
		{"", 2, "usage: tervanix"},
		{"bogus", 2, "unknown command 'bogus'"},
		{"algorithms --for", 2, "--for needs a list of kinds"},
		{"algorithms --for sphere", 1, "unknown data kind 'sphere'"},
		{"algorithms --for none,graph", 1, "'none' stands alone"},
		{"plugins extra", 2, "unexpected argument 'extra'"},
		{"--plugin", 2, "--plugin needs a path"},
		{"--plugin /no/such/libPlugin.so plugins", 1, "cannot load plug-in '/no/such/libPlugin.so'"},
		{noPlugin.c_str(), 1, "exports no tervanixPluginDescriptor"},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.arguments);
		const Outcome r = run(c.arguments);
		EXPECT_EQ(r.code, c.code) << r.out;
		EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
	}
	const Outcome help = run("--help");
	EXPECT_EQ(help.code, 0);
	for (const char* command : {"algorithms", "demo", "help", "plugins, list"})
		EXPECT_NE(help.out.find(command), std::string::npos) << help.out;
	EXPECT_EQ(run("algorithms --help").code, 0);
}

TEST_F(HostProgram, CommandErrorsEndWithTheirCodeOnce)
{
	// Every command's failures reach the user the same way: one line naming the command, then the
	// usage (a command line that cannot be read), a pointer to it (any other wrong command line) or
	// nothing (a failed operation).
	struct Case
	{
		std::string arguments;
		int code;
		std::string expected;
	};
	const std::string library = pluginPath();
	const Case cases[] = {
		{"extract --size 3", 2, "tervanix extract: --size must lie between 16 and 1024 voxels\n'tervanix help extract' shows the usage\n"},
		{"run GraphSmoothing in.graphml", 2, "tervanix run: no output file given (-o OUTPUT)\nusage: tervanix [--plugin PATH] run ID"},
		{"info " + library, 2, "tervanix info: no reader for '" + library + "' (extension .so)\n'tervanix help info' shows the usage\n"},
		{"convert /no/such.graphml out.graphml", 1, "tervanix convert: input '/no/such.graphml' is not a readable file: No such file or directory\n"},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.arguments);
		const Outcome r = run("--no-gl " + c.arguments);
		EXPECT_EQ(r.code, c.code) << r.out;
		const std::size_t at = r.out.find(c.expected);
		ASSERT_NE(at, std::string::npos) << r.out;
		const std::string command = c.arguments.substr(0, c.arguments.find(' '));
		EXPECT_EQ(r.out.find("tervanix " + command + ":", at + 1), std::string::npos) << "reported twice: " << r.out;
		if (c.code != 2)
		{
			EXPECT_EQ(r.out.find("shows the usage"), std::string::npos) << r.out;
		}
	}
}

// An option that takes one value, given twice, is refused before anything is read or written:
// the last one no longer wins silently.
TEST_F(HostProgram, AnOptionOfOneValueIsRefusedWhenGivenTwice)
{
	const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tvx-options-" + std::to_string(::getpid()));
	std::filesystem::create_directories(dir);
	const std::string a = (dir / "a").string(), b = (dir / "b").string();
	const struct
	{
		std::string arguments;
		std::string message;
	} cases[] = {
		{"view --screenshot " + a + ".png --screenshot " + b + ".png", "--screenshot is given twice ('" + a + ".png' and '" + b + ".png'); it takes one value"},
		{"view --size 300x300 --size 400x400", "--size is given twice ('300x300' and '400x400')"},
		{"view --script " + a + " --script " + b, "--script is given twice"},
		{"render g.graphml --colour-by diameter --color-by length -o " + a + ".png", "--colour-by is given twice ('diameter' and 'length')"},
		{"render g.graphml -o " + a + ".png --output " + b + ".png", "-o is given twice"},
		{"render g.graphml --view 3d --view axial -o " + a + ".png", "--view is given twice"},
		{"extract -o " + a + ".graphml -o " + b + ".graphml", "-o is given twice"},
		{"extract --size 32 --size 64", "--size is given twice ('32' and '64')"},
		{"extract --save-phantom " + a + ".nii --save-phantom " + b + ".nii", "--save-phantom is given twice"},
		{"run GraphSmoothing g.graphml -o " + a + ".graphml --output=" + b + ".graphml", "-o is given twice"},
		{"algorithms --for graph --for=mesh", "--for is given twice ('graph' and 'mesh')"},
		{"--plugin " + pluginPath() + " --plugin=" + pluginPath() + " plugins", "tervanix: --plugin is given twice"},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.arguments);
		const Outcome r = run(c.arguments);
		EXPECT_EQ(r.code, 2) << r.out;
		EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
	}
	EXPECT_TRUE(std::filesystem::is_empty(dir)) << "nothing is written";
	std::filesystem::remove_all(dir);
}

// What a user reads: pixel types by their usual names, the viewer's script commands in its help.
TEST_F(HostProgram, InfoNamesPixelTypesAndViewHelpListsScriptCommands)
{
	const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tvx-info-" + std::to_string(::getpid()));
	std::filesystem::create_directories(dir);
	const struct
	{
		int pixelType;
		const char* name;
	} cases[] = {
		{Tervanix::ImageDescriptor::UnsignedByte, "pixel type uint8"},
		{Tervanix::ImageDescriptor::Short, "pixel type int16"},
		{Tervanix::ImageDescriptor::Float, "pixel type float32"},
		{Tervanix::ImageDescriptor::Double, "pixel type float64"},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		const std::string file = (dir / "image.nii").string();
		ASSERT_TRUE(Tervanix::NiftiIo::save(Tervanix::SharedImageSet(std::make_shared<Tervanix::SharedImage>(Tervanix::ImageDescriptorWorld(Tervanix::ImageDescriptor(c.pixelType, 4, 4, 4)))), file));
		const Outcome r = run("info " + file);
		EXPECT_EQ(r.code, 0) << r.out;
		EXPECT_NE(r.out.find("4 x 4 x 4 voxels of 1 x 1 x 1 mm, " + std::string(c.name) + "\n"), std::string::npos) << r.out;
	}
	std::filesystem::remove_all(dir);

	const Outcome help = run("view --help");
	EXPECT_EQ(help.code, 0) << help.out;
	for (const char* command : {"select all|none|N[,N...]", "algorithm ID", "compute", "drag POS to POS [BUTTON]", "wheel NOTCHES [ctrl]", "screenshot PATH [view]", "list"})
		EXPECT_NE(help.out.find("\n  " + std::string(command)), std::string::npos) << command << "\n" << help.out;
	EXPECT_EQ(help.out.find(".h)"), std::string::npos) << "no header to look in: " << help.out;
}

TEST_F(HostProgram, EntryPointsHaveCLinkage)
{
	const Tervanix::ProcessResult nm = Tervanix::runProcess("nm -D --defined-only " + pluginPath() + " 2>&1");
	const Outcome r{nm.exitCode, nm.output};
	ASSERT_EQ(r.code, 0) << r.out;
	// Unmangled names: text symbols for the two functions, a data symbol for the descriptor; and
	// nothing else, so that the plug-in's classes cannot clash with another library's.
	std::map<std::string, char> exported;
	std::istringstream lines(r.out);
	std::string address, name;
	char kind = 0;
	while (lines >> address >> kind >> name)
		exported[name] = kind;
	EXPECT_EQ(exported, (std::map<std::string, char>{{"tervanixCreatePlugin", 'T'}, {"tervanixPluginDescriptor", 'D'}, {"tervanixPluginId", 'T'}})) << r.out.substr(0, 2000);
}
