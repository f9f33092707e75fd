// GraphMLInteropTest.cpp - GraphML exchanged with other readers and writers: files written here
// are read by NetworkX, igraph (through tests/io/graphml_interop.py) and Boost Graph's
// read_graphml; files written by NetworkX and igraph are read here. Ids, positions and feature
// values compare bit for bit, edges as multisets.
#include "io/GraphMLIoAlgorithm.h"

#include "GraphStorageFixtures.h"
#include "sdk/core/Log.h"
#include "support/GraphInvariants.h"

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/graphml.hpp>
#include <boost/property_map/vector_property_map.hpp>

#include "tests/support/ProcessRunner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

using namespace Tervanix;
using namespace Tervanix::StorageTest;

namespace
{
	// A fixed interpreter path; each test here first checks that the needed Python modules import
	// with it.
	const char* const python = "/usr/bin/python3";

	std::string hexName(const std::string& text)
	{
		// Each byte becomes two lowercase hex digits, so any name, even one with spaces, becomes a
		// single token with no whitespace; "x" becomes "78".
		static const char* digits = "0123456789abcdef";
		std::string out;
		for (unsigned char c : text)
		{
			out += digits[c >> 4];
			out += digits[c & 15];
		}
		// An empty name would give no token at all, so it is written as "-".
		return out.empty() ? "-" : out;
	}

	/// What one library sees in a file: nodes in order with their numeric attributes, and edges.
	struct Dump
	{
		// directed decides in addEdge whether endpoint order matters, so it must be set before any
		// edges are added.
		bool directed = false;
		// Node ids and value names are hex names. Values are the 64-bit integers that bits() makes
		// of doubles, so they are compared as integers, not as doubles.
		std::vector<std::pair<std::string, std::map<std::string, std::uint64_t>>> nodes;
		// A multiset, so parallel edges count separately and their order is ignored.
		std::multiset<std::string> edges;

		void addEdge(std::string a, std::string b, const std::map<std::string, std::uint64_t>& values)
		{
			// An undirected edge puts the smaller id first, so a-b and b-a give the same key; a
			// "6132", b "6131" becomes "6131 6132".
			if (!directed && b < a)
				std::swap(a, b);
			std::string key = a + " " + b;
			// std::map iterates values by name, so two readers that list the same values in
			// different orders build the same key.
			for (const auto& [name, value] : values)
				key += " " + name + "=" + std::to_string(value);
			edges.insert(key);
		}
	};

	// Reads the rest of the line as name=value tokens until the stream runs out, each value as an
	// unsigned 64-bit integer.
	std::map<std::string, std::uint64_t> parseValues(std::istringstream& line)
	{
		std::map<std::string, std::uint64_t> values;
		std::string item;
		while (line >> item)
		{
			const auto eq = item.find('=');
			values[item.substr(0, eq)] = std::stoull(item.substr(eq + 1));
		}
		return values;
	}

	/// Parses the line format of graphml_interop.py into one dump per "library" (or "file") block.
	std::vector<std::pair<std::string, Dump>> parseDumps(const std::string& text, const std::string& blockWord)
	{
		// A line starting with the block word and a name starts a new dump. directed, node and
		// edge lines fill the last dump. Lines before the first block, the other block word and
		// unknown words are skipped.
		std::vector<std::pair<std::string, Dump>> dumps;
		std::istringstream in(text);
		std::string lineText;
		while (std::getline(in, lineText))
		{
			std::istringstream line(lineText);
			std::string word;
			line >> word;
			if (word == blockWord)
			{
				std::string name;
				line >> name;
				dumps.emplace_back(name, Dump{});
			}
			else if (dumps.empty() || word == "library" || word == "file")
				continue;
			else if (word == "directed")
			{
				// A missing number leaves d at 0, which makes an undirected dump.
				int d = 0;
				line >> d;
				dumps.back().second.directed = d != 0;
			}
			else if (word == "node")
			{
				std::string id;
				line >> id;
				dumps.back().second.nodes.emplace_back(id, parseValues(line));
			}
			else if (word == "edge")
			{
				std::string a, b;
				line >> a >> b;
				dumps.back().second.addEdge(a, b, parseValues(line));
			}
		}
		return dumps;
	}

