// ConvertCommandTest.cpp - "tervanix convert" and "tervanix info" on real files: GraphML to the
// native file and back, descriptions, and failures that leave the output untouched.
#include "tests/support/ProcessRunner.h"
#include "tests/support/SignalledProgram.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

namespace
{
	// The program is looked up as host/tervanix under this directory.
	std::string binaryDir()
	{
		return Tervanix::buildDirectory().string();
	}

	std::string sourceDir()
	{
		// Without TVX_SOURCE_DIR, source files are looked up from the current folder.
		const char* dir = std::getenv("TVX_SOURCE_DIR");
		return dir ? dir : ".";
	}

	std::pair<int, std::string> tervanix(const std::string& arguments)
	{
		// The command reaches the shell as one string and is split on spaces. Stderr is merged
		// into stdout, so the error messages checked below appear in output.
		const Tervanix::ProcessResult r = Tervanix::runProcess(binaryDir() + "/host/tervanix " + arguments + " 2>&1");
		return {r.exitCode, r.output};
	}

	std::string read(const std::filesystem::path& p)
	{
		// A missing file reads as an empty string, because the stream fails and both iterators
		// compare equal at once.
		std::ifstream in(p, std::ios::binary);
		return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
	}

	// CRC-32 computed bit by bit, least significant bit first, with all bits inverted at the start
	// and at the end.
	std::uint32_t crc32(const std::string& bytes)
	{
		std::uint32_t c = 0xFFFFFFFFu;
		for (unsigned char b : bytes)
		{
			c ^= b;
			for (int k = 0; k < 8; ++k)
				c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
		}
		return c ^ 0xFFFFFFFFu;
	}

	// Writes the lowest byte first: le(0x0102, 2) gives the bytes 0x02, 0x01.
	std::string le(std::uint64_t v, int bytes)
	{
		std::string out;
		for (int i = 0; i < bytes; ++i)
			out += static_cast<char>((v >> (8 * i)) & 0xFF);
		return out;
	}

	/// A native block as another plug-in would write it.
	std::string block(std::uint32_t type, const std::string& content)
	{
		// A 16-byte header (4-byte type, 4 zero bytes, 8-byte content length) is followed by its
		// checksum, then the content, then the content's checksum: 24 bytes around the content.
		const std::string header = le(type, 4) + le(0, 4) + le(content.size(), 8);
		return header + le(crc32(header), 4) + content + le(crc32(content), 4);
	}

	struct ConvertCommand : ::testing::Test
	{
		void SetUp() override
		{
			ASSERT_TRUE(std::filesystem::exists(binaryDir() + "/host/tervanix"));
			// The process id in the folder name keeps concurrent runs of the test binary apart.
			dir = std::filesystem::temp_directory_path() / ("tvx-convert-" + std::to_string(::getpid()));
			std::filesystem::create_directories(dir);
			example = sourceDir() + "/tests/fuzz/corpus/graphml/example.graphml";
		}
		// Removes everything a test made, including any outputs left behind.
		void TearDown() override { std::filesystem::remove_all(dir); }
		std::string file(const std::string& name) const { return (dir / name).string(); }

		std::filesystem::path dir;
		std::string example;
	};
}

TEST_F(ConvertCommand, GraphMLToNativeAndBackIsExact)
{
	auto [code, out] = tervanix("convert " + example + " " + file("g.tvx"));
	ASSERT_EQ(code, 0) << out;
	// The message must name the output and count one data object.
	EXPECT_NE(out.find("wrote " + file("g.tvx") + " (1 data object)"), std::string::npos);

	auto [infoCode, info] = tervanix("info " + file("g.tvx"));
	ASSERT_EQ(infoCode, 0) << info;
	EXPECT_NE(info.find("1. Graph: Graph with 2 nodes and 1 edges"), std::string::npos) << info;

	std::tie(code, out) = tervanix("convert " + file("g.tvx") + " " + file("back.graphml"));
	ASSERT_EQ(code, 0) << out;
	// The GraphML written from the native file must equal the input byte for byte, so neither
	// direction may drop or reformat anything.
	EXPECT_EQ(read(file("back.graphml")), read(example));
}

