// GraphMLWriterTest.cpp - the GraphML document as written, byte for byte, and saves that must not
// corrupt data or destroy the previous file.
#include "io/GraphMLIoAlgorithm.h"
#include "io/GraphMLWriter.h"

#include "GraphStorageFixtures.h"
#include "sdk/core/Log.h"
#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <cmath>

#include <clocale>
#include <locale>

using namespace Tervanix;
using namespace Tervanix::StorageTest;

namespace
{
	// The exact document for exampleGraph(): four spaces per level, the x, y and z keys before the
	// feature keys, graph id G, node ids prefixed with "n", and 17 significant digits where
	// needed, so 0.1 is written 0.10000000000000001.
	const char* const exampleText =
		"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
		"<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\n"
		"    <key id=\"x\" for=\"node\" attr.name=\"x\" attr.type=\"double\"/>\n"
		"    <key id=\"y\" for=\"node\" attr.name=\"y\" attr.type=\"double\"/>\n"
		"    <key id=\"z\" for=\"node\" attr.name=\"z\" attr.type=\"double\"/>\n"
		"    <key id=\"diameter\" for=\"edge\" attr.name=\"diameter\" attr.type=\"double\"/>\n"
		"    <graph id=\"G\" edgedefault=\"directed\">\n"
		"        <node id=\"n1\">\n"
		"            <data key=\"x\">0</data>\n"
		"            <data key=\"y\">0</data>\n"
		"            <data key=\"z\">0</data>\n"
		"        </node>\n"
		"        <node id=\"n2\">\n"
		"            <data key=\"x\">1</data>\n"
		"            <data key=\"y\">2.5</data>\n"
		"            <data key=\"z\">0.10000000000000001</data>\n"
		"        </node>\n"
		"        <edge source=\"n1\" target=\"n2\">\n"
		"            <data key=\"diameter\">0.5</data>\n"
		"        </edge>\n"
		"    </graph>\n"
		"</graphml>\n";

	/// A global locale whose decimal separator is a comma: a real one when installed, else made.
	class CommaLocale
	{
	public:
		// Remembers the current global locale, then tries installed comma locales in order and
		// keeps the first that exists. If none exists, it uses a facet on the classic locale with
		// a comma decimal point, dot grouping and groups of three.
		CommaLocale()
			: m_old(std::locale())
		{
			struct Comma : std::numpunct<char>
			{
				char do_decimal_point() const override { return ','; }
				char do_thousands_sep() const override { return '.'; }
				std::string do_grouping() const override { return "\3"; }
			};
			for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8"})
				try
				{
					std::locale::global(std::locale(name)); // also sets the C library's locale
					return;
				}
				catch (const std::runtime_error&)
				{
				}
			std::locale::global(std::locale(std::locale::classic(), new Comma));
		}
		// Restores the C++ global locale and sets the C library's back to "C" for the tests that
		// follow.
		~CommaLocale()
		{
			std::locale::global(m_old);
			std::setlocale(LC_ALL, "C");
		}

	private:
		std::locale m_old;
	};

	// Saves through saveToGraphML into a fresh temporary directory, with exportFeatures set as
	// asked, and returns the file's bytes.
	std::string save(const Graph& g, bool features = true)
	{
		TempDir dir;
		GraphMLIoAlgorithm saver(g);
		saver.exportFeatures = features;
		EXPECT_TRUE(saver.saveToGraphML(g, dir.file("g.graphml"), nullptr));
		return readFile(dir.file("g.graphml"));
	}
}

TEST(GraphMLWriter, TheExampleIsWrittenByteForByte)
{
	EXPECT_EQ(save(exampleGraph()), exampleText);
	CommaLocale comma; // a decimal comma in the process changes nothing
	EXPECT_EQ(save(exampleGraph()), exampleText);
}