	/// What a graph holds, as a reader of its GraphML file should see it (positions in world
	/// space, as the writer stores them, or as stored); `id` names node ids.
	Dump expectedDump(const Graph& g, const std::function<std::string(unsigned long)>& id, bool worldPositions = true)
	{
		// x and y are always filled, z only for 3D graphs; each feature value is keyed by the name
		// of the descriptor at its index.
		Dump d;
		d.directed = g.type() == Graph::Type::Directed;
		const bool is3D = g.dimension() == Graph::Dimension::ThreeD;
		for (const auto& [nodeId, node] : g.nodes())
		{
			std::map<std::string, std::uint64_t> values;
			// Files written here hold world positions, so expected positions go through world();
			// files written elsewhere are compared with stored positions.
			const Eigen::Vector3d w = worldPositions ? world(g, node.data.position) : node.data.position;
			values[hexName("x")] = bits(w.x());
			values[hexName("y")] = bits(w.y());
			if (is3D)
				values[hexName("z")] = bits(w.z());
			for (std::size_t i = 0; i < g.nodeFeatureDescriptors().size(); ++i)
				values[hexName(g.nodeFeatureDescriptors()[i].name)] = bits(node.data.features[i]);
			// Nodes are listed in the order g.nodes() yields them, and expectSame compares that
			// order index by index with the reader's order.
			d.nodes.emplace_back(hexName(id(nodeId)), values);
		}
		// Edges go through addEdge, so direction and multiset handling match the reader's dump.
		g.forEachEdge([&](const Graph::EdgeInfo& e, unsigned long a, unsigned long b) {
			std::map<std::string, std::uint64_t> values;
			for (std::size_t i = 0; i < g.edgeFeatureDescriptors().size(); ++i)
				values[hexName(g.edgeFeatureDescriptors()[i].name)] = bits(e.features[i]);
			d.addEdge(hexName(id(a)), hexName(id(b)), values);
		});
		return d;
	}

	void expectSame(const Dump& expected, const Dump& actual)
	{
		EXPECT_EQ(expected.directed, actual.directed);
		// The ASSERT before the loop keeps it from indexing past the shorter node list.
		ASSERT_EQ(expected.nodes.size(), actual.nodes.size());
		for (std::size_t i = 0; i < expected.nodes.size(); ++i)
		{
			EXPECT_EQ(expected.nodes[i].first, actual.nodes[i].first) << i;
			EXPECT_EQ(expected.nodes[i].second, actual.nodes[i].second) << "node " << i;
		}
		EXPECT_EQ(expected.edges, actual.edges);
	}

	std::string run(const std::string& command)
	{
		const ProcessResult r = runProcess(command);
		// A failing command is reported, but its output is still returned and parsed.
		EXPECT_EQ(r.exitCode, 0) << command << "\n" << r.output;
		return r.output;
	}

	std::string script()
	{
		const char* source = std::getenv("TVX_SOURCE_DIR");
		// The script is found under TVX_SOURCE_DIR when that is set, otherwise relative to the
		// working directory.
		return std::string(source ? source : ".") + "/tests/io/graphml_interop.py";
	}

