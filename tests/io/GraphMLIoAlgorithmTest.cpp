// GraphMLIoAlgorithmTest.cpp - the GraphML algorithm as the host drives it: acceptance, load and
// save statuses, output hand-over, and what a written file gives back.
#include "io/GraphMLIoAlgorithm.h"

#include "GraphStorageFixtures.h"
#include "sdk/core/Log.h"
#include "sdk/core/Properties.h"
#include "support/GraphInvariants.h"

#include <gtest/gtest.h>

using namespace Tervanix;
using namespace Tervanix::StorageTest;

TEST(GraphMLIoAlgorithm, AcceptsNothingToLoadOrOneGraphToSave)
{
	Graph a(Graph::Type::Undirected, Graph::Dimension::ThreeD), b(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	Data image;
	struct Case
	{
		const char* name;
		DataList data;
		bool accepted;
	};
	const Case cases[] = {{"empty", {}, true}, {"one graph", {&a}, true}, {"one other", {&image}, false}, {"two graphs", {&a, &b}, false}, {"null", {nullptr}, false}};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		// With a null out-pointer, createCompatible only answers whether the data fits. With a
		// pointer it also returns a new algorithm, which the unique_ptr takes so that each case
		// frees it. An empty list (load) and a list of exactly one Graph (save) are accepted.
		// Other Data, two graphs or a null entry are refused.
		EXPECT_EQ(GraphMLIoAlgorithm::createCompatible(c.data, nullptr), c.accepted);
		Algorithm* created = nullptr;
		EXPECT_EQ(GraphMLIoAlgorithm::createCompatible(c.data, &created), c.accepted);
		std::unique_ptr<Algorithm> owned(created);
		EXPECT_EQ(owned != nullptr, c.accepted);
		// The cast succeeds only when something was created. The mode then follows the input:
		// empty data gives Load, one graph gives Save.
		if (auto* io = dynamic_cast<GraphMLIoAlgorithm*>(owned.get()))
		{
			EXPECT_EQ(io->mode(), c.data.empty() ? IoAlgorithm::Load : IoAlgorithm::Save);
		}
	}
	// A default-constructed algorithm offers one extension, written without a dot. Its
	// configuration has exportFeatures switched on and marked "rw" as a user option.
	GraphMLIoAlgorithm loader;
	EXPECT_EQ(loader.supportedFileExtensions(), std::vector<std::string>{"graphml"});
	Properties p;
	loader.configuration(&p);
	EXPECT_EQ(p.paramOr("exportFeatures", false), true);
	EXPECT_EQ(p.paramAttribute("exportFeatures", "useroption"), std::optional<std::string>("rw"));
}