TEST(GraphMLWriter, VariantsOfTheExample)
{
	std::string noFeatures = exampleText;
	// The 76 characters are the whole diameter key line, including its newline. The edge with its
	// data element is then replaced by a self-closing edge.
	noFeatures.erase(noFeatures.find("    <key id=\"diameter\""), 76);
	const std::size_t edge = noFeatures.find("        <edge");
	noFeatures.replace(edge, noFeatures.find("    </graph>") - edge, "        <edge source=\"n1\" target=\"n2\"/>\n");
	EXPECT_EQ(save(exampleGraph(), false), noFeatures);

	// A 2-D undirected graph with ids 2 and 5, translated by 10 in x. Node 2's x of 1 is written
	// as 11 and node 5's x of 4 as 14, with no z key or z data.
	Graph flat(Graph::Type::Undirected, Graph::Dimension::TwoD);
	flat.addOrReplaceNode(2, Graph::NodeInfo(Eigen::Vector3d(1, 2, 3), {}));
	flat.addOrReplaceNode(5, Graph::NodeInfo(Eigen::Vector3d(4, 5, 6), {}));
	flat.addEdge(5, 2, Graph::EdgeInfo{{0.25}, {}});
	Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
	m(0, 3) = 10;
	flat.setMatrixToWorld(m);
	const std::string text = save(flat);
	EXPECT_EQ(text.find("<key id=\"z\""), std::string::npos);
	EXPECT_EQ(text.find("<data key=\"z\""), std::string::npos);
	EXPECT_NE(text.find("edgedefault=\"undirected\""), std::string::npos);
	EXPECT_NE(text.find("<node id=\"n2\">\n            <data key=\"x\">11</data>\n            <data key=\"y\">2</data>\n        </node>"), std::string::npos) << text;
	EXPECT_NE(text.find("<node id=\"n5\">\n            <data key=\"x\">14</data>"), std::string::npos);
	// Ids keep their numbers (n2, n5), and the edge added from 5 to 2 is written from n2 to n5.
	EXPECT_NE(text.find("<edge source=\"n2\" target=\"n5\">"), std::string::npos);

	Graph empty(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	// An empty graph closes its graph element at once, and the root follows.
	EXPECT_NE(save(empty).find("    <graph id=\"G\" edgedefault=\"undirected\"/>\n</graphml>\n"), std::string::npos);

	// Feature names that need escaping appear both as key id and as attr.name. '<' becomes &lt;, a
	// leading blank becomes &#32; ("   " gives "&#32;  "), and quote, apostrophe, ampersand, '>',
	// tab and newline each become an entity or character reference.
	Graph special(Graph::Type::Directed, Graph::Dimension::ThreeD);
	special.getOrCreateEdgeFeatureIdx("a<b", 0.0);
	special.getOrCreateNodeFeatureIdx("   ", 0.0);
	special.getOrCreateNodeFeatureIdx("q\"'&>\t\n", 0.0);
	const std::string escaped = save(special);
	EXPECT_NE(escaped.find("<key id=\"a&lt;b\" for=\"edge\" attr.name=\"a&lt;b\" attr.type=\"double\"/>"), std::string::npos);
	EXPECT_NE(escaped.find("<key id=\"&#32;  \" for=\"node\""), std::string::npos);
	EXPECT_NE(escaped.find("id=\"q&quot;&apos;&amp;&gt;&#9;&#10;\""), std::string::npos);
}

TEST(GraphMLWriter, AnInfiniteCoordinateStaysInItsOwnColumn)
{
	Graph g(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	// With no feature descriptors, only x, y and z are written. The infinite x must not push y or
	// z out of their own data elements.
	g.clearFeatureDescriptors();
	g.addNode(Graph::NodeInfo(Eigen::Vector3d(INFINITY, 2, -3), {}));
	const std::string text = GraphMLWriter::toText(g, true);
	EXPECT_NE(text.find("<data key=\"x\">inf</data>\n            <data key=\"y\">2</data>\n            <data key=\"z\">-3</data>"), std::string::npos) << text;
}

TEST(GraphMLWriter, NumbersAreWrittenAsPrintfWouldInTheClassicLocale)
{
	// Includes 0.1 to 17 digits, a two-digit exponent (e-08), NaN of either sign as "nan", signed
	// infinities, the smallest subnormal, and 1e300 rounding up in its last digit. All run under a
	// comma locale.
	const std::pair<double, const char*> cases[] = {
		{1.0, "1"}, {2.5, "2.5"}, {0.1, "0.10000000000000001"}, {1e-7, "9.9999999999999995e-08"}, {1e20, "1e+20"}, {-0.0, "-0"},
		{std::numeric_limits<double>::quiet_NaN(), "nan"}, {-std::numeric_limits<double>::quiet_NaN(), "nan"}, {std::numeric_limits<double>::infinity(), "inf"},
		{-std::numeric_limits<double>::infinity(), "-inf"}, {1234567.0, "1234567"}, {4.9406564584124654e-324, "4.9406564584124654e-324"}, {1e300, "1.0000000000000001e+300"},
	};
	CommaLocale comma;
	for (const auto& [value, text] : cases)
	{
		std::string out;
		GraphMLWriter::appendNumber(out, value);
		EXPECT_EQ(out, text);
	}
}

TEST(GraphMLWriter, GraphsWhoseKeysWouldCollideAreRefused)
{
	struct Case
	{
		const char* name;
		Graph::Dimension dimension;
		std::vector<std::string> nodeFeatures, edgeFeatures;
		const char* message;
	};
	// A feature named like a position key is refused, and so is "z" in a 2-D graph, for nodes and
	// for edges alike. Repeated feature names, a control character and invalid UTF-8 are refused
	// too.
	const Case cases[] = {
		{"node x", Graph::Dimension::ThreeD, {"x"}, {}, "node feature \"x\" would be read back as the node position"},
		{"node y", Graph::Dimension::ThreeD, {"y"}, {}, "node feature \"y\""},
		{"node z in 2-D", Graph::Dimension::TwoD, {"z"}, {}, "node feature \"z\""},
		{"edge z in 2-D", Graph::Dimension::TwoD, {}, {"z"}, "edge feature \"z\" has the name of a position key"},
		{"two node features", Graph::Dimension::ThreeD, {"r", "r"}, {}, "two node features are named \"r\""},
		{"two edge features", Graph::Dimension::ThreeD, {}, {"length", "length"}, "two edge features are named \"length\""},
		{"control character", Graph::Dimension::ThreeD, {std::string("a\x01", 2)}, {}, "not valid XML text"},
		{"broken UTF-8", Graph::Dimension::ThreeD, {}, {"\xc3("}, "not valid XML text"},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		Graph g(Graph::Type::Undirected, c.dimension);
		g.addNode({});
		for (const auto& n : c.nodeFeatures)
			g.addNodeFeatureDescriptors({{n, 0.0}});
		for (const auto& n : c.edgeFeatures)
			g.addEdgeFeatureDescriptors({{n, 0.0}});
		TempDir dir;
		// The file that was there must survive unchanged, and the directory must hold that one
		// entry only, so no temporary file is left behind.
		writeFile(dir.file("g.graphml"), "previous");
		GraphMLIoAlgorithm saver(g);
		saver.setLocation(dir.file("g.graphml"));
		Log::Capture capture;
		saver.compute();
		EXPECT_EQ(saver.status(), Algorithm::Error);
		EXPECT_EQ(capture.count(c.message), 1);
		EXPECT_EQ(readFile(dir.file("g.graphml")), "previous");
		EXPECT_EQ(dir.entries(), 1u);

		// Without features nothing can collide.
		saver.exportFeatures = false;
		saver.compute();
		EXPECT_EQ(saver.status(), Algorithm::Success);
	}
}

TEST(GraphMLWriter, AFailedSaveLeavesThePreviousFile)
{
	// 5000 nodes give a document well past the 8192-byte limit set below, so the write fails part
	// way.
	Graph big(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	for (int i = 0; i < 5000; ++i)
		big.addNode(Graph::NodeInfo(Eigen::Vector3d(i, i, i), {}));
	TempDir dir;
	const std::string previous = save(exampleGraph());
	writeFile(dir.file("g.graphml"), previous);
	GraphMLIoAlgorithm saver(big);
	{
		FileSizeLimit limit(8192);
		Log::Capture capture;
		EXPECT_FALSE(saver.saveToGraphML(big, dir.file("g.graphml"), nullptr));
		EXPECT_EQ(capture.count("Failed to write GraphML: "), 1);
	}
	// After the failed write, the previous file is unchanged and no temporary file remains.
	EXPECT_EQ(readFile(dir.file("g.graphml")), previous);
	EXPECT_EQ(dir.entries(), 1u);

	Log::Capture capture;
	const std::string missing = dir.file("no/such/folder/g.graphml");
	// A missing folder logs two errors: that the file cannot be opened, and that the temporary
	// file cannot be created, together with the system's reason.
	EXPECT_FALSE(saver.saveToGraphML(big, missing, nullptr));
	EXPECT_TRUE(capture.contains(Log::Error, "Failed to open '" + missing + "'."));
	// The temporary file could not be made: named, with the system's reason.
	EXPECT_EQ(capture.count("Failed to write GraphML: cannot create " + dir.file("no/such/folder/")), 1);
	EXPECT_EQ(capture.count(": No such file or directory"), 1);

	// A loop of links opens nothing: its reason alone, no "Failed to open" before it.
	std::filesystem::create_symlink("loop-b.graphml", dir.file("loop-a.graphml"));
	std::filesystem::create_symlink("loop-a.graphml", dir.file("loop-b.graphml"));
	Log::Capture loopCapture;
	EXPECT_FALSE(saver.saveToGraphML(big, dir.file("loop-a.graphml"), nullptr));
	EXPECT_EQ(loopCapture.count("Failed to open"), 0);
	// The loop is reported once, with the system's reason for giving up on the link.
	EXPECT_TRUE(loopCapture.contains(Log::Error, "Failed to write GraphML: cannot follow the link " + dir.file("loop-a.graphml") + ": Too many levels of symbolic links"));
}
