// RunCommandTest.cpp - "tervanix run" end to end: the host program is started on GraphML and native
// files, and its exit code, messages and written files are checked.
#include "tests/support/ProcessRunner.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{
	namespace fs = std::filesystem;

	// Output of one run of the host program: the exit code and everything it printed to standard
	// output and standard error.
	struct Result
	{
		// Stays -1 when the shell's wait status shows no normal exit, such as when the process was
		// killed by a signal; otherwise it holds the exit status.
		int code = -1;
		std::string out;
		std::string err;
	};

	// Reads the file byte for byte into a string. A file that cannot be opened gives nothing to
	// copy, so the result is empty rather than an error.
	std::string readFile(const fs::path& path)
	{
		std::ifstream in(path, std::ios::binary);
		std::stringstream text;
		text << in.rdbuf();
		return text.str();
	}

	// Wraps text in single quotes for the POSIX shell. Each embedded quote becomes '\'' (close,
	// escaped quote, reopen), so it's turns into 'it'\''s'. Nothing inside the quotes is expanded
	// by the shell.
	std::string quote(const std::string& text)
	{
		std::string quoted = "'";
		// Characters other than the single quote pass through unchanged, including spaces, '$' and
		// ';'.
		for (char c : text)
			quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
		return quoted + "'";
	}

	/// Bent chain 1-2-3 with node 2 lifted by 1 in y, plus a spur of length 0.5 at node 1.
	const char* const bentChain = R"(<?xml version="1.0" encoding="utf-8"?>
<graphml xmlns="http://graphml.graphdrawing.org/xmlns">
    <key id="x" for="node" attr.name="x" attr.type="double"/>
    <key id="y" for="node" attr.name="y" attr.type="double"/>
    <key id="z" for="node" attr.name="z" attr.type="double"/>
    <key id="diameter" for="edge" attr.name="diameter" attr.type="double"/>
    <graph id="G" edgedefault="undirected">
        <node id="1"><data key="x">0</data><data key="y">0</data><data key="z">0</data></node>
        <node id="2"><data key="x">1</data><data key="y">1</data><data key="z">0</data></node>
        <node id="3"><data key="x">2</data><data key="y">0</data><data key="z">0</data></node>
        <node id="4"><data key="x">0</data><data key="y">-0.5</data><data key="z">0</data></node>
        <node id="5"><data key="x">-3</data><data key="y">0</data><data key="z">0</data></node>
        <edge source="1" target="2"><data key="diameter">1</data></edge>
        <edge source="2" target="3"><data key="diameter">1</data></edge>
        <edge source="1" target="4"><data key="diameter">1</data></edge>
        <edge source="1" target="5"><data key="diameter">1</data></edge>
    </graph>