	/// Boost Graph's reader, with a double property for every feature and coordinate name.
	template <typename Directedness>
	Dump readWithBoost(const std::string& path, const Graph& source)
	{
		using G = boost::adjacency_list<boost::vecS, boost::vecS, Directedness>;
		using Vertex = typename boost::graph_traits<G>::vertex_descriptor;
		using Edge = typename boost::graph_traits<G>::edge_descriptor;
		G g;
		// ignore_other_properties makes read_graphml skip keys that have no registered property
		// instead of failing on them.
		boost::dynamic_properties dp(boost::ignore_other_properties);
		// Coordinate names come first, then node feature names; all are read as doubles.
		std::vector<std::string> nodeNames{"x", "y"};
		if (source.dimension() == Graph::Dimension::ThreeD)
			nodeNames.push_back("z");
		for (const auto& d : source.nodeFeatureDescriptors())
			nodeNames.push_back(d.name);
		// Node values live in vector_property_maps indexed by vertex number; edge values live in
		// std::maps keyed by edge descriptor.
		std::map<std::string, boost::vector_property_map<double>> nodeMaps;
		std::map<std::string, std::map<Edge, double>> edgeValues;
		std::vector<std::unique_ptr<boost::associative_property_map<std::map<Edge, double>>>> edgeMaps;
		for (const auto& name : nodeNames)
			dp.property(name, nodeMaps[name]);
		for (const auto& d : source.edgeFeatureDescriptors())
		{
			// Each associative map refers to its feature's entry in edgeValues, which std::map
			// keeps at one address as more names are added.
			edgeMaps.push_back(std::make_unique<boost::associative_property_map<std::map<Edge, double>>>(edgeValues[d.name]));
			dp.property(d.name, *edgeMaps.back());
		}
		std::ifstream in(path);
		boost::read_graphml(in, g, dp);

		Dump d;
		// Directedness comes from the template argument, not from the file.
		d.directed = std::is_same_v<Directedness, boost::directedS>;
		// Boost numbers vertices in document order, which is ascending node id.
		std::vector<std::string> ids;
		// Vertex v is matched to the v-th node of the source graph, named "n" plus its id, the
		// same naming the tests use for expected ids.
		for (const auto& [id, node] : source.nodes())
			ids.push_back(hexName("n" + std::to_string(id)));
		for (Vertex v = 0; v < boost::num_vertices(g); ++v)
		{
			std::map<std::string, std::uint64_t> values;
			for (const auto& name : nodeNames)
				values[hexName(name)] = bits(get(nodeMaps[name], v));
			// A vertex beyond the source's node count gets "?", which is never a hex name and so
			// never matches an expected id.
			d.nodes.emplace_back(v < ids.size() ? ids[v] : "?", values);
		}
		for (auto [e, end] = boost::edges(g); e != end; ++e)
		{
			std::map<std::string, std::uint64_t> values;
			for (const auto& [name, map] : edgeValues)
				values[hexName(name)] = bits(map.at(*e));
			// Edge endpoints are vertex numbers, turned into the same hex names as the nodes.
			d.addEdge(ids.at(boost::source(*e, g)), ids.at(boost::target(*e, g)), values);
		}
		return d;
	}

	/// The awkward graphs in every combination, with a matrix that translates.
	std::vector<std::pair<std::string, Graph>> graphsToExchange()
	{
		// Builds four graphs: directed and undirected, each in 2D and in 3D.
		std::vector<std::pair<std::string, Graph>> graphs;
		for (auto type : {Graph::Type::Directed, Graph::Type::Undirected})
			for (auto dimension : {Graph::Dimension::TwoD, Graph::Dimension::ThreeD})
			{
				Graph g = awkwardGraph(type, dimension);
				Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
				// A translation of (100.5, -3, 0.125) makes world positions differ from stored
				// ones, so the comparisons can tell the two apart.
				m.block<3, 1>(0, 3) = Eigen::Vector3d(100.5, -3, 0.125);
				g.setMatrixToWorld(m);
				graphs.emplace_back(std::string(type == Graph::Type::Directed ? "directed" : "undirected") + (dimension == Graph::Dimension::ThreeD ? "3d" : "2d"), std::move(g));
			}
		return graphs;
	}

	/// igraph refuses subnormal numbers; the same graph with them replaced for igraph's check.
	Graph withoutSubnormals(Graph g)
	{
		// Subnormal values become 1e-300, a normal double, so igraph accepts the file; all other
		// values keep their bits.
		auto fix = [](double& v) {
			if (std::fpclassify(v) == FP_SUBNORMAL)
				v = 1e-300;
		};
		g.editEachNode([&](unsigned long, Graph::NodeInfo& n) {
			// All three position components are checked, including z in 2D graphs.
			for (int c = 0; c < 3; ++c)
				fix(n.position[c]);
			for (double& f : n.features)
				fix(f);
		});
		g.editEachEdge([&](Graph::EdgeInfo& e, unsigned long, unsigned long) {
			for (double& f : e.features)
				fix(f);
		});
		return g;
	}
}

