// GraphMLForeignFilesTest.cpp - GraphML as other tools write it (the files of
// tests/fuzz/corpus/graphml/foreign-*): what loads, where positions land, and the one warning
// per kind of thing that cannot be kept.
#include "io/GraphMLReader.h"

#include "graph/Graph.h"
#include "sdk/core/Log.h"
#include "support/GraphInvariants.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace Tervanix;

namespace
{
	// Holds the result of reading one corpus file: the graph (null when the reader refused the
	// file) and every message logged while reading.
	struct Loaded
	{
		std::unique_ptr<Graph> graph;
		std::vector<Log::Message> messages;

		// Counts messages at exactly this level whose text contains part anywhere.
		int count(int level, const std::string& part) const
		{
			int n = 0;
			for (const auto& m : messages)
				n += m.level == level && m.text.find(part) != std::string::npos;
			return n;
		}
	};

	Loaded load(const std::string& name)
	{
		// TVX_SOURCE_DIR is a compile-time macro here. Binary mode hands the reader the file's
		// bytes unchanged.
		std::ifstream in(std::string(TVX_SOURCE_DIR) + "/tests/fuzz/corpus/graphml/" + name, std::ios::binary);
		// A missing file is reported, but reading still goes ahead and the reader sees an empty
		// stream.
		EXPECT_TRUE(in.is_open()) << name;
		Log::Capture capture;
		Loaded result;
		result.graph = GraphMLReader::read(in);
		// The messages are copied out while the capture is still alive; the capture ends with this
		// function.
		result.messages = capture.messages();
		if (result.graph)
		{
			// Only accepted graphs are checked here; a null graph is left to the caller's
			// assertion.
			EXPECT_TRUE(keepsGraphInvariants(*result.graph));
		}
		return result;
	}

	// Returns the names in descriptor order, so comparisons check the order of features as well as
	// which features exist.
	std::vector<std::string> names(const std::vector<Graph::FeatureDescriptor>& descriptors)
	{
		std::vector<std::string> out;
		for (const auto& d : descriptors)
			out.push_back(d.name);
		return out;
	}

	Eigen::Vector3d position(const Graph& g, unsigned long id)
	{
		// nodes().at throws for an unknown id, so a missing node fails the test with an exception.
		return g.nodes().at(id).data.position;
	}
}

