// GraphMLReaderTest.cpp - what the GraphML reader requires, accepts and ignores, files of other
// writers, numbers in any locale, and hostile documents.
#include "io/GraphMLIoAlgorithm.h"
#include "io/GraphMLReader.h"

#include "GraphStorageFixtures.h"
#include "sdk/core/Log.h"
#include "support/GraphInvariants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <clocale>
#include <locale>
#include <sstream>

using namespace Tervanix;
using namespace Tervanix::StorageTest;

namespace
{
	// Parses text from an in-memory stream and returns null when the reader refuses it. Any graph
	// that comes back is checked against the graph invariants, so every test here also checks
	// them.
	std::unique_ptr<Graph> read(const std::string& text)
	{
		std::istringstream in(text);
		auto g = GraphMLReader::read(in);
		if (g)
		{
			EXPECT_TRUE(keepsGraphInvariants(*g));
		}
		return g;
	}

	std::string doc(const std::string& keys, const std::string& graphs)
	{
		return "<?xml version=\"1.0\"?>\n<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\n" + keys + graphs + "</graphml>\n";
	}

	const std::string xyKeys = "<key id=\"x\" for=\"node\"/><key id=\"y\" for=\"node\"/>";
	// typedKeys adds attr.type="double" to x and y. The cases expecting "is not a number" use it.
	const std::string typedKeys = "<key id=\"x\" for=\"node\" attr.type=\"double\"/><key id=\"y\" for=\"node\" attr.type=\"double\"/>";

	std::string node(const std::string& id, const std::string& data = "")
	{
		return "<node id=\"" + id + "\">" + data + "</node>";
	}

	std::string data(const std::string& key, const std::string& value)
	{
		return "<data key=\"" + key + "\">" + value + "</data>";
	}

	// Counts only Error-level messages; each unreadable document must log exactly one.
	int errorCount(const Log::Capture& capture)
	{
		int n = 0;
		for (const auto& m : capture.messages())
			n += m.level == Log::Error;
		return n;
	}
}