TEST(GraphMLInterop, FilesWrittenHereAreReadByNetworkXIgraphAndBoost)
{
	// python3 must import both networkx and igraph; otherwise the ASSERT stops the test with a
	// hint.
	ASSERT_EQ(std::system((std::string(python) + " -c 'import networkx, igraph' 2>/dev/null").c_str()), 0) << "python3-networkx and python3-igraph are needed (scripts/setup.sh installs them)";
	for (auto& [name, g] : graphsToExchange())
	{
		SCOPED_TRACE(name);
		TempDir dir;
		GraphMLIoAlgorithm saver(g);
		// Node ids as expected in the written file: "n" followed by the graph's id.
		const auto nId = [](unsigned long id) { return "n" + std::to_string(id); };

		// The one file all.graphml is read by NetworkX and by Boost, and both readings are
		// compared with the graph as saved.
		ASSERT_TRUE(saver.saveToGraphML(g, dir.file("all.graphml"), nullptr));
		const auto nx = parseDumps(run(std::string(python) + " " + script() + " read " + dir.file("all.graphml") + " networkx"), "library");
		ASSERT_EQ(nx.size(), 1u);
		expectSame(expectedDump(g, nId), nx[0].second);

		if (g.type() == Graph::Type::Directed)
			expectSame(expectedDump(g, nId), readWithBoost<boost::directedS>(dir.file("all.graphml"), g));
		else
			expectSame(expectedDump(g, nId), readWithBoost<boost::undirectedS>(dir.file("all.graphml"), g));

		// igraph gets its own file, made from the graph without subnormals, and is compared with
		// that graph, not the original.
		const Graph normal = withoutSubnormals(g);
		ASSERT_TRUE(saver.saveToGraphML(normal, dir.file("normal.graphml"), nullptr));
		const auto ig = parseDumps(run(std::string(python) + " " + script() + " read " + dir.file("normal.graphml") + " igraph"), "library");
		ASSERT_EQ(ig.size(), 1u);
		expectSame(expectedDump(normal, nId), ig[0].second);
	}
}

TEST(GraphMLInterop, FilesWrittenByNetworkXAndIgraphAreReadHere)
{
	ASSERT_EQ(std::system((std::string(python) + " -c 'import networkx, igraph' 2>/dev/null").c_str()), 0) << "python3-networkx and python3-igraph are needed (scripts/setup.sh installs them)";
	TempDir dir;
	// The write mode makes the Python libraries write their files into dir and prints one "file"
	// block per written file.
	const auto files = parseDumps(run(std::string(python) + " " + script() + " write " + dir.path().string()), "file");
	// The script is expected to report six files.
	ASSERT_EQ(files.size(), 6u);
	for (const auto& [file, expected] : files)
	{
		SCOPED_TRACE(file);
		GraphMLIoAlgorithm loader;
		Log::Capture capture;
		auto g = loader.loadFromGraphML(Filesystem::Path(dir.file(file + ".graphml")));
		ASSERT_TRUE(g);
		EXPECT_TRUE(keepsGraphInvariants(*g));
		EXPECT_EQ(capture.count("\"label\""), 1); // the string attribute is skipped, once
		// Our ids are 1, 2, ... in document order: name them by the file's ids.
		std::vector<std::string> fileIds;
		// Dump ids are hex names; each pair of hex digits is read back to one byte of the file's
		// own id, so "6e30" becomes "n0".
		for (const auto& [hex, values] : expected.nodes)
		{
			std::string id;
			for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
				id += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
			fileIds.push_back(id);
		}
		// Our node id 1 is the first file node, so id - 1 indexes fileIds; positions are compared
		// as stored, without world().
		expectSame(expected, expectedDump(*g, [&](unsigned long id) { return fileIds.at(id - 1); }, false));
	}
}