TEST(GraphMLForeignFiles, LoadWithOneWarningPerKindOfLoss)
{
	// Each case is one foreign file and what reading it must give: counts, dimension, feature
	// names in order, every warning, and one node's position.
	struct Case
	{
		const char* file;
		int nodes, edges;
		Graph::Dimension dimension;
		std::vector<std::string> nodeFeatures, edgeFeatures;
		std::vector<std::string> warnings; ///< every warning, in order, by a part of its text
		unsigned long node;				   ///< a node whose position is checked
		Eigen::Vector3d position;
	};
	const auto D2 = Graph::Dimension::TwoD, D3 = Graph::Dimension::ThreeD;
	// Warnings match by substring and in order, so a kind logged twice (the two "highway" entries
	// of the OSMnx case) must appear twice. Only the graph-tool case expects ThreeD.
	const Case cases[] = {
		{"foreign-yed-desktop.graphml", 3, 2, D2, {}, {}, {"key \"url\" (id \"d4\") holds values that are not numbers (such as \"https://example.org/c\")", "key \"d6\" (id \"d6\") holds values that are not numbers (such as <y:ShapeNode>)", "key \"d10\"", "Graph-level data was ignored (keys \"d0\", \"d7\")."}, 3, {215, 365.5, 0}},
		{"foreign-yed-live.graphml", 2, 1, D2, {"zOrder"}, {}, {"\"NodeLabels\"", "\"NodeGeometry\"", "\"NodeStyle\"", "\"EdgeStyle\"", "keys without any value give no feature: \"Expanded\".", "Graph-level data"}, 2, {100, 0, 0}},
		{"foreign-graph-tool.graphml", 2, 1, D3, {"radius"}, {"diameter"}, {"Graph-level data was ignored (keys \"key5\")."}, 1, {3, -0.125, 0}},
		{"foreign-osmnx.graphml", 3, 2, D2, {"street_count"}, {"length"}, {"\"geometry\"", "\"oneway\"", "\"highway\"", "\"name\"", "\"osmid\"", "\"highway\"", "1 parallel edge(s) were merged", "Graph-level data"}, 1, {-122.2533612, 37.8260506, 0}},
		{"foreign-networkx-multigraph.graphml", 3, 2, D2, {}, {"weight"}, {"key \"kind\"", "2 parallel edge(s) were merged into an edge between the same nodes (the graph holds one edge per node pair); the first one's values are kept."}, 3, {1, 1, 0}},
		{"foreign-igraph-missing.graphml", 3, 2, D2, {"radius"}, {"diameter"}, {"keys without any value give no feature: \"unmeasured\".", "node key \"radius\" (id \"v_radius\") has no value on 2 of 3 nodes; they get the default 0.", "edge key \"diameter\" (id \"e_diameter\") has no value on 1 of 2 edges"}, 2, {3, 4, 0}},
		{"foreign-gephi.graphml", 2, 1, D2, {"Modularity Class", "size", "r", "g", "b"}, {"weight"}, {"key \"label\""}, 2, {-42.71004, 121.03569, 0}},
		{"foreign-primer-nested.graphml", 14, 12, D2, {}, {}, {"Nested graphs were flattened: 7 node(s) inside other nodes became nodes of the graph.", "The file gives no node positions (no node data of the keys \"x\", \"y\" or \"z\"): every node is placed at (0, 0, 0)."}, 1, {0, 0, 0}},
		{"foreign-primer-hyperedge.graphml", 5, 2, D2, {}, {"weight"}, {"key \"color\" (id \"d0\") holds values that are not numbers (such as \"yellow\")", "has no value on 1 of 2 edges", "2 hyperedge(s) were ignored.", "2 port(s) were ignored", "1 edge(s) declare a direction other than the graph's; it was ignored and they are undirected.", "The file gives no node positions"}, 1, {0, 0, 0}},
		{"foreign-prefixed-two-graphs.graphml", 4, 2, D2, {"w"}, {"w"}, {"node key \"w\" (id \"w\") has no value on 3 of 4 nodes", "edge key \"w\" (id \"w\") has no value on 1 of 2 edges", "node key \"y\" (id \"y\") has no value on 1 of 4 nodes; they get the coordinate 0.", "The file holds 2 graphs (\"left\", \"right\"); they were read into one graph", "GraphML node ids declared more than once: \"a\"; each became a node of its own, and edges attach to the first.", "Graph-level data was ignored (keys \"w\")."}, 3, {10, 20, 0}},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.file);
		const Loaded r = load(c.file);
		ASSERT_TRUE(r.graph);
		EXPECT_EQ(r.graph->numNodes(), c.nodes);
		EXPECT_EQ(r.graph->numEdges(), c.edges);
		EXPECT_EQ(r.graph->dimension(), c.dimension);
		EXPECT_EQ(names(r.graph->nodeFeatureDescriptors()), c.nodeFeatures);
		EXPECT_EQ(names(r.graph->edgeFeatureDescriptors()), c.edgeFeatures);
		EXPECT_EQ(position(*r.graph, c.node), c.position);
		// Info messages, such as the note about yEd geometry, are left out; only Warning and above
		// are compared.
		std::vector<std::string> warnings;
		for (const auto& m : r.messages)
			if (m.level >= Log::Warning)
				warnings.push_back(m.text);
		// ASSERT stops the case on a count mismatch before the loop can index past the shorter
		// list.
		ASSERT_EQ(warnings.size(), c.warnings.size());
		for (std::size_t i = 0; i < warnings.size(); ++i)
			EXPECT_NE(warnings[i].find(c.warnings[i]), std::string::npos) << warnings[i];
	}
}