</graphml>
)";

	// Each test runs in a fresh temporary directory that holds the sample chain. Every run
	// executes there, so relative input and output names in the arguments resolve inside that
	// directory.
	class RunCommandTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// The program must already be built; SetUp stops the test here if it is missing.
			m_program = Tervanix::buildDirectory() / "host" / "tervanix";
			ASSERT_TRUE(fs::exists(m_program)) << m_program << " is not built";
			// mkdtemp rewrites the trailing XXXXXX in the buffer itself, which is why the writable
			// pattern.data() is passed. A null return means no directory was made.
			std::string pattern = (fs::temp_directory_path() / "tvx-run-XXXXXX").string();
			ASSERT_TRUE(mkdtemp(pattern.data()));
			m_dir = pattern;
			// The sample graph is written before every test, so tests may compare it afterwards to
			// show that a run left its input untouched.
			std::ofstream(m_dir / "chain.graphml") << bentChain;
		}

		void TearDown() override
		{
			// The error_code overload keeps a failed cleanup from throwing out of TearDown.
			std::error_code ignored;
			fs::remove_all(m_dir, ignored);
		}

		Result run(const std::vector<std::string>& args) const
		{
			// The command first changes into the test directory and then starts the program. Each
			// argument is quoted separately, so names with spaces, '=' or quotes reach the program
			// as single arguments.
			std::string command = "cd " + quote(m_dir.string()) + " && " + quote(m_program.string());
			for (const std::string& a : args)
				command += " " + quote(a);
			// Both streams go to files in the test directory and are read back after the shell
			// returns.
			command += " >stdout.txt 2>stderr.txt";
			const int raw = std::system(command.c_str());
			Result result;
			// On POSIX, std::system returns a wait status, so the exit code must be unpacked with
			// WIFEXITED and WEXITSTATUS. The program is the last command, so its status is the
			// shell's status.
			result.code = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
			result.out = readFile(m_dir / "stdout.txt");
			result.err = readFile(m_dir / "stderr.txt");
			return result;
		}

		/// The value of data key `key` of node `id` in a written GraphML file; NaN when absent.
		double nodeValue(const std::string& file, const std::string& id, const std::string& key) const
		{
			// The written GraphML is searched as text rather than parsed. Written node ids carry
			// an "n" prefix, so tests ask for ids such as "n2".
			const std::string text = readFile(m_dir / file);
			// In ECMAScript syntax, [^] matches any character, newlines included. The lazy *?
			// stops at the first closing tag, so only the body of this one node is captured. The
			// id is placed into the pattern unescaped.
			const std::regex node("<node id=\"" + id + "\">([^]*?)</node>");
			std::smatch match;
			if (!std::regex_search(text, match, node))
				return std::nan("");
			// The body is copied out because the next regex_search reuses match and needs a string
			// that stays alive while match points into it.
			const std::string body = match[1];
			const std::regex data("<data key=\"" + key + "\">([^<]*)</data>");
			if (!std::regex_search(body, match, data))
				return std::nan("");
			// Text that is not a number makes std::stod throw, and the test then fails with that
			// exception.
			return std::stod(match[1]);
		}

		// Counts occurrences of a fragment in a file. Searching resumes one character past each
		// hit, so overlapping hits are counted too. Tests pass "<node " with its space so that
		// closing tags are not counted.
		int count(const std::string& file, const std::string& part) const
		{
			const std::string text = readFile(m_dir / file);
			int n = 0;
			// A file that is missing or empty reads as an empty string, and the count is then 0.
			for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
				++n;
			return n;
		}

		fs::path m_program;
		fs::path m_dir;
	};
}