TEST_F(ConvertCommand, FailuresLeaveTheOutputAsItWas)
{
	// Every case must leave keep.graphml holding exactly these bytes.
	std::ofstream(file("keep.graphml")) << "previous";
	std::ofstream(file("broken.graphml")) << "<graphml><graph>";
	std::ofstream(file("data.xyz")) << "?";
	// The link points to itself, so opening it fails with too many levels of symbolic links.
	std::filesystem::create_symlink("loop.graphml", file("loop.graphml"));
	std::ofstream(file("noext")) << "?";
	struct Case
	{
		std::string arguments;
		int code;
		std::string message;
	};
	// Exit code 1 marks input that could not be read or parsed. Exit code 2 marks a request
	// refused outright: no reader, no writer, or wrong arguments.
	const Case cases[] = {
		{"convert " + file("missing.graphml") + " " + file("keep.graphml"), 1, "is not a readable file"},
		{"convert " + file("broken.graphml") + " " + file("keep.graphml"), 1, "Could not parse GraphML input"},
		{"convert " + file("data.xyz") + " " + file("keep.graphml"), 2, "no reader for"},
		// A name no writer takes: what was found, and what would do.
		{"convert " + example + " " + file("keep.xyz"), 2, "no writer for '" + file("keep.xyz") + "': no writer knows .xyz files; 'Graph' is written as .graphml or .tvx"},
		{"convert " + example + " " + file("plain"), 2, "no writer for '" + file("plain") + "': the name has no extension; 'Graph' is written as .graphml or .tvx"},
		{"convert " + example + " " + file("g.nii.gz"), 2, "no writer for '" + file("g.nii.gz") + "': a .nii.gz file cannot hold 'Graph', which is written as .graphml or .tvx"},
		{"convert " + example, 2, "expected INPUT and OUTPUT"},
		{"info", 2, "expected one FILE"},
		// info reads as convert does, with the same messages and exit codes; why a name is no
		// readable file comes with it.
		{"info " + file("missing.graphml"), 1, "tervanix info: input '" + file("missing.graphml") + "' is not a readable file: No such file or directory"},
		{"info " + file("loop.graphml"), 1, "tervanix info: input '" + file("loop.graphml") + "' is not a readable file: Too many levels of symbolic links"},
		{"info " + dir.string(), 1, "is not a readable file: it is a folder"},
		{"info " + file("noext"), 2, "tervanix info: no reader for '" + file("noext") + "' (no extension)"},
		{"info " + file("broken.graphml"), 1, "Could not parse GraphML input"},
		{"info " + file("data.xyz"), 2, "tervanix info: no reader for '" + file("data.xyz") + "' (extension .xyz)"},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.arguments);
		auto [code, out] = tervanix(c.arguments);
		EXPECT_EQ(code, c.code) << out;
		EXPECT_NE(out.find(c.message), std::string::npos) << out;
		EXPECT_EQ(read(file("keep.graphml")), "previous");
	}
	// Targets that no writer takes must not even be created.
	for (const char* refused : {"keep.xyz", "plain", "g.nii.gz"})
		EXPECT_FALSE(std::filesystem::exists(file(refused))) << refused;
}

TEST_F(ConvertCommand, BlocksOfOtherPluginsAreCarriedOrRefused)
{
	ASSERT_EQ(tervanix("convert " + example + " " + file("g.tvx")).first, 0);
	const std::string graph = read(file("g.tvx"));
	// Header, the graph's block, a block of type 77, the end block counting two blocks.
	const std::string other = block(77, le(5, 4) + "notes" + le(0, 4) + "payload of another plug-in");
	// The end block is block(0, 8-byte count): 16 + 4 + 8 + 4 = 32 bytes. Cutting 32 bytes keeps
	// the header and the graph's block; then the foreign block and a new end block counting 2
	// follow.
	const std::string mixed = graph.substr(0, graph.size() - 32) + other + block(0, le(2, 8));
	// Binary mode keeps the bytes exactly as built.
	std::ofstream(file("mixed.tvx"), std::ios::binary) << mixed;

	auto [code, out] = tervanix("convert " + file("mixed.tvx") + " " + file("copy.tvx"));
	ASSERT_EQ(code, 0) << out;
	EXPECT_NE(out.find("(1 data object, and 1 block of other plug-ins unchanged)"), std::string::npos) << out;
	// A native-to-native copy carries the type-77 block through unread, so the copy equals the
	// input byte for byte.
	EXPECT_EQ(read(file("copy.tvx")), mixed);

	std::tie(code, out) = tervanix("convert " + file("mixed.tvx") + " " + file("g.graphml"));
	// GraphML cannot hold the foreign block, so the conversion fails with 1 and writes no file.
	EXPECT_EQ(code, 1) << out;
	EXPECT_NE(out.find("the input holds 1 block that no loaded plug-in reads (type 77)"), std::string::npos) << out;
	EXPECT_FALSE(std::filesystem::exists(file("g.graphml")));
}