TEST(GraphMLReader, DocumentsThatCannotBeReadGiveTheirMessage)
{
	struct Case
	{
		const char* name;
		std::string text;
		const char* message;
	};
	// 100000 unclosed <a> elements, far past the 256-level limit that the "too deep" case names.
	const std::string deep = [] {
		std::string s;
		for (int i = 0; i < 100000; ++i)
			s += "<a>";
		return s;
	}();
	// Parser errors read "Could not parse GraphML input" with line and column; errors found
	// afterwards read "Error during parsing of file". A node declared in a later graph element
	// cannot satisfy an earlier edge. A tab in a node id is shown as \x09 in the message. In the
	// last two cases the malformed token at column 12 is reported before the depth limit is
	// reached.
	const Case cases[] = {
		{"empty", "", "Parsed GraphML tree is empty"},
		{"white space", " \n\t ", "Parsed GraphML tree is empty"},
		{"unclosed element", "<graphml><graph>", "Could not parse GraphML input: line 1, column 17: no element found"},
		{"closing tag that does not match", "<graphml><graph>\n</graphm></graphml>", "Could not parse GraphML input: line 2, column 3: mismatched tag: expected </graph> (opened on line 1)"},
		{"second root element", "<graphml/><graphml/>", "Could not parse GraphML input: line 1, column 11: junk after document element"},
		{"duplicate attribute", "<graphml><graph id=\"a\" id=\"b\"/></graphml>", "Could not parse GraphML input: line 1, column 24: duplicate attribute"},
		{"< in an attribute value", "<graphml><graph id=\"a<b\"/></graphml>", "Could not parse GraphML input: line 1, column 22: not well-formed (invalid token)"},
		{"entity declaration", "<!DOCTYPE g [<!ENTITY a \"&b;&b;\">]><graphml/>", "Could not parse GraphML input: line 1: entity declarations are not accepted (found \"a\")"},
		{"root not graphml", "<graph/>", "Error during parsing of file: line 1: the document element is <graph>, expected <graphml>"},
		{"node key without id", doc("<key for=\"node\"/>", "<graph/>"), "Error during parsing of file: line 3: <key for=\"node\"> has no attribute \"id\""},
		{"node without id", doc(xyKeys, "<graph><node/></graph>"), "Error during parsing of file: line 3: <node> has no attribute \"id\""},
		{"edge without target", doc(xyKeys, "<graph>" + node("a") + "<edge source=\"a\"/></graph>"), "<edge> has no attribute \"target\""},
		{"undefined node", doc(xyKeys, "<graph>" + node("a") + "<edge source=\"a\" target=\"b\"/></graph>"), "Error during parsing of file: Edge refers to undefined node: b (the edge from \"a\" to \"b\" on line 3)"},
		{"undefined node, printed safely", doc(xyKeys, "<graph>" + node("a") + "<edge source=\"a\" target=\"b&#9;\xff\"/></graph>"), "Could not parse GraphML input: line 3"},
		{"undefined node with a tab", doc(xyKeys, "<graph>" + node("a") + "<edge source=\"a\" target=\"b&#9;\xc3\xa9\"/></graph>"), "Edge refers to undefined node: b\\x09\xc3\xa9 (the edge"},
		{"edge before its node", doc(xyKeys, "<graph>" + node("a") + "<edge source=\"a\" target=\"b\"/></graph><graph>" + node("b") + "</graph>"), "undefined node: b"},
		{"word as number", doc(typedKeys, "<graph>" + node("a", data("x", "abc")) + "</graph>"), "Error during parsing of file: line 3: the value \"abc\" of key \"x\" (node \"a\") is not a number"},
		{"number with junk", doc(typedKeys, "<graph>" + node("a", data("y", "1.5 m")) + "</graph>"), "is not a number"},
		{"decimal comma", doc(typedKeys, "<graph>" + node("a", data("y", "1,5")) + "</graph>"), "is not a number"},
		{"too deep", "<graphml>" + deep, "Could not parse GraphML input: line 1: elements nested deeper than 256 levels"},
		{"declaration hides depth", "<graphml><!X [>" + deep, "Could not parse GraphML input: line 1, column 12: not well-formed"},
		{"quote in an element name", "<graphml><a\"b>" + deep, "Could not parse GraphML input: line 1, column 12: not well-formed"},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		Log::Capture capture;
		// Each case gives no graph, its expected message exactly once and one error in all.
		EXPECT_EQ(read(c.text), nullptr);
		EXPECT_EQ(capture.count(c.message), 1);
		EXPECT_EQ(errorCount(capture), 1);
		// Any message without the expected text fails the case, so nothing else may be logged
		// beside the error.
		for (const auto& m : capture.messages())
			if (m.text.find(c.message) == std::string::npos)
				ADD_FAILURE() << m.text;
	}
}

TEST(GraphMLReader, NestingUpToTheLimitIsParsed)
{
	std::string text = "<graphml><graph>" + node("n");
	// graphml and graph take two levels, so maxDepth - 2 nested <a> elements reach exactly
	// maxDepth, one short of failing. A '>' inside a quoted attribute value must not end the tag.
	for (int i = 0; i < GraphMLReader::maxDepth - 2; ++i)
		text += "<a x='>'>";
	for (int i = 0; i < GraphMLReader::maxDepth - 2; ++i)
		text += "</a>";
	// Tags inside a comment or a CDATA section add no depth.
	text += "<!-- <b><b><b> --><![CDATA[<c><c>]]></graph></graphml>";
	auto g = read(text);
	ASSERT_TRUE(g);
	EXPECT_EQ(g->numNodes(), 1);
}