// Every registered algorithm's help lists all its parameters and values as they hold for any
// input: no figure of the host's sample graph, no dangling range, no empty text shown as unset.
TEST_F(RunCommandTest, HelpOfEveryAlgorithmListsWhatHoldsForAnyInput)
{
	// Each row pairs an algorithm id with text fragments that must appear in its help, including
	// exact multi-line layouts of default and range.
	const struct
	{
		const char* id;
		std::vector<std::string> expected;
	} cases[] = {
		{"Base.NiftiIo", {"(no parameters)"}},
		{"Graph.CenterlineGraphExtraction",
			{"mode (enumeration)", "values: Skeletonization (0)\n", "labelProcessing (integer)", "minVesselDiameter (number)\n      default: 1\n      range: at least 0.0\n", "minPixelResolution (integer), hidden",
				"minComponentSize", "closeHolesSize (integer or unset)\n      default: 2\n      range: at least 1\n", "graphSmoothing", "prunePathsSensitivity", "removeCycles", "addLabelID"}},
		{"Graph.CombineGraphs", {"(no parameters)"}},
		{"Graph.ComputeFeatures",
			{"mode (enumeration)\n      default: EdgeLength (0); Diameter (1) when the input is a graph and an image\n", "VesselDiameter (4)", "averageZeroEdges", "threshold", "slidingAverage", "clampEdges"}},
		{"Graph.PartitionGraphs", {"minComponentSize (integer)"}},
		{"Graph.GraphSmoothing",
			{"mode (enumeration)\n      default: DistanceWeightedCurveShortening (2); NeighborhoodWeightedAverage (0) when the input is a graph\n",
				"values: NeighborhoodWeightedAverage (0), LaplacianHeatKernel (1), DistanceWeightedCurveShortening (2; only when the input is a graph and an image)\n", "smoothingStrength", "preserveTerminalEdges"}},
		{"Graph.GraphToPointCloud", {"(no parameters)"}},
		{"Graph.GraphReindexing", {"values: Manual (0), Largest Diameter (1)\n", "rootIndex (unsigned integer)\n      default: 0\n      range: at least 0, at most the highest node id of the input graph\n", "inPlace"}},
		{"Graph.MinimumSpanningTree",
			{"UserDefined (3)", "edgeFeatureName (text), hidden\n      default: \"\"\n      values: the name of one of the input graph's edge features\n", "pruneBySegment"}},
		{"Graph.NodeToEdgeFeature", {"Average (2)", "nodeFeatureName (text)\n      default: \"no feature selected\"\n      values: the name of one of the input graph's node features\n", "nodeFeatureIndex (integer or unset)\n      default: unset\n"}},
		{"Graph.PruneTerminalPaths",
			{"values: GlobalThreshold (0), DistanceBased (1; only when the input is a graph and an image)\n", "pruningThreshold (number)\n      default: 1\n      range: at least 0.0\n",
				"sensitivity (number)\n      default: 1\n      range: at least 0.0 (when the input is a graph and an image)\n", "inPlace"}},
		{"Graph.DrawGraphAlgorithm", {"values: 2D (0), 3D (1)\n", "type (enumeration)\n      default: Undirected (1)\n"}},
		{"Graph.EvaluateGraphAtImage", {"edgeFeatureName (text)\n      default: \"\"\n"}},
		{"Graph.GraphMLIo", {"exportFeatures (true/false)"}},
		{"Graph.TransferGraphFeatureToMeshAlgorithm", {"edgeFeatureName (text)\n", "values: the name of one of the input graph's edge features\n", "searchRange (number)\n      default: 0.9\n"}},
		{"Graph.GraphToLabelMapAlgorithm", {"spacing (number)", "values: Centerline (0), Vessel (1)\n", "forceCPU"}},
	};
	// Every registered id has a row, so a new algorithm cannot go without its help being checked.
	const Result listing = run({"algorithms"});
	// The algorithm listing must succeed before any help can be checked.
	ASSERT_EQ(listing.code, 0) << listing.err;
	std::istringstream lines(listing.out);
	std::vector<std::string> registered;
	// Registered ids are taken from lines that start with two spaces, then a Graph. or Base. id,
	// then a space; other lines of the listing are skipped.
	for (std::string line; std::getline(lines, line);)
		if (std::smatch m; std::regex_match(line, m, std::regex(R"(^  ((Graph|Base)\.\S+) .*)")))
			registered.push_back(m[1]);
	// The size check makes an extra registered algorithm break the test, and the find below
	// catches a row whose id is no longer registered.
	ASSERT_EQ(registered.size(), std::size(cases)) << listing.out;
	for (const auto& c : cases)
	{
		// Every failure inside the loop is labelled with the algorithm id.
		SCOPED_TRACE(c.id);
		EXPECT_NE(std::find(registered.begin(), registered.end(), c.id), registered.end());
		// Each help request is a separate process and must exit with 0.
		const Result help = run({"run", c.id, "--help"});
		EXPECT_EQ(help.code, 0) << help.err;
		for (const std::string& part : c.expected)
			EXPECT_NE(help.out.find(part), std::string::npos) << "missing: " << part << "\n" << help.out;
		// Each fragment here must appear in no algorithm's help. They include a default of unset
		// directly followed by values, and an enumeration whose default is quoted text.
		for (const char* wrong : {"cannot", " to -", "current:", "at most 3", "at most 6", "default: unset\n      values", "(enumeration)\n      default: \""})
			EXPECT_EQ(help.out.find(wrong), std::string::npos) << "found: " << wrong << "\n" << help.out;
	}
}

TEST_F(RunCommandTest, PrunesAGraphAndWritesTheHandedOutCopy)
{
	// The short id without the Graph. prefix is accepted, and the report below uses the full id.
	// Terminal edge lengths are 3 (node 5), 0.5 (node 4) and sqrt 2, about 1.41 (node 3). Only 0.5
	// is below 0.75.
	const Result r = run({"run", "PruneTerminalPaths", "pruningThreshold=0.75", "chain.graphml", "-o", "pruned.graphml"});
	ASSERT_EQ(r.code, 0) << r.err;
	EXPECT_NE(r.out.find("Graph.PruneTerminalPaths: status 0 (success)"), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("wrote pruned.graphml"), std::string::npos) << r.out;
	// Only the spur of length 0.5 goes; the input file stays as it was.
	EXPECT_EQ(count("pruned.graphml", "<node "), 4);
	EXPECT_EQ(count("pruned.graphml", "<edge "), 3);
	// With node 4 gone, no element has id n4, so nodeValue yields NaN.
	EXPECT_TRUE(std::isnan(nodeValue("pruned.graphml", "n4", "x")));
	// The input is compared byte for byte with the constant it was written from.
	EXPECT_EQ(readFile(m_dir / "chain.graphml"), bentChain);
}