TEST(GraphMLIoAlgorithm, SaveThenLoadGivesTheGraphBack)
{
	// Covers all four type and dimension pairs, each saved to a file and loaded back.
	for (auto type : {Graph::Type::Directed, Graph::Type::Undirected})
		for (auto dimension : {Graph::Dimension::TwoD, Graph::Dimension::ThreeD})
		{
			// Labels the pair, so a failure names the combination it came from.
			SCOPED_TRACE(int(type) * 2 + int(dimension));
			Graph g = awkwardGraph(type, dimension);
			// The translation (10, -5, 0.25) sits in the last column. The loaded graph must have
			// an identity matrix, so the matrix has to reach the file through the positions, which
			// are compared below in world space.
			Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
			m.block<3, 1>(0, 3) = Eigen::Vector3d(10, -5, 0.25);
			g.setMatrixToWorld(m);
			TempDir dir;
			GraphMLIoAlgorithm saver(g);
			saver.setLocation(dir.file("g.graphml"));
			saver.compute();
			ASSERT_EQ(saver.status(), Algorithm::Success);
			// A save produces no output to hand over.
			EXPECT_TRUE(saver.takeOutput().empty());

			GraphMLIoAlgorithm loader;
			loader.setLocation(dir.file("g.graphml"));
			loader.compute();
			ASSERT_EQ(loader.status(), Algorithm::Success);
			OwningDataList out = loader.takeOutput();
			auto back = out.extractFirst<Graph>();
			ASSERT_TRUE(back);
			// A second takeOutput gives nothing: the loaded graph is handed over once.
			EXPECT_TRUE(loader.takeOutput().empty());
			EXPECT_TRUE(keepsGraphInvariants(*back));

			EXPECT_EQ(back->type(), type);
			EXPECT_EQ(back->dimension(), dimension);
			EXPECT_EQ(back->matrixToWorld(), Eigen::Matrix4d::Identity());
			EXPECT_EQ(back->nodeFeatureDescriptors().size(), g.nodeFeatureDescriptors().size());
			for (std::size_t i = 0; i < g.edgeFeatureDescriptors().size(); ++i)
				EXPECT_EQ(back->edgeFeatureDescriptors()[i].name, g.edgeFeatureDescriptors()[i].name);
			// Ids close their gaps in ascending order; positions come back in world space.
			std::map<unsigned long, unsigned long> newId;
			// New ids are counted from 1 in the order g.nodes() yields the old ones. For example,
			// old ids 3, 7 and 9 become 1, 2 and 3. newId keeps the mapping so that edges can be
			// found below.
			unsigned long next = 1;
			for (const auto& [id, node] : g.nodes())
			{
				newId[id] = next;
				const auto& loaded = back->nodes().at(next++).data;
				Eigen::Vector3d w = world(g, node.data.position);
				// A 2-D graph writes no z, so z comes back 0 whatever world() gave.
				if (dimension == Graph::Dimension::TwoD)
					w.z() = 0;
				// Going through bits() makes the check depend on the exact stored value, so the
				// text form must reproduce every coordinate and feature exactly.
				for (int c = 0; c < 3; ++c)
					EXPECT_EQ(bits(loaded.position[c]), bits(w[c]));
				for (std::size_t i = 0; i < node.data.features.size(); ++i)
					EXPECT_EQ(bits(loaded.features[i]), bits(node.data.features[i]));
			}
			EXPECT_EQ(back->numEdges(), g.numEdges());
			// Every original edge must exist between its renumbered ends and carry the same
			// features.
			g.forEachEdge([&](const Graph::EdgeInfo& e, unsigned long a, unsigned long b) {
				const auto& loaded = back->edge(newId[a], newId[b]);
				ASSERT_TRUE(loaded);
				for (std::size_t i = 0; i < e.features.size(); ++i)
					EXPECT_EQ(bits(loaded->features[i]), bits(e.features[i]));
			});
		}
}

TEST(GraphMLIoAlgorithm, EmptyGraphsComeBackEmpty)
{
	for (auto dimension : {Graph::Dimension::TwoD, Graph::Dimension::ThreeD})
	{
		Graph g(Graph::Type::Undirected, dimension);
		TempDir dir;
		GraphMLIoAlgorithm saver(g);
		// Calls saveToGraphML and loadFromGraphML directly, without compute(), on a graph with no
		// nodes.
		ASSERT_TRUE(saver.saveToGraphML(g, dir.file("e.graphml"), nullptr));
		Log::Capture capture;
		auto back = saver.loadFromGraphML(Filesystem::Path(dir.file("e.graphml")));
		ASSERT_TRUE(back);
		EXPECT_EQ(back->numNodes(), 0);
		EXPECT_EQ(back->dimension(), dimension);
		// The import summary is logged exactly once and names the dimension, so an empty file
		// still keeps 2D apart from 3D.
		EXPECT_EQ(capture.count(dimension == Graph::Dimension::TwoD ? "Imported 2D graph with 0 nodes, 0 edges" : "Imported 3D graph with 0 nodes, 0 edges"), 1);
	}
}

TEST(GraphMLIoAlgorithm, FailuresGiveStatusOne)
{
	// Three ways to fail, all ending in Error: a file that does not exist, a document that does
	// not parse, and a target folder that does not exist.
	TempDir dir;
	GraphMLIoAlgorithm loader;
	loader.setLocation(dir.file("missing.graphml"));
	loader.compute();
	EXPECT_EQ(loader.status(), Algorithm::Error);
	// A failed load hands over nothing.
	EXPECT_TRUE(loader.takeOutput().empty());

	// "<graphml>" is never closed, so the parse fails and its message is logged once.
	writeFile(dir.file("bad.graphml"), "<graphml>");
	loader.setLocation(dir.file("bad.graphml"));
	Log::Capture capture;
	loader.compute();
	EXPECT_EQ(loader.status(), Algorithm::Error);
	EXPECT_EQ(capture.count("Could not parse GraphML input: "), 1);

	Graph g = exampleGraph();
	GraphMLIoAlgorithm saver(g);
	// The folders are not created, so the save fails.
	saver.setLocation(dir.file("missing/folder/g.graphml"));
	saver.compute();
	EXPECT_EQ(saver.status(), Algorithm::Error);
}
