// GraphTervanixFilePluginTest.cpp - the native graph record: exact layout, full round trips, and
// hostile or damaged records refused without harm.
#include "io/GraphTervanixFilePlugin.h"

#include "GraphStorageFixtures.h"
#include "sdk/core/Log.h"
#include "sdk/lib/TervanixFile.h"
#include "support/GraphInvariants.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>

using namespace Tervanix;
using namespace Tervanix::StorageTest;

namespace
{
	// Serialises g with a fresh plug-in into an in-memory string. save takes a non-const pointer,
	// hence the cast, and a failed save is only a non-fatal expectation, so the caller still gets
	// whatever bytes were written.
	std::string record(const Graph& g)
	{
		GraphTervanixFilePlugin plugin;
		std::ostringstream out;
		EXPECT_TRUE(plugin.save(const_cast<Graph*>(&g), out, nullptr));
		return out.str();
	}

	/// Loads a record into a fresh instance; the graph is returned also when loading failed.
	std::unique_ptr<Graph> load(const std::string& bytes, bool* ok)
	{
		GraphTervanixFilePlugin plugin;
		// The target graph comes from the plug-in's own loadInstance for the record type rather
		// than a hand-built Graph; the static_cast relies on that call returning a Graph, which
		// InstancesAndTypes checks.
		std::unique_ptr<Graph> g(static_cast<Graph*>(plugin.loadInstance(GraphTervanixFilePlugin::recordType, 0).release()));
		std::istringstream in(bytes);
		*ok = plugin.load(GraphTervanixFilePlugin::recordType, g.get(), in, nullptr);
		return g;
	}

	// Every double is compared through its bit pattern, so -0 and +0 count as different and a NaN
	// feature equals a NaN with the same bits, neither of which EXPECT_EQ on doubles would give.
	void expectSameGraph(const Graph& a, const Graph& b)
	{
		EXPECT_EQ(a.type(), b.type());
		EXPECT_EQ(a.dimension(), b.dimension());
		EXPECT_EQ(a.maxNodeId(), b.maxNodeId());
		EXPECT_EQ(a.matrixToWorld(), b.matrixToWorld());
		EXPECT_EQ(a.nodeFeatureDescriptors(), b.nodeFeatureDescriptors());
		EXPECT_EQ(a.edgeFeatureDescriptors(), b.edgeFeatureDescriptors());
		ASSERT_EQ(a.numNodes(), b.numNodes());
		ASSERT_EQ(a.numEdges(), b.numEdges());
		// The two node maps are walked side by side, which needs both to list ids in the same
		// order; the count assertion above keeps ib from running past the end of b.
		for (auto ia = a.nodes().begin(), ib = b.nodes().begin(); ia != a.nodes().end(); ++ia, ++ib)
		{
			EXPECT_EQ(ia->first, ib->first);
			for (int c = 0; c < 3; ++c)
				EXPECT_EQ(bits(ia->second.data.position[c]), bits(ib->second.data.position[c]));
			ASSERT_EQ(ia->second.data.features.size(), ib->second.data.features.size());
			for (std::size_t i = 0; i < ia->second.data.features.size(); ++i)
				EXPECT_EQ(bits(ia->second.data.features[i]), bits(ib->second.data.features[i]));
			EXPECT_EQ(ia->second.data.properties, ib->second.data.properties);
			EXPECT_EQ(ia->second.adjacency.size(), ib->second.adjacency.size());
			for (const auto& [n, e] : ia->second.adjacency)
			{
				const auto& other = b.edge(ia->first, n);
				ASSERT_EQ(e.has_value(), other.has_value());
				if (e)
				{
					EXPECT_EQ(e->properties, other->properties);
					for (std::size_t i = 0; i < e->features.size(); ++i)
						EXPECT_EQ(bits(e->features[i]), bits(other->features[i]));
				}
			}
		}
	}
}