TEST_F(RunCommandTest, SmoothsInPlaceWithEnumerationLabelsAndNativeFiles)
{
	// Through the native file and back: one neighbourhood pass moves node 2 to
	// (x2 + k (x1 + x3)) / (1 + 2k) with k = exp(-0.5); terminals stay.
	Result r = run({"run", "Graph.GraphSmoothing", "mode=NeighborhoodWeightedAverage", "smoothingStrength=1", "chain.graphml", "-o", "smooth.tvx"});
	// The first run selects the mode by its label and writes the native .tvx format. The second
	// run reads that file back and selects the mode by its number.
	ASSERT_EQ(r.code, 0) << r.err;
	EXPECT_NE(r.out.find("Graph.GraphSmoothing: status 0 (success)"), std::string::npos) << r.out;
	ASSERT_TRUE(fs::exists(m_dir / "smooth.tvx"));
	// The diameters were measured at the old positions: the run says so and names what measures them.
	EXPECT_NE(r.err.find("tervanix run: note on 'Graph': Node positions changed after the edge feature \"diameter\" was measured; it keeps its value for the old positions. Graph.ComputeFeatures (Compute Features) measures it again."), std::string::npos) << r.err;

	// Strength 0 changes nothing, and the unchanged graph is still the result.
	r = run({"run", "Graph;Graph Smoothing", "mode=0", "smoothingStrength=0", "smooth.tvx", "-o", "smooth.graphml"});
	ASSERT_EQ(r.code, 0) << r.err;
	EXPECT_NE(r.out.find("wrote smooth.graphml"), std::string::npos) << r.out;
	// k is about 0.6065, so 1 + 2k is about 2.2131.
	const double k = std::exp(-0.5);
	// The y of node 2 is (1 + k(0 + 0)) / (1 + 2k), about 0.4519. This is the value from the first
	// pass, kept by the strength-0 run.
	EXPECT_NEAR(nodeValue("smooth.graphml", "n2", "y"), 1.0 / (1.0 + 2.0 * k), 1e-12);
	// For x, (1 + k(0 + 2)) / (1 + 2k) equals exactly 1, so node 2 moves only in y.
	EXPECT_NEAR(nodeValue("smooth.graphml", "n2", "x"), (1.0 + 2.0 * k) / (1.0 + 2.0 * k), 1e-12);
	// Node 3 is a terminal, so its x stays exactly 2.
	EXPECT_EQ(nodeValue("smooth.graphml", "n3", "x"), 2.0);
}

TEST_F(RunCommandTest, AnInPlaceAlgorithmThatChangesNothingStillWritesItsResult)
{
	// A batch over graphs of which some are already smooth: a straight, evenly spaced chain with
	// exact coordinates stays where it is, and every run writes its graph.
	const std::string straight = R"(<?xml version="1.0" encoding="utf-8"?>
<graphml xmlns="http://graphml.graphdrawing.org/xmlns">
    <key id="x" for="node" attr.name="x" attr.type="double"/>
    <key id="y" for="node" attr.name="y" attr.type="double"/>
    <key id="z" for="node" attr.name="z" attr.type="double"/>
    <graph id="G" edgedefault="undirected">
        <node id="1"><data key="x">0</data><data key="y">0</data><data key="z">0</data></node>
        <node id="2"><data key="x">1</data><data key="y">0</data><data key="z">0</data></node>
        <node id="3"><data key="x">2</data><data key="y">0</data><data key="z">0</data></node>
        <node id="4"><data key="x">3</data><data key="y">0</data><data key="z">0</data></node>
        <edge source="1" target="2"/>
        <edge source="2" target="3"/>
        <edge source="3" target="4"/>
    </graph>
</graphml>
)";
	// A second input file is written beside the fixture's chain for this test only.
	std::ofstream(m_dir / "straight.graphml") << straight;
	// A case lists the arguments after "run", the input file, and whether node 2 must move.
	struct Case
	{
		std::vector<std::string> args;
		std::string input;
		bool changes;
	};
	// The prune case uses threshold 0.1 against edges of length 1, so nothing is removed.
	const std::vector<Case> cases = {
		{{"GraphSmoothing", "mode=NeighborhoodWeightedAverage", "smoothingStrength=1"}, "straight.graphml", false},
		{{"GraphSmoothing", "mode=NeighborhoodWeightedAverage", "smoothingStrength=1"}, "chain.graphml", true},
		{{"GraphSmoothing", "mode=NeighborhoodWeightedAverage", "smoothingStrength=3"}, "straight.graphml", false},
		{{"PruneTerminalPaths", "inPlace=true", "pruningThreshold=0.1"}, "straight.graphml", false},
	};
	for (std::size_t i = 0; i < cases.size(); ++i)
	{
		const Case& c = cases[i];
		SCOPED_TRACE(c.args.front() + " on " + c.input);
		// A distinct output name per case keeps a file from an earlier case from satisfying a
		// later check.
		const std::string output = "out" + std::to_string(i) + ".graphml";
		std::vector<std::string> args = {"run"};
		args.insert(args.end(), c.args.begin(), c.args.end());
		args.insert(args.end(), {c.input, "-o", output});
		const Result r = run(args);
		ASSERT_EQ(r.code, 0) << r.err;
		EXPECT_NE(r.out.find("wrote " + output), std::string::npos) << r.out;
		// Counts are compared with the input file's counts, which use the same "<node " and "<edge
		// " tags.
		EXPECT_EQ(count(output, "<node "), count(c.input, "<node "));
		EXPECT_EQ(count(output, "<edge "), count(c.input, "<edge "));
		// On the bent chain, node 2's y must leave 1 (the test above gives about 0.4519). On the
		// straight chain, each x must stay exactly n - 1. For node 2 this is (1 + k(0 + 2)) / (1 +
		// 2k) = 1.
		if (c.changes)
			EXPECT_NE(nodeValue(output, "n2", "y"), 1.0);
		else
			for (int n = 1; n <= 4; ++n)
				EXPECT_EQ(nodeValue(output, "n" + std::to_string(n), "x"), n - 1.0) << n;
	}
}