TEST(GraphMLForeignFiles, ValuesLandWhereTheyBelong)
{
	{
		// OSMnx: x and y declared as strings are numbers; the parallel edge keeps the last values (directed).
		const Loaded r = load("foreign-osmnx.graphml");
		// A string-typed key whose values all parse as numbers is kept, with an Info message
		// rather than a warning.
		EXPECT_EQ(r.count(Log::Info, "node key \"x\" (id \"d4\") is declared as \"string\", but every value is a number: read as numbers."), 1);
		EXPECT_EQ(r.graph->type(), Graph::Type::Directed);
		// In the directed OSMnx graph, edge 1 to 2 holds 250.1 after the parallel edge is merged.
		EXPECT_EQ(r.graph->edge(1, 2)->features, std::vector<double>{250.1});
		EXPECT_EQ(position(*r.graph, 2), Eigen::Vector3d(-122.2520861, 37.8243831, 0));
	}
	{
		// graph-tool writes hexadecimal floats.
		const Loaded r = load("foreign-graph-tool.graphml");
		// Hexadecimal float text must parse exactly, since EXPECT_EQ on doubles needs every bit
		// right; z is 0.1 here.
		EXPECT_EQ(position(*r.graph, 2), Eigen::Vector3d(9, 1, 0.1));
		EXPECT_EQ(r.graph->edge(1, 2)->features, std::vector<double>{0.75});
		EXPECT_EQ(r.graph->nodes().at(1).data.features, std::vector<double>{1.25});
	}
	{
		// yEd: the centre of each node's box; NetworkX multigraph: the first of the parallel edges.
		const Loaded yed = load("foreign-yed-desktop.graphml");
		// Node 1 sits at the centre of its yEd box, and a single Info message covers all three
		// nodes.
		EXPECT_EQ(position(*yed.graph, 1), Eigen::Vector3d(115, 215, 0));
		EXPECT_EQ(yed.count(Log::Info, "Positions of 3 node(s) were taken from their yEd geometry"), 1);
		const Loaded nx = load("foreign-networkx-multigraph.graphml");
		// Of the parallel edges between nodes 1 and 2, the first one's value 1.5 is kept.
		EXPECT_EQ(nx.graph->edge(1, 2)->features, std::vector<double>{1.5});
	}
	{
		// Nested graphs: the enclosing node first, then its nested nodes; outer edges reach inner nodes.
		const Loaded r = load("foreign-primer-nested.graphml");
		EXPECT_TRUE(r.graph->edge(9, 1)); // n5::n2 - n0
		EXPECT_TRUE(r.graph->edge(13, 12)); // n6::n1 - n6::n0::n0: ids follow the document
	}
}

TEST(GraphMLForeignFiles, SchemaDefaultsForKeys)
{
	// A key without for serves nodes and edges, without attr.type it holds strings (read as
	// numbers when they are), and an empty data element is a missing value.
	std::istringstream in(R"(<graphml><key id="w"/><key id="x" for="node" attr.type="double"/>
		<graph edgedefault="undirected"><node id="a"><data key="x"/><data key="w">2</data></node><node id="b"><data key="x">1</data></node>
		<edge source="a" target="b"><data key="w">0x1p-1</data></edge></graph></graphml>)");
	// Key w has no for and no attr.type, so it serves both nodes and edges and its text is read as
	// numbers. Key x is a node coordinate.
	Log::Capture capture;
	auto g = GraphMLReader::read(in);
	ASSERT_TRUE(g);
	// x is a position key and gives no node feature, so only w is listed.
	EXPECT_EQ(names(g->nodeFeatureDescriptors()), std::vector<std::string>{"w"});
	EXPECT_EQ(g->nodes().at(1).data.features, std::vector<double>{2});
	// The edge value 0x1p-1 is a hexadecimal float, exactly 0.5.
	EXPECT_EQ(g->edge(1, 2)->features, std::vector<double>{0.5});
	// Node a's empty x element counts as missing, so its x coordinate is 0 and the warning counts
	// 1 of 2 nodes.
	EXPECT_EQ(position(*g, 1).x(), 0.0);
	EXPECT_EQ(capture.count("node key \"x\" (id \"x\") has no value on 1 of 2 nodes"), 1);
}