TEST(GraphMLReader, KeysDimensionAndType)
{
	{
		// Position keys give no feature; an edge key "x" is an edge feature.
		auto g = read(doc(xyKeys + "<key id=\"z\" for=\"node\"/><key id=\"x\" for=\"edge\"/><key id=\"w\" for=\"graph\"/>", "<graph/>"));
		ASSERT_TRUE(g);
		EXPECT_TRUE(g->nodeFeatureDescriptors().empty());
		ASSERT_EQ(g->edgeFeatureDescriptors().size(), 1u);
		EXPECT_EQ(g->edgeFeatureDescriptors()[0].name, "x");
		// With a node key "z" declared, the graph is 3-D even though no node carries a z value.
		EXPECT_EQ(g->dimension(), Graph::Dimension::ThreeD);
	}
	struct Case
	{
		const char* name;
		std::string text;
		Graph::Dimension dimension;
		Graph::Type type;
	};
	// A z value on the first node makes the graph 3-D; one only on a later node does not.
	// edgedefault matches "Undirected" regardless of case. A graph without edgedefault counts as
	// directed. In both orders tried here (this table and NodesEdgesAndData), a directed graph
	// element makes the whole graph Directed.
	const Case cases[] = {
		{"z key for the graph", doc("<key id=\"z\" for=\"graph\"/>", "<graph edgedefault=\"undirected\">" + node("a") + "</graph>"), Graph::Dimension::ThreeD, Graph::Type::Undirected},
		{"z on the first node", doc(xyKeys, "<graph>" + node("a", data("z", "1")) + node("b") + "</graph>"), Graph::Dimension::ThreeD, Graph::Type::Directed},
		{"z on a later node", doc(xyKeys, "<graph edgedefault=\"undirected\">" + node("a") + node("b", data("z", "1")) + "</graph>"), Graph::Dimension::TwoD, Graph::Type::Undirected},
		{"other edgedefault", doc(xyKeys, "<graph edgedefault=\"Undirected\">" + node("a") + "</graph>"), Graph::Dimension::TwoD, Graph::Type::Undirected},
		{"directed then undirected", doc(xyKeys, "<graph>" + node("a") + "</graph><graph edgedefault=\"undirected\"/>"), Graph::Dimension::TwoD, Graph::Type::Directed},
		{"empty 2-D graph", doc(xyKeys, "<graph id=\"G\" edgedefault=\"undirected\"/>"), Graph::Dimension::TwoD, Graph::Type::Undirected},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		auto g = read(c.text);
		ASSERT_TRUE(g);
		EXPECT_EQ(g->dimension(), c.dimension);
		EXPECT_EQ(g->type(), c.type);
	}
	// Node b of "z on a later node" is node 2. The graph stays 2-D, so its z of 1 in the file
	// reads back as 0.
	auto later = read(cases[2].text);
	EXPECT_EQ(later->nodes().at(2).data.position.z(), 0.0);
}

TEST(GraphMLReader, NodesEdgesAndData)
{
	const std::string text = doc(xyKeys + "<key id=\"r\" for=\"node\"/><key id=\"w\" for=\"edge\"/>",
		"<graph edgedefault=\"undirected\">" + node("a", data("x", " 1.5 ") + data("r", "2") + data("unknown", "junk") + "<data>junk</data>" + data("r", "3") + data("w", "junk")) +
			node("b") + node("a", data("x", "9")) + "<edge source=\"b\" target=\"a\">" + data("w", "0.5") + data("r", "junk") + "</edge><edge source=\"a\" target=\"b\"/></graph>" +
			"<graph edgedefault=\"directed\">" + node("c") + "<edge source=\"c\" target=\"a\"/></graph>");
	// Node a carries x with blanks, r twice, an undeclared key, a data element with no key, and
	// the edge key w holding junk. The edge carries the node key r holding junk. None of these
	// refuses the document. Nodes are numbered a=1, b=2, the second a=3, c=4.
	Log::Capture capture;
	auto g = read(text);
	ASSERT_TRUE(g);
	EXPECT_EQ(g->numNodes(), 4);						 // the second "a" is added, too
	EXPECT_EQ(g->nodes().at(1).data.position.x(), 1.5); // blanks around a number are fine
	EXPECT_EQ(g->nodes().at(1).data.features, std::vector<double>{3.0}); // the later value counts
	EXPECT_EQ(g->nodes().at(2).data.position, Eigen::Vector3d::Zero());
	EXPECT_EQ(g->nodes().at(2).data.features, std::vector<double>{0.0});
	ASSERT_TRUE(g->edge(1, 2));
	EXPECT_EQ(g->edge(1, 2)->features, std::vector<double>{0.5}); // edges name the first "a"; the repeat keeps the first
	EXPECT_EQ(g->type(), Graph::Type::Directed);
	// c is node 4, and its edge names the first "a", node 1.
	EXPECT_TRUE(g->edge(4, 1));
	EXPECT_EQ(g->numEdges(), 3); // the undirected edge counts as two directed ones after the switch
	EXPECT_TRUE(capture.contains(Log::Info, "Imported 2D graph with 4 nodes, 3 edges, 1 edge feature(s) and 1 node feature(s)."));
}