TEST_F(RunCommandTest, SeveralResultsGoToNumberedFiles)
{
	// Partition hands out one graph per connected component.
	std::string twoParts = bentChain;
	// A replace of zero characters is an insertion. Placing two nodes and one edge before the
	// closing graph tag adds a second component.
	twoParts.replace(twoParts.find("    </graph>"), 0,
		"        <node id=\"9\"><data key=\"x\">9</data><data key=\"y\">9</data><data key=\"z\">9</data></node>\n"
		"        <node id=\"10\"><data key=\"x\">9</data><data key=\"y\">9</data><data key=\"z\">8</data></node>\n"
		"        <edge source=\"9\" target=\"10\"/>\n");
	std::ofstream(m_dir / "two.graphml") << twoParts;
	// With two results, the output name is numbered before its extension, and the plain name is
	// not written.
	const Result r = run({"run", "PartitionGraphs", "two.graphml", "-o", "part.graphml"});
	ASSERT_EQ(r.code, 0) << r.err;
	EXPECT_FALSE(fs::exists(m_dir / "part.graphml"));
	ASSERT_TRUE(fs::exists(m_dir / "part-1.graphml"));
	ASSERT_TRUE(fs::exists(m_dir / "part-2.graphml"));
	// The components have 5 and 2 nodes, giving 7 in total. The test does not assume which file
	// holds which component.
	EXPECT_EQ(count("part-1.graphml", "<node ") + count("part-2.graphml", "<node "), 7);
}

TEST_F(RunCommandTest, AnAlgorithmThatHandsOutNothingWritesNothing)
{
	// Partition drops every component smaller than the filter: no graph is left to write, and the
	// run says why instead of reporting success.
	struct Case
	{
		const char* setting;
		const char* reason;
	};
	// The chain has one component of 5 nodes. A size of 1000 drops it because it is too small, and
	// -1 drops it because it is negative. Each case expects its own explanation.
	const Case cases[] = {
		{"minComponentSize=1000", "The partition kept no piece of the graph: minComponentSize (1000) asks for pieces of at least that many nodes, and the largest of its 1 piece has 5 nodes. "
								  "Set minComponentSize to 5 or less to keep it (0 keeps every piece)."},
		{"minComponentSize=-1", "The partition kept no piece of the graph: a negative minComponentSize (-1) drops every piece. Set minComponentSize to 0 to keep every piece, or to the fewest "
								"nodes a piece must have."},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.setting);
		// The existing output file is rewritten before each case. Its unchanged content afterwards
		// shows that the run wrote nothing.
		std::ofstream(m_dir / "kept.graphml") << "keep";
		const Result r = run({"run", "PartitionGraphs", c.setting, "chain.graphml", "-o", "kept.graphml"});
		// A run that produces no result exits with 1, the same code as a failed algorithm.
		EXPECT_EQ(r.code, 1);
		EXPECT_EQ(r.out.find("success"), std::string::npos) << r.out;
		EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
		EXPECT_NE(r.err.find("tervanix run: Graph.PartitionGraphs handed out no result; nothing written"), std::string::npos) << r.err;
		EXPECT_EQ(readFile(m_dir / "kept.graphml"), "keep");
	}
}