TEST(GraphMLInterop, MultigraphsAndMissingValuesAreReadWithAWord)
{
	ASSERT_EQ(std::system((std::string(python) + " -c 'import networkx, igraph' 2>/dev/null").c_str()), 0) << "python3-networkx and python3-igraph are needed (scripts/setup.sh installs them)";
	TempDir dir;
	// The foreign mode writes nx_multi.graphml and ig_nan.graphml into dir for the blocks below.
	run(std::string(python) + " " + script() + " foreign " + dir.path().string());
	GraphMLIoAlgorithm loader;
	{
		// NetworkX multigraph: parallel edges merge into the first, a string key of numbers is read as numbers.
		Log::Capture capture;
		auto g = loader.loadFromGraphML(Filesystem::Path(dir.file("nx_multi.graphml")));
		ASSERT_TRUE(g);
		EXPECT_TRUE(keepsGraphInvariants(*g));
		EXPECT_EQ(g->numNodes(), 3);
		EXPECT_EQ(g->numEdges(), 2);
		// Of the parallel edges between nodes 1 and 2, the first one's value 1.0 is kept.
		EXPECT_EQ(g->edge(1, 2)->features, std::vector<double>{1.0});
		// Node 3's feature comes from the string-typed key px, read as the number -300.
		EXPECT_EQ(g->nodes().at(3).data.features, std::vector<double>{-300.0});
		EXPECT_EQ(capture.count("2 parallel edge(s) were merged"), 1);
		EXPECT_EQ(capture.count("node key \"px\" (id \"d2\") is declared as \"string\", but every value is a number"), 1);
	}
	{
		// igraph leaves NaN values out: they become the default, with one warning per key.
		Log::Capture capture;
		auto g = loader.loadFromGraphML(Filesystem::Path(dir.file("ig_nan.graphml")));
		ASSERT_TRUE(g);
		// igraph left node 2's x out, so it takes the default 0.
		EXPECT_EQ(g->nodes().at(2).data.position.x(), 0.0);
		EXPECT_EQ(g->edge(1, 2)->features, std::vector<double>{0.0});
		EXPECT_EQ(g->edge(2, 3)->features, std::vector<double>{2.0});
		EXPECT_EQ(capture.count("node key \"x\" (id \"v_x\") has no value on 1 of 3 nodes"), 1);
		EXPECT_EQ(capture.count("edge key \"diameter\" (id \"e_diameter\") has no value on 1 of 2 edges"), 1);
		// A key with no value anywhere gives no feature, and one message names it.
		EXPECT_EQ(capture.count("keys without any value give no feature: \"radius\""), 1);
	}
}

TEST(GraphMLInterop, AKeyForNodesAndEdgesSurvivesARoundTripThroughNetworkX)
{
	ASSERT_EQ(std::system((std::string(python) + " -c 'import networkx' 2>/dev/null").c_str()), 0) << "python3-networkx is needed (scripts/setup.sh installs it)";
	// One key for="all", as NetworkX and igraph files often have, and an edge feature that the
	// node key's new id must not take.
	std::istringstream text(R"(<graphml>
  <key id="w" for="all" attr.name="weight" attr.type="double"/>
  <key id="e" for="edge" attr.name="weight_node" attr.type="double"/>
  <graph edgedefault="undirected">
    <node id="a"><data key="w">1.5</data></node>
    <node id="b"><data key="w">-2</data></node>
    <edge source="a" target="b"><data key="w">0.25</data><data key="e">7</data></edge>
  </graph>
</graphml>)");
	// One GraphMLIoAlgorithm loads from the text, saves, and then loads the saved file again.
	GraphMLIoAlgorithm io;
	Log::Capture capture;
	const auto g = io.loadFromGraphML(text);
	ASSERT_TRUE(g);
	TempDir dir;
	// On failure, the message count hints at what was logged while loading and saving.
	ASSERT_TRUE(io.saveToGraphML(*g, dir.file("shared.graphml"), nullptr)) << capture.messages().size();
	const auto nId = [](unsigned long id) { return "n" + std::to_string(id); };
	const auto nx = parseDumps(run(std::string(python) + " " + script() + " read " + dir.file("shared.graphml") + " networkx"), "library");
	ASSERT_EQ(nx.size(), 1u);
	// NetworkX must see the shared key's node and edge values exactly as they were loaded.
	expectSame(expectedDump(*g, nId), nx[0].second);

	const auto back = io.loadFromGraphML(Filesystem::Path(dir.file("shared.graphml")));
	ASSERT_TRUE(back);
	// After the round trip, the node side has only weight, while the edge side keeps weight and
	// weight_node as two distinct features.
	ASSERT_EQ(back->nodeFeatureDescriptors().size(), 1u);
	EXPECT_EQ(back->nodeFeatureDescriptors()[0].name, "weight");
	ASSERT_EQ(back->edgeFeatureDescriptors().size(), 2u);
	EXPECT_EQ(back->nodes().at(2).data.features.at(0), -2.0);
	const auto edge = back->edge(1, 2);
	ASSERT_TRUE(edge);
	// Both edge features are looked up by name, so the check does not depend on their order.
	EXPECT_EQ(edge->features.at(static_cast<std::size_t>(*back->getEdgeFeatureIdx("weight"))), 0.25);
	EXPECT_EQ(edge->features.at(static_cast<std::size_t>(*back->getEdgeFeatureIdx("weight_node"))), 7.0);
}