TEST_F(ConvertCommand, ASaveStoppedByTheFileSizeLimitLeavesNothingBehind)
{
	// One double attribute per node; 2000 nodes of about 45 bytes each far exceed the 8 KiB
	// allowed.
	std::string text = "<graphml><key id=\"x\" for=\"node\" attr.type=\"double\"/><graph edgedefault=\"undirected\">";
	for (int i = 0; i < 2000; ++i)
		text += "<node id=\"n" + std::to_string(i) + "\"><data key=\"x\">" + std::to_string(i) + ".5</data></node>";
	text += "</graph></graphml>";
	std::ofstream(file("big.graphml")) << text;
	std::ofstream(file("out.graphml")) << "previous";
	// ulimit -f counts blocks of 1024 bytes: the output stops after 8 KiB.
	const std::string command = "ulimit -f 8; " + binaryDir() + "/host/tervanix convert " + file("big.graphml") + " " + file("out.graphml") + " 2>&1";
	// Running through bash -c confines the ulimit to that shell and the program it starts, not the
	// test process. The single quotes hold only while no path contains one.
	const int status = std::system(("bash -c '" + command + "' >/dev/null").c_str());
	// Only a normal exit with code 1 passes; ending by a signal fails the check.
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
	EXPECT_EQ(read(file("out.graphml")), "previous");
	std::size_t files = 0;
	for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir))
		++files;
	EXPECT_EQ(files, 2u); // big.graphml and out.graphml, no temporary file
}

TEST_F(ConvertCommand, NiftiSavesStoppedByTheFileSizeLimitKeepTheOldFile)
{
	const std::string tervanixPath = binaryDir() + "/host/tervanix";
	// Creates src.nii (the phantom) and g.graphml, which the commands below read.
	ASSERT_EQ(tervanix("extract --size 96 --save-phantom " + file("src.nii") + " -o " + file("g.graphml")).first, 0);
	// Each writes more than 1 KiB (the phantom compresses to about 2 KiB).
	const std::pair<std::string, std::string> commands[] = {
		{"convert " + file("src.nii") + " ", "out.nii"},
		{"convert " + file("src.nii") + " ", "out.nii.gz"},
		{"extract --size 96 --save-phantom ", "out.nii.gz"},
		{"extract --size 96 -o ", "graph.graphml"},
		{"run Graph.GraphToLabelMapAlgorithm forceCPU=true " + file("g.graphml") + " -o ", "out.nii"},
	};
	for (const auto& [command, target] : commands)
	{
		SCOPED_TRACE(command + target);
		std::ofstream(file(target)) << "previous";
		// ulimit -f 1 allows 1024 bytes per file, and that includes the log the shell writes.
		const std::string line = "ulimit -f 1; " + tervanixPath + " --no-gl " + command + file(target) + " > " + file("log.txt") + " 2>&1";
		const int status = std::system(("bash -c '" + line + "'").c_str());
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
		const std::string log = read(file("log.txt"));
		EXPECT_NE(log.find("File too large"), std::string::npos) << log;
		// A save that was cut short must not be reported as written.
		EXPECT_EQ(log.find("wrote"), std::string::npos) << log;
		// The message names the target the user gave, not a file the program made beside it.
		EXPECT_NE(log.find("cannot write '" + file(target) + "'"), std::string::npos) << log;
		EXPECT_EQ(read(file(target)), "previous");
	}
	// The log is removed before counting, so only inputs and targets should remain.
	std::filesystem::remove(file("log.txt"));
	std::size_t files = 0;
	for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir))
		++files;
	EXPECT_EQ(files, 5u); // src.nii, g.graphml and the three targets, no temporary file
}