TEST_F(RunCommandTest, FailedAlgorithmWritesNothingAndExitsNonZero)
{
	// The output file exists beforehand, so the check below shows that a failed run leaves it
	// untouched.
	std::ofstream(m_dir / "kept.graphml") << "keep";
	// An infinite strength is parsed as a number and reaches the algorithm. The algorithm rejects
	// it with status 2, while the process exits with 1.
	const Result r = run({"run", "GraphSmoothing", "smoothingStrength=inf", "chain.graphml", "-o", "kept.graphml"});
	EXPECT_EQ(r.code, 1);
	EXPECT_NE(r.out.find("status 2 (invalid input)"), std::string::npos) << r.out;
	EXPECT_NE(r.err.find("error: "), std::string::npos) << "the algorithm's message is reported: " << r.err;
	EXPECT_NE(r.err.find("nothing written"), std::string::npos) << r.err;
	EXPECT_EQ(readFile(m_dir / "kept.graphml"), "keep");
}

TEST_F(RunCommandTest, CommandLineErrorsAreReportedClearly)
{
	struct Case
	{
		const char* name;
		std::vector<std::string> args;
		int code;
		const char* message;
	};
	// Problems with the command line itself exit with 2. A missing input file or output folder
	// exits with 1.
	const std::vector<Case> cases = {
		{"no output", {"run", "GraphSmoothing", "chain.graphml"}, 2, "no output file given"},
		{"no id", {"run", "-o", "x.graphml"}, 2, "no algorithm id given"},
		{"unknown id", {"run", "NoSuchAlgorithm", "chain.graphml", "-o", "x.graphml"}, 2, "unknown algorithm 'NoSuchAlgorithm'"},
		{"unknown key", {"run", "GraphSmoothing", "strength=2", "chain.graphml", "-o", "x.graphml"}, 2, "has no parameter 'strength'"},
		{"bad number", {"run", "GraphSmoothing", "smoothingStrength=much", "chain.graphml", "-o", "x.graphml"}, 2, "smoothingStrength=much is not a valid value"},
		{"bad label", {"run", "GraphSmoothing", "mode=Gentle", "chain.graphml", "-o", "x.graphml"}, 2, "mode=Gentle is none of the values offered here"},
		// Curve shortening is not offered without a label image.
		{"mode not offered", {"run", "GraphSmoothing", "mode=2", "chain.graphml", "-o", "x.graphml"}, 2, "mode=2 is none of the values"},
		{"unwritable format", {"run", "GraphSmoothing", "chain.graphml", "-o", "x.png"}, 2, "cannot write 'x.png'"},
		{"parameter given twice", {"run", "GraphSmoothing", "smoothingStrength=2", "smoothingStrength=3", "chain.graphml", "-o", "x.graphml"}, 2,
			"smoothingStrength is given twice ('2' and '3'); it takes one value"},
		{"missing input", {"run", "GraphSmoothing", "absent.graphml", "-o", "x.graphml"}, 1, "input 'absent.graphml' is not a readable file"},
		{"missing output folder", {"run", "GraphSmoothing", "chain.graphml", "-o", "absent/x.graphml"}, 1, "the output folder 'absent' does not exist"},
		{"inputs not accepted", {"run", "GraphSmoothing", "chain.graphml", "chain.graphml", "-o", "x.graphml"}, 2, "does not accept the inputs"},
		{"reader is no algorithm to run", {"run", "GraphMLIo", "chain.graphml", "-o", "x.graphml"}, 2, "is a reader or writer"},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		const Result r = run(c.args);
		EXPECT_EQ(r.code, c.code) << r.err;
		EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
		// None of the rejected command lines may create an output, whatever format was asked for.
		EXPECT_FALSE(fs::exists(m_dir / "x.graphml"));
		EXPECT_FALSE(fs::exists(m_dir / "x.png"));
	}
}