// A new graph already carries one edge feature, diameter, so the smallest record is 209 bytes: 15
// header bytes, 16 matrix doubles up to offset 143, the type and dimension bytes, feature counts
// from offset 153, the 8-byte name and 8 more bytes ending at 181, then "NODES:" and "EDGES:" each
// with an 8-byte count (195 + 14 = 209).
TEST(GraphTervanixFilePlugin, LayoutOfANewGraphIsExact)
{
	Graph g(Graph::Type::Directed, Graph::Dimension::TwoD);
	const std::string bytes = record(g);
	ASSERT_EQ(bytes.size(), 209u);
	EXPECT_EQ(bytes.substr(0, 15), "GRAPH:METADATA:");
	double m00 = 0;
	std::memcpy(&m00, bytes.data() + 15, 8);
	EXPECT_EQ(m00, 1.0);
	EXPECT_EQ(bytes[143], 1); // directed
	EXPECT_EQ(bytes[144], 1); // 2-D
	EXPECT_EQ(bytes.substr(153, 12), std::string("\0\0\0\0\x01\0\0\0\x08\0\0\0", 12)); // NF 0, EF 1, name length 8
	EXPECT_EQ(bytes.substr(165, 8), "diameter");
	EXPECT_EQ(bytes.substr(181, 6), "NODES:");
	EXPECT_EQ(bytes.substr(195, 6), "EDGES:");

	// Dropping the descriptor removes its 4-byte name length, its 8 name bytes and the 8 bytes
	// after them, 20 in all, giving 189.
	g.clearFeatureDescriptors();
	EXPECT_EQ(record(g).size(), 189u);
}