namespace
{
	/// A NIfTI-1 file of 8-bit noise, which compresses slowly: its .nii.gz takes a while to write.
	void writeNoiseNifti(const std::string& path, int side)
	{
		// A 348-byte header, zero wherever nothing is set; put overwrites bytes starting at a byte
		// offset.
		std::string header(348, '\0');
		auto put = [&](std::size_t at, const std::string& bytes) { header.replace(at, bytes.size(), bytes); };
		put(0, le(348, 4));
		// dims[0] gives 3 dimensions, then side × side × side, with the remaining entries 1.
		const int dims[] = {3, side, side, side, 1, 1, 1, 1};
		for (int i = 0; i < 8; ++i)
			put(40 + 2 * i, le(static_cast<std::uint64_t>(dims[i]), 2));
		put(70, le(2, 2)); // unsigned 8-bit
		put(72, le(8, 2));
		const float spacing[] = {1, 1, 1, 1};
		for (int i = 0; i < 4; ++i)
		{
			std::uint32_t bits = 0;
			// memcpy moves the float's bit pattern into an integer so le can write it byte by
			// byte.
			std::memcpy(&bits, &spacing[i], 4);
			put(76 + 4 * i, le(bits, 4));
		}
		// Voxels start after the 348-byte header and the 4 zero bytes written after it: 352.
		const float offset = 352;
		std::uint32_t offsetBits = 0;
		std::memcpy(&offsetBits, &offset, 4);
		put(108, le(offsetBits, 4));
		// The explicit length 4 keeps the closing NUL, which a string built from the literal alone
		// would drop.
		put(344, std::string("n+1\0", 4));
		// A side of 256 gives 16,777,216 voxels, 16 MiB.
		std::string voxels(static_cast<std::size_t>(side) * side * side, '\0');
		// Xorshift steps with shifts 13, 17 and 5 from a fixed seed produce the same noise on
		// every run.
		std::uint32_t state = 2463534242u;
		for (char& v : voxels)
		{
			state ^= state << 13;
			state ^= state >> 17;
			state ^= state << 5;
			// Voxels whose state has the low bit set take bits 8..15 of the state; all others stay
			// 0.
			v = static_cast<char>(state & 1 ? state >> 8 : 0);
		}
		std::ofstream(path, std::ios::binary) << header << std::string(4, '\0') << voxels;
	}

	/// The program's temporary files in the folder.
	std::vector<std::string> temporaries(const std::filesystem::path& dir)
	{
		std::vector<std::string> found;
		for (const auto& entry : std::filesystem::directory_iterator(dir))
			if (entry.path().filename().string().rfind(".tvx", 0) == 0)
				found.push_back(entry.path().filename().string());
		return found;
	}
}

// A signal that ends the program during a save: the old file stays, the temporary goes, and the
// program ends as killed by that signal (SIGQUIT with a core dump, as it would have). The program
// is stopped once its temporary file appears, so that the signal surely comes in the middle of
// the save.
TEST_F(ConvertCommand, ASaveCutShortByASignalLeavesNoTemporaryAndEndsWithTheSignal)
{
	{
		// 200000 nodes and 199999 edges make a file that takes long enough to write for the signal
		// to land mid-save.
		std::ofstream big(file("big.graphml"));
		big << "<graphml><key id=\"x\" for=\"node\" attr.type=\"double\"/><graph edgedefault=\"undirected\">\n";
		for (int i = 0; i < 200000; ++i)
			big << "<node id=\"n" << i << "\"><data key=\"x\">" << i << ".25</data></node>\n";
		for (int i = 1; i < 200000; ++i)
			big << "<edge source=\"n" << i - 1 << "\" target=\"n" << i << "\"/>\n";
		big << "</graph></graphml>\n";
	}
	writeNoiseNifti(file("noise.nii"), 256);
	struct Case
	{
		int signal;
		const char* input;
		const char* target;
	};
	// Each signal is paired with a GraphML, a compressed NIfTI or a native target.
	const Case cases[] = {{SIGTERM, "big.graphml", "out.graphml"}, {SIGINT, "noise.nii", "out.nii.gz"}, {SIGHUP, "big.graphml", "out.tvx"},
		{SIGQUIT, "big.graphml", "out.graphml"}, {SIGUSR1, "noise.nii", "out.nii.gz"}, {SIGALRM, "big.graphml", "out.tvx"}, {SIGPIPE, "big.graphml", "out.graphml"}};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(std::string(strsignal(c.signal)) + " while writing " + c.target);
		std::ofstream(file(c.target)) << "previous";
		const Tervanix::SignalledOutcome r = Tervanix::signalAtMoment(binaryDir() + "/host/tervanix", {"--no-gl", "convert", file(c.input), file(c.target)}, {},
			[&] { return temporaries(dir).size() == 1; }, c.signal);
		// A problem reported by signalAtMoment ends the case, since without a save in progress the
		// later checks would prove nothing.
		ASSERT_EQ(r.problem, "") << "no save in progress";
		// The program must end by the very signal it received, not with an exit code.
		EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == c.signal) << "status " << r.status;
		EXPECT_EQ(read(file(c.target)), "previous");
		// The message after << is evaluated only when the check fails, so front() only runs on a
		// non-empty list.
		EXPECT_TRUE(temporaries(dir).empty()) << temporaries(dir).front();
		// Clears the target so the next case starts from a fresh file.
		std::filesystem::remove(file(c.target));
	}
}