TEST_F(RunCommandTest, MalformedInputFileFailsWithoutOutput)
{
	// The node element is never closed, so the file is not well-formed XML.
	std::ofstream(m_dir / "broken.graphml") << "<graphml><graph><node id=\"1\"></graph>";
	const Result r = run({"run", "GraphSmoothing", "broken.graphml", "-o", "x.graphml"});
	// A file that cannot be read exits with 1, like the other file problems.
	EXPECT_EQ(r.code, 1);
	EXPECT_NE(r.err.find("cannot read 'broken.graphml'"), std::string::npos) << r.err;
	EXPECT_FALSE(fs::exists(m_dir / "x.graphml"));
}

TEST_F(RunCommandTest, FileNamesWithEqualsSignsAreInputs)
{
	fs::copy_file(m_dir / "chain.graphml", m_dir / "a=b.graphml");
	// The name contains '=' but still counts as an input, as shown by the successful exit.
	Result r = run({"run", "PruneTerminalPaths", "a=b.graphml", "-o", "one.graphml"});
	EXPECT_EQ(r.code, 0) << r.err;
	// After "--" every argument is an input.
	r = run({"run", "PruneTerminalPaths", "-o", "two.graphml", "--", "a=b.graphml"});
	// The output option comes before "--", and the input follows it.
	EXPECT_EQ(r.code, 0) << r.err;
	EXPECT_TRUE(fs::exists(m_dir / "two.graphml"));
}

TEST_F(RunCommandTest, ReindexesFromTheThickestEnd)
{
	// Every terminal edge has diameter 1: the lowest terminal id, 3, becomes the root.
	const Result r = run({"run", "Graph.GraphReindexing", "mode=LargestDiameter", "chain.graphml", "-o", "out.graphml"});
	// The mode label is given without the space that the help listing shows ("Largest Diameter").
	// New node 1 sits at old node 3's x of 2, and new node 2 is old node 2 at y 1. Every edge
	// survives.
	ASSERT_EQ(r.code, 0) << r.err;
	EXPECT_EQ(nodeValue("out.graphml", "n1", "x"), 2.0);
	EXPECT_EQ(nodeValue("out.graphml", "n2", "y"), 1.0);
	EXPECT_EQ(count("out.graphml", "<edge "), 4);
}