TEST(GraphMLReader, SpecialNumbersInAnyCaseAndAnyLocale)
{
	// NaN and infinity in any letter case and with an optional sign, the subnormal 1e-320, a
	// 17-digit form of 0.1, and a value wrapped in newlines and tabs. Each must parse bit for bit
	// both as a position and as an edge feature.
	const std::pair<const char*, double> cases[] = {
		{"nan", NAN}, {"NaN", NAN}, {"NAN", NAN}, {"inf", INFINITY}, {"INF", INFINITY}, {"-INF", -INFINITY}, {"Infinity", INFINITY}, {"-infinity", -INFINITY}, {"+inf", INFINITY},
		{"+2.5", 2.5}, {"-0", -0.0}, {"1e-320", 1e-320}, {"0.10000000000000001", 0.1}, {"1E300", 1e300}, {"\n\t7\r\n", 7.0},
	};
	// Switches the global locale to one with a decimal comma: a German one if installed, else a
	// numpunct facet on the classic locale. Parsing must still take the dot in "+2.5".
	std::locale old;
	try
	{
		std::locale::global(std::locale("de_DE.UTF-8"));
	}
	catch (const std::runtime_error&)
	{
		struct Comma : std::numpunct<char>
		{
			char do_decimal_point() const override { return ','; }
		};
		std::locale::global(std::locale(std::locale::classic(), new Comma));
	}
	for (const auto& [text, value] : cases)
	{
		SCOPED_TRACE(text);
		auto g = read(doc(xyKeys + "<key id=\"f\" for=\"edge\"/>", "<graph>" + node("a", data("x", text)) + "<edge source=\"a\" target=\"a\">" + data("f", text) + "</edge></graph>"));
		ASSERT_TRUE(g);
		const double x = g->nodes().at(1).data.position.x();
		const double f = g->edge(1, 1)->features[0];
		// NaN never equals itself, so only isnan is checked for those cases.
		if (std::isnan(value))
			EXPECT_TRUE(std::isnan(x) && std::isnan(f));
		else
		{
			EXPECT_EQ(bits(x), bits(value));
			EXPECT_EQ(bits(f), bits(value));
		}
	}
	// Restores the C++ global locale and sets the C library's back to "C", so later tests see the
	// classic decimal point.
	std::locale::global(old);
	std::setlocale(LC_ALL, "C");
}