// An undirected edge added as 7-3 is written once, smaller id first, as 3 and 7 right after the
// u64 count; in a directed graph both 3->7 and 7->3 are kept, and the one starting at 3 comes
// first.
TEST(GraphTervanixFilePlugin, EdgesAreStoredOnceInIdOrder)
{
	Graph u(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	u.addOrReplaceNode(3, {});
	u.addOrReplaceNode(7, {});
	u.addEdge(7, 3, Graph::EdgeInfo{{1.0}, {}});
	std::string bytes = record(u);
	const std::size_t edges = bytes.find("EDGES:") + 6;
	std::uint64_t count = 0, a = 0, b = 0;
	std::memcpy(&count, bytes.data() + edges, 8);
	std::memcpy(&a, bytes.data() + edges + 8, 8);
	std::memcpy(&b, bytes.data() + edges + 16, 8);
	EXPECT_EQ(count, 1u);
	EXPECT_EQ(a, 3u);
	EXPECT_EQ(b, 7u);

	Graph d(Graph::Type::Directed, Graph::Dimension::ThreeD);
	d.addOrReplaceNode(3, {});
	d.addOrReplaceNode(7, {});
	d.addEdge(7, 3, Graph::EdgeInfo{{1.0}, {}});
	d.addEdge(3, 7, Graph::EdgeInfo{{2.0}, {}});
	bytes = record(d);
	const std::size_t dEdges = bytes.find("EDGES:") + 6;
	std::memcpy(&count, bytes.data() + dEdges, 8);
	std::memcpy(&a, bytes.data() + dEdges + 8, 8);
	EXPECT_EQ(count, 2u);
	EXPECT_EQ(a, 3u);
}

TEST(GraphTervanixFilePlugin, EverythingRoundTrips)
{
	for (auto type : {Graph::Type::Directed, Graph::Type::Undirected})
		for (auto dimension : {Graph::Dimension::TwoD, Graph::Dimension::ThreeD})
		{
			SCOPED_TRACE(int(type) * 2 + int(dimension));
			Graph g = awkwardGraph(type, dimension);
			Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
			m(0, 3) = 10;
			m(1, 1) = 2;
			m(3, 0) = 0.5; // the bottom row travels too, though nothing uses it
			g.setMatrixToWorld(m);
			g.editNode(7, [](Graph::NodeInfo& n) {
				n.properties.setParam("color", Eigen::Vector4d(1, 0, 0, 1));
				n.properties.setParam("note", std::string("multi\nline \"text\""));
			});
			g.editEdge(3, 7, [](Graph::EdgeInfo& e) { e.properties.setParam("flag", true); });
			g.editNode(8, [](Graph::NodeInfo& n) { n.features[0] = std::numeric_limits<double>::quiet_NaN(); });
			g.removeNode(20); // maxNodeId stays above every stored id
			g.addNodeFeatureDescriptors({{"radius", 5.0}}); // duplicate names are kept as they are

			bool ok = false;
			auto back = load(record(g), &ok);
			ASSERT_TRUE(ok);
			expectSameGraph(g, *back);
			EXPECT_TRUE(keepsGraphInvariants(*back));
			// Node 20 was removed, so the highest stored id is 8, yet the next id must be 21;
			// maxNodeId therefore travels in the record and is not recomputed from the stored
			// nodes.
			EXPECT_EQ(back->addNode({}), 21u);
		}
}

// A fixed seed keeps the random edge set the same on every run; 12000 draws among 3000 nodes can
// repeat pairs, so only more than 9000 edges is required.
TEST(GraphTervanixFilePlugin, ManyEdgesRoundTripAcrossBatches)
{
	// More edges than one insertion batch holds, in both directions, with self loops and features.
	for (auto type : {Graph::Type::Directed, Graph::Type::Undirected})
	{
		Graph g(type, Graph::Dimension::ThreeD);
		g.addEdgeFeatureDescriptors({{"diameter", 1.0}});
		for (int i = 0; i < 3000; ++i)
			g.addNode(Graph::NodeInfo(Eigen::Vector3d(i, 0, 0), {}));
		std::mt19937 random(7);
		std::uniform_int_distribution<unsigned long> node(1, 3000);
		for (int i = 0; i < 12000; ++i)
			g.addEdge(node(random), node(random), Graph::EdgeInfo{{double(i)}, {}});
		ASSERT_GT(g.numEdges(), 9000);
		bool ok = false;
		auto back = load(record(g), &ok);
		ASSERT_TRUE(ok);
		expectSameGraph(g, *back);
		EXPECT_TRUE(keepsGraphInvariants(*back));
	}
}

// The plug-in is handed over to TervanixFile's registry, so a raw pointer is kept to remove it
// again; two graphs saved into one file must come back in order, the first with its name.
TEST(GraphTervanixFilePlugin, NativeFileCarriesGraphs)
{
	auto plugin = std::make_unique<GraphTervanixFilePlugin>();
	const auto* registered = plugin.get();
	TervanixFile::addPlugin(std::move(plugin));
	TempDir dir;
	Graph a = awkwardGraph(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	a.setName("vessels");
	Graph b = exampleGraph();
	ASSERT_TRUE(TervanixFile(dir.file("g.tvx")).save(DataList{&a, &b}));
	OwningDataList loaded;
	ASSERT_TRUE(TervanixFile(dir.file("g.tvx")).load(loaded));
	ASSERT_EQ(loaded.size(), 2u);
	EXPECT_EQ(loaded.get(0)->name(), "vessels");
	expectSameGraph(a, *dynamic_cast<Graph*>(loaded.get(0)));
	expectSameGraph(b, *dynamic_cast<Graph*>(loaded.get(1)));
	TervanixFile::removePlugin(registered);
}

// Only type number 158323 yields a graph, and a fresh one is undirected; saveType answers 0 for
// non-graph data and for null, and save refuses such data without writing a byte.
TEST(GraphTervanixFilePlugin, InstancesAndTypes)
{
	GraphTervanixFilePlugin plugin;
	EXPECT_EQ(plugin.loadInstance(158322, 0), nullptr);
	auto g = plugin.loadInstance(158323, 0);
	ASSERT_TRUE(dynamic_cast<Graph*>(g.get()));
	EXPECT_EQ(static_cast<Graph&>(*g).type(), Graph::Type::Undirected);
	EXPECT_EQ(plugin.saveType(g.get()), 158323u);
	Data notAGraph;
	EXPECT_EQ(plugin.saveType(&notAGraph), 0u);
	EXPECT_EQ(plugin.saveType(nullptr), 0u);
	std::ostringstream out;
	EXPECT_FALSE(plugin.save(&notAGraph, out, nullptr));
	EXPECT_TRUE(out.str().empty());
}

// Cuts the record at every length from 0 to one byte short of complete; each prefix must fail, log
// exactly one error and still leave a graph that keeps its invariants. The node property puts an
// attribute block among the cut points.
TEST(GraphTervanixFilePlugin, EveryTruncationIsRefusedSafely)
{
	Graph g = awkwardGraph(Graph::Type::Directed, Graph::Dimension::ThreeD);
	g.editNode(3, [](Graph::NodeInfo& n) { n.properties.setParam("k", 1); });
	const std::string bytes = record(g);
	for (std::size_t size = 0; size < bytes.size(); ++size)
	{
		Log::Capture capture;
		bool ok = true;
		auto back = load(bytes.substr(0, size), &ok);
		EXPECT_FALSE(ok) << size;
		EXPECT_TRUE(keepsGraphInvariants(*back)) << size;
		int errors = 0;
		for (const auto& m : capture.messages())
			errors += m.level == Log::Error;
		EXPECT_EQ(errors, 1) << size;
	}
}

// Each case overwrites bytes of a valid two-node record in place, keeping its length, and expects
// the load to fail with its own message exactly once.
TEST(GraphTervanixFilePlugin, HostileRecordsGiveTheirMessage)
{
	Graph g(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	g.addNode({});
	g.addNode({});
	g.addEdge(1, 2, Graph::EdgeInfo{{0.5}, {}});
	g.editNode(1, [](Graph::NodeInfo& n) { n.properties.setParam("k", 1); });
	const std::string good = record(g);
	const std::size_t nodes = good.find("NODES:");
	const std::size_t edges = good.find("EDGES:");
	auto patched = [&](std::size_t at, const std::string& with) {
		std::string r = good;
		r.replace(at, with.size(), with);
		return r;
	};
	auto u64 = [](std::uint64_t v) { return std::string(reinterpret_cast<const char*>(&v), 8); };
	auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
	// The first node's attribute length sits after "NODES:", the 8-byte node count and 32 further
	// bytes of that node.
	const std::size_t propsLength = nodes + 6 + 8 + 32;

	struct Case
	{
		const char* name;
		std::string bytes;
		const char* message;
	};
	// Counts larger than the remaining bytes could hold are refused; 1<<61 multiplied by 8 wraps
	// to 0 in 64 bits and must still be refused. Offsets 153 and 161 are the node feature count
	// and the name length, as in the layout test, and edge endpoints start 8 bytes after the edge
	// count.
	const Case cases[] = {
		{"header", patched(0, "GRAPH;"), "Invalid header"},
		{"metadata", patched(6, "METADATA;"), "Invalid metadata header"},
		{"nodes marker", patched(nodes, "NODES;"), "Invalid nodes header"},
		{"edges marker", patched(edges, "EDGES;"), "Invalid edges header"},
		{"node count", patched(nodes + 6, u64(~0ull)), "more than its remaining"},
		{"edge count", patched(edges + 6, u64(1ull << 61)), "more than its remaining"},
		{"feature count", patched(153, u32(0xffffffffu)), "more than its remaining"},
		{"name length", patched(161, u32(0xfffffff0u)), "Graph record ends early"},
		{"attribute length", patched(propsLength, u32(0xffffff00u)), "Graph record ends early"},
		{"attribute text", patched(propsLength + 4, "xvx"), "Failed to deserialize node attributes"},
		{"edge to a missing node", patched(edges + 6 + 8 + 8, u64(99)), "Edge 1-99 names node 99, which the record does not contain"},
		{"edge from a missing node", patched(edges + 6 + 8, u64(0)), "Edge 0-2 names node 0, which the record does not contain"},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		Log::Capture capture;
		bool ok = true;
		auto back = load(c.bytes, &ok);
		EXPECT_FALSE(ok);
		EXPECT_EQ(capture.count(c.message), 1);
		EXPECT_TRUE(keepsGraphInvariants(*back));
		// In the header case the fresh instance must already have lost its diameter feature, so
		// the graph is reset before the first byte is checked; in every other case the condition
		// is false anyway.
		EXPECT_FALSE(back->getEdgeFeatureIdx("diameter") && std::string(c.name) == "header"); // already cleared
	}
}

TEST(GraphTervanixFilePlugin, AStreamThatRefusesDataIsAFailure)
{
	Graph g = awkwardGraph(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	std::ostringstream out;
	// With badbit set before saving, every write fails; save must report false and log its write
	// error once.
	out.setstate(std::ios::badbit);
	GraphTervanixFilePlugin plugin;
	Log::Capture capture;
	EXPECT_FALSE(plugin.save(&g, out, nullptr));
	EXPECT_EQ(capture.count("Failed to write graph record"), 1);
}