TEST_F(RunCommandTest, ColoursAMeshAndWritesPointClouds)
{
	// Two rings of radius 0.4 around nodes 5 (-3, 0, 0) and 1 (0, 0, 0), joined by a tube.
	std::ostringstream ply;
	// The header declares 12 vertices and 12 triangular faces, with float positions and lists of
	// int indices.
	ply << "ply\nformat ascii 1.0\nelement vertex 12\nproperty float x\nproperty float y\nproperty float z\n"
		<< "element face 12\nproperty list uchar int vertex_indices\nend_header\n";
	// Vertices 0 to 5 form the ring at x = -3 and vertices 6 to 11 the ring at x = 0, each at
	// 60-degree steps.
	for (double x : {-3.0, 0.0})
		for (int s = 0; s < 6; ++s)
			ply << x << " " << 0.4 * std::cos(s * M_PI / 3) << " " << 0.4 * std::sin(s * M_PI / 3) << "\n";
	// Each of the six quads between the rings is split into two triangles, with the index wrapping
	// modulo 6. For s = 5 this gives "3 5 0 11" and "3 0 6 11".
	for (int s = 0; s < 6; ++s)
		ply << "3 " << s << " " << (s + 1) % 6 << " " << s + 6 << "\n3 " << (s + 1) % 6 << " " << (s + 1) % 6 + 6 << " " << s + 6 << "\n";
	std::ofstream(m_dir / "tube.ply") << ply.str();

	Result r = run({"run", "Graph.TransferGraphFeatureToMeshAlgorithm", "chain.graphml", "tube.ply", "-o", "coloured.ply"});
	ASSERT_EQ(r.code, 0) << r.err;
	EXPECT_NE(r.out.find("wrote coloured.ply"), std::string::npos) << r.out;
	const std::string written = readFile(m_dir / "coloured.ply");
	// rfind from position 0 can only match at the start, so this checks that the output begins
	// with the binary header.
	EXPECT_EQ(written.rfind("ply\nformat binary_little_endian 1.0\n", 0), 0u);
	EXPECT_NE(written.find("property uchar red"), std::string::npos);
	// Binary vertices of 3 + 3 floats and 4 colour bytes follow the header: every vertex red.
	const std::size_t body = written.find("end_header\n") + 11;
	// Each vertex takes 28 bytes: 6 floats of 4 bytes plus 4 colour bytes. Each face takes 13
	// bytes: a count byte plus 3 ints. The body is 336 + 156 = 492 bytes.
	ASSERT_EQ(written.size(), body + 12 * 28 + 12 * 13);
	// The colour bytes start at offset 24 of each vertex. The explicit length of 4 keeps the zero
	// bytes in the expected string.
	for (int v = 0; v < 12; ++v)
		EXPECT_EQ(written.substr(body + v * 28 + 24, 4), std::string("\xff\x00\x00\xff", 4)) << v;

	// The same tube with its faces wound the other way round (as scikit-image's marching cubes
	// winds them): written, and the inward normals are named.
	std::string inward = ply.str();
	// Each triangle is rewritten with two of its vertices swapped: a b c becomes a c b, and b d c
	// becomes b c d. This reverses its winding.
	for (int s = 0; s < 6; ++s)
	{
		const std::string a = std::to_string(s), b = std::to_string((s + 1) % 6), c = std::to_string(s + 6), d = std::to_string((s + 1) % 6 + 6);
		// Each face line comes from the same formulas as the file written above, so find locates
		// it before it is replaced.
		for (const auto& [from, to] : {std::pair{"3 " + a + " " + b + " " + c + "\n", "3 " + a + " " + c + " " + b + "\n"}, std::pair{"3 " + b + " " + d + " " + c + "\n", "3 " + b + " " + c + " " + d + "\n"}})
			inward.replace(inward.find(from), from.size(), to);
	}
	std::ofstream(m_dir / "inward.ply") << inward;
	r = run({"run", "Graph.TransferGraphFeatureToMeshAlgorithm", "chain.graphml", "inward.ply", "-o", "inward-coloured.ply"});
	ASSERT_EQ(r.code, 0) << r.err;
	EXPECT_TRUE(fs::exists(m_dir / "inward-coloured.ply"));
	// Reversed winding still produces a file, but stderr counts the vertices left without a node
	// and names the likely cause.
	EXPECT_NE(r.err.find("warning: 11 of 12 mesh vertices found no graph node behind the surface"), std::string::npos) << r.err;
	EXPECT_NE(r.err.find("The mesh's normals may point inward"), std::string::npos) << r.err;

	// Any mesh failure fails the run.
	r = run({"run", "Graph.TransferGraphFeatureToMeshAlgorithm", "edgeFeatureName=length", "chain.graphml", "tube.ply", "-o", "other.ply"});
	// Besides the exit code, the check below shows that no partial mesh is written.
	EXPECT_EQ(r.code, 1);
	EXPECT_FALSE(fs::exists(m_dir / "other.ply"));

	// The five nodes of the chain become five points.
	r = run({"run", "GraphToPointCloud", "chain.graphml", "-o", "cloud.ply"});
	ASSERT_EQ(r.code, 0) << r.err;
	const std::string cloud = readFile(m_dir / "cloud.ply");
	EXPECT_NE(cloud.find("element vertex 5\n"), std::string::npos);
	// The file is the header followed by 5 records of 24 bytes, with no face data.
	EXPECT_EQ(cloud.size(), cloud.find("end_header\n") + 11 + 5 * 24);

	// A node at NaN would give a cloud that cannot be read back: refused, nothing written.
	std::string nanChain = bentChain;
	// The 22 characters are exactly <data key="x">2</data>. Its first occurrence is node 3's x,
	// the node that the message below names.
	nanChain.replace(nanChain.find("<data key=\"x\">2</data>"), 22, "<data key=\"x\">NaN</data>");
	std::ofstream(m_dir / "nan.graphml") << nanChain;
	r = run({"run", "GraphToPointCloud", "nan.graphml", "-o", "nan.ply"});
	EXPECT_EQ(r.code, 1);
	EXPECT_NE(r.err.find("Extracting a point cloud needs finite node positions, but in graph \"Graph\" (input 1 of 1) node 3 lies at (nan, 0, 0); no point cloud is made."), std::string::npos) << r.err;
	EXPECT_FALSE(fs::exists(m_dir / "nan.ply"));

	// The STL vertex has a non-numeric coordinate and the facet is never closed. The run must
	// fail, and its message must name the file.
	std::ofstream(m_dir / "broken.stl") << "solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 nonsense\n";
	r = run({"run", "Graph.TransferGraphFeatureToMeshAlgorithm", "chain.graphml", "broken.stl", "-o", "never.ply"});
	EXPECT_EQ(r.code, 1);
	EXPECT_NE(r.err.find("broken.stl"), std::string::npos) << r.err;
}