TEST(GraphMLReader, FilesOfOtherWritersKeepPositionsAndNames)
{
	// Keys as NetworkX writes them (ids d0, d1, ...) and as igraph does (v_x, e_diameter), with
	// a string attribute, a boolean one, a graph attribute and a declared default.
	const std::string text = R"(<?xml version='1.0' encoding='utf-8'?>
<graphml xmlns="http://graphml.graphdrawing.org/xmlns">
  <key id="d0" for="node" attr.name="x" attr.type="double"/>
  <key id="d1" for="node" attr.name="y" attr.type="float"/>
  <key id="v_z" for="node" attr.name="z" attr.type="double"/>
  <key id="d2" for="node" attr.name="label" attr.type="string"/>
  <key id="d3" for="edge" attr.name="visited" attr.type="boolean"/>
  <key id="e_diameter" for="edge" attr.name="diameter" attr.type="double"><default>0.75</default></key>
  <key id="d5" for="node" attr.name="degree" attr.type="long"/>
  <key id="g_name" for="graph" attr.name="name" attr.type="string"/>
  <graph edgedefault="undirected">
    <data key="g_name">vessels</data>
    <node id="0"><data key="d0">1.5</data><data key="d1">-2</data><data key="v_z">3</data><data key="d2">left</data><data key="d5">4</data></node>
    <node id="1"><data key="d0">4</data><data key="d2">right</data></node>
    <edge source="0" target="1"><data key="d3">True</data></edge>
    <edge source="1" target="1"><data key="d3">false</data><data key="e_diameter">2</data></edge>
  </graph>
</graphml>)";
	// Positions are found by attr.name even though the ids are d0, d1 and v_z, and a z key makes
	// the graph 3-D. Node 1, which gives only x, reads back y and z as 0. The long key "degree"
	// becomes the only node feature. The boolean values True and false read as 1 and 0.
	Log::Capture capture;
	auto g = read(text);
	ASSERT_TRUE(g);
	EXPECT_EQ(g->dimension(), Graph::Dimension::ThreeD);
	EXPECT_EQ(g->nodes().at(1).data.position, Eigen::Vector3d(1.5, -2, 3));
	EXPECT_EQ(g->nodes().at(2).data.position, Eigen::Vector3d(4, 0, 0));
	ASSERT_EQ(g->nodeFeatureDescriptors().size(), 1u);
	EXPECT_EQ(g->nodeFeatureDescriptors()[0].name, "degree");
	EXPECT_EQ(g->nodes().at(1).data.features, std::vector<double>{4});
	ASSERT_EQ(g->edgeFeatureDescriptors().size(), 2u);
	EXPECT_EQ(g->edgeFeatureDescriptors()[0].name, "visited");
	EXPECT_EQ(g->edgeFeatureDescriptors()[1].name, "diameter");
	EXPECT_EQ(g->edge(1, 2)->features, (std::vector<double>{1.0, 0.75})); // the declared default fills a missing value
	EXPECT_EQ(g->edge(2, 2)->features, (std::vector<double>{0.0, 2.0}));
	// One warning for the node label; a graph attribute is no feature and is ignored silently.
	EXPECT_EQ(capture.count("GraphML node key \"label\" (id \"d2\") holds values that are not numbers (such as \"left\"); it is skipped."), 1);
	EXPECT_EQ(capture.count("holds values that are not numbers"), 1);
	EXPECT_EQ(capture.count("Graph-level data was ignored (keys \"g_name\")."), 1);
}

// Loading from paths that cannot be read as files.
TEST(GraphMLReader, Files)
{
	TempDir dir;
	GraphMLIoAlgorithm loader;
	{
		Log::Capture capture;
		// A missing file gives null and logs nothing at all.
		EXPECT_EQ(loader.loadFromGraphML(Filesystem::Path(dir.file("missing.graphml"))), nullptr);
		EXPECT_TRUE(capture.messages().empty());
	}
	Log::Capture capture;
	// A directory gives null with an Error naming the path.
	EXPECT_EQ(loader.loadFromGraphML(Filesystem::Path(dir.path().string())), nullptr);
	EXPECT_TRUE(capture.contains(Log::Error, "Could not open " + dir.path().string() + " for reading."));
}

TEST(GraphMLReader, NodeIdsOfEveryFormStayApart)
{
	// Numbers with and without "n", leading zeros, a number far beyond the node count and a
	// repeated number: each text is its own id, and the first node of a text keeps it.
	const char* ids[] = {"5", "n5", "05", "n05", "n", "n999999999", "n5", "7"};
	// Nodes are numbered 1 to 8 in order, so the second "n5" is node 7 and "7" is node 8. All
	// edges start at node 8.
	std::string nodes, edges;
	for (const char* id : ids)
		nodes += node(id);
	for (const char* id : ids)
		edges += "<edge source=\"7\" target=\"" + std::string(id) + "\"/>";
	Log::Capture capture;
	auto g = read(doc(xyKeys, "<graph edgedefault=\"directed\">" + nodes + edges + "</graph>"));
	ASSERT_TRUE(g);
	EXPECT_EQ(g->numNodes(), 8);
	EXPECT_EQ(g->numEdges(), 7); // the edge to "n5" is there twice: both name node 2
	// Targets map as 5→1, n5→2, 05→3, n05→4, n→5, n999999999→6, n5→2 again and 7→8.
	for (unsigned long target : {1ul, 2ul, 3ul, 4ul, 5ul, 6ul, 8ul})
		EXPECT_TRUE(g->edge(8, target)) << target;
	// Node 7, the repeated "n5", exists, but no edge can reach it.
	EXPECT_FALSE(g->edge(8, 7));
	EXPECT_EQ(capture.count("GraphML node ids declared more than once: \"n5\""), 1);
	// The repeated id is logged once, and the second edge to "n5" is merged as one parallel edge.
	EXPECT_EQ(capture.count("1 parallel edge(s) were merged"), 1);
}