TEST_F(ConvertCommand, MeshesAreReadFromPlyAndStlAndWrittenAsPly)
{
	// Two triangles sharing two corners give 4 distinct vertices.
	std::ofstream(file("sq.stl")) << "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 1 1 0\nendloop\nendfacet\n"
									 "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 1 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid s\n";
	auto [code, out] = tervanix("convert " + file("sq.stl") + " " + file("sq.ply"));
	ASSERT_EQ(code, 0) << out;
	std::tie(code, out) = tervanix("info " + file("sq.ply"));
	ASSERT_EQ(code, 0) << out;
	// The PLY output gains vertex normals; the STL input reports the same counts without them.
	EXPECT_NE(out.find("1. sq: mesh of 4 vertices and 2 triangles, vertex normals"), std::string::npos) << out;
	std::tie(code, out) = tervanix("info " + file("sq.stl"));
	EXPECT_NE(out.find("1. sq: mesh of 4 vertices and 2 triangles"), std::string::npos) << out;

	// The native file holds no meshes: refused, nothing written.
	std::tie(code, out) = tervanix("convert " + file("sq.ply") + " " + file("sq.tvx"));
	EXPECT_EQ(code, 1) << out;
	EXPECT_FALSE(std::filesystem::exists(file("sq.tvx")));

	// A bad mesh names its file once, and the fault.
	std::ofstream(file("nan.stl")) << "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex nan 0 0\nvertex 1 1 0\nendloop\nendfacet\nendsolid s\n";
	std::tie(code, out) = tervanix("convert " + file("nan.stl") + " " + file("nan.ply"));
	EXPECT_EQ(code, 1) << out;
	// The message gives the facet index and corner index, 0 and 1, and the offending coordinates.
	EXPECT_NE(out.find("tervanix convert: cannot read '" + file("nan.stl") + "': facet 0, corner 1 lies at (nan, 0, 0); coordinates must be finite numbers"), std::string::npos) << out;
}

TEST_F(ConvertCommand, SavesIntoAReadOnlyFolderGiveTheSystemsReason)
{
	ASSERT_EQ(tervanix("extract --size 24 --save-phantom " + file("labels.nii") + " -o " + file("g.graphml")).first, 0);
	// Read and execute for everyone and write for no one, so nothing can be created inside.
	std::filesystem::create_directory(file("locked"));
	std::filesystem::permissions(file("locked"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec | std::filesystem::perms::group_read |
			std::filesystem::perms::group_exec | std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
	// The superuser writes anywhere: the program then runs without the capabilities that override
	// permissions. It stays the owner of the build tree, which another user may not reach.
	const std::string as =
		::geteuid() == 0 ? "setpriv --inh-caps=-dac_override,-dac_read_search --bounding-set=-dac_override,-dac_read_search -- " : "";
	// Each input goes to a target of the same kind inside the locked folder.
	for (const auto& [input, target] : {std::pair{"g.graphml", "g.graphml"}, std::pair{"g.graphml", "g.tvx"}, std::pair{"labels.nii", "labels.nii"}, std::pair{"labels.nii", "labels.nii.gz"}})
	{
		SCOPED_TRACE(target);
		const Tervanix::ProcessResult r = Tervanix::runProcess(as + binaryDir() + "/host/tervanix --no-gl convert " + file(input) + " " + file(std::string("locked/") + target) + " 2>&1");
		EXPECT_EQ(r.exitCode, 1) << r.output;
		// The error names the temporary file the save would create in the target folder, with the
		// system's reason after it.
		EXPECT_NE(r.output.find("cannot create " + file("locked/.tvx")), std::string::npos) << r.output;
		EXPECT_NE(r.output.find(": Permission denied"), std::string::npos) << r.output;
	}
	// Write permission is restored so the check below and TearDown's remove_all can look in and
	// delete.
	std::filesystem::permissions(file("locked"), std::filesystem::perms::owner_all);
	// No temporary or partial file may be left inside.
	EXPECT_TRUE(std::filesystem::is_empty(file("locked")));
}
