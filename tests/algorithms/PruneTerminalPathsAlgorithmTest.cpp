// PruneTerminalPathsAlgorithmTest.cpp - removal of short terminal paths: thresholds at the edge,
// isolated chains, cycles, directed markers, distance images in world space, copies and statuses.
#include "algorithms/PruneTerminalPathsAlgorithm.h"

#include "sdk/core/Log.h"
#include "sdk/core/Properties.h"
#include "sdk/lib/SharedImageSet.h"
#include "support/GraphInvariants.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <limits>

#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

using namespace Tervanix;

namespace
{
	using Mode = PruneTerminalPathsAlgorithm::Mode;

	// Holds its graph through a unique_ptr so tests can pass the graph by reference to the
	// algorithm; addNode gives consecutive ids from 1, which the expected id sets assume.
	struct Builder
	{
		std::unique_ptr<Graph> graph;

		explicit Builder(Graph::Type type = Graph::Type::Undirected)
			: graph(std::make_unique<Graph>(type, Graph::Dimension::ThreeD))
		{
		}
		unsigned long node(const Eigen::Vector3d& p) { return graph->addNode(Graph::NodeInfo(p, {})); }
		// The one-element feature list fills the first edge feature slot, the one editEdge later
		// changes through features[0].
		void edge(unsigned long a, unsigned long b, double diameter = 0.0) { graph->addEdge(a, b, Graph::EdgeInfo{{diameter}, {}}); }
		/// A chain of `edges` steps of `step` from the existing node `from`; returns its nodes.
		std::vector<unsigned long> spur(unsigned long from, const Eigen::Vector3d& step, int edges)
		{
			std::vector<unsigned long> ids;
			unsigned long previous = from;
			// Starting from the existing node's position makes the steps accumulate from it.
			Eigen::Vector3d p = graph->nodes().at(from).data.position;
			for (int i = 0; i < edges; ++i)
			{
				p += step;
				const unsigned long id = node(p);
				edge(previous, id);
				ids.push_back(id);
				previous = id;
			}
			return ids;
		}
	};

	// A std::set makes the comparison independent of the order in which forEachNode visits the
	// nodes.
	std::set<unsigned long> nodeIds(const Graph& graph)
	{
		std::set<unsigned long> ids;
		graph.forEachNode([&](unsigned long id, const Graph::NodeInfo&) { ids.insert(id); });
		return ids;
	}

	/// Junction 1 at the origin with spurs of length 0.5 (one edge), 1.0 (two edges of 0.5) and
	/// 2.0 (four edges of 0.5), along x, y and z.
	struct Star
	{
		Builder b;
		unsigned long junction;
		std::vector<unsigned long> shortSpur, exactSpur, longSpur;
		// Ids: junction 1, short spur 2, exact spur 3 and 4, long spur 5 to 8; eight nodes and
		// seven edges in all.
		Star()
		{
			junction = b.node({0, 0, 0});
			shortSpur = b.spur(junction, {0.5, 0, 0}, 1);
			exactSpur = b.spur(junction, {0, 0.5, 0}, 2);
			longSpur = b.spur(junction, {0, 0, 0.5}, 4);
		}
	};

	// Wraps one image, placed by the given matrix to world, in a set; the default identity leaves
	// image and world coordinates equal.
	std::shared_ptr<SharedImageSet> imageSet(std::shared_ptr<MemImage> mem, const Eigen::Matrix4d& matrix = Eigen::Matrix4d::Identity())
	{
		auto image = std::make_shared<SharedImage>(std::move(mem));
		image->setMatrixToWorld(matrix);
		return std::make_shared<SharedImageSet>(image);
	}
}

TEST(PruneTerminalPathsAlgorithmTest, GlobalThresholdRemovesOnlyPathsStrictlyShorter)
{
	Star star;
	// Threshold 1.0: only the 0.5 spur is strictly shorter; the spur of exactly 1.0 (two steps of
	// 0.5) stays.
	PruneTerminalPathsAlgorithm::removeShortTerminalPaths(*star.b.graph, 1.0);
	std::set<unsigned long> expected = {1, 2, 3, 4, 5, 6, 7, 8};
	expected.erase(star.shortSpur[0]);
	EXPECT_EQ(nodeIds(*star.b.graph), expected);
	// The junction loses one of its three spurs, leaving two entries.
	EXPECT_EQ(star.b.graph->entryCount(star.junction), 2u);
	EXPECT_TRUE(keepsGraphInvariants(*star.b.graph));

	// A higher threshold takes the spur of 1.0 as well, but never the junction.
	Star again;
	PruneTerminalPathsAlgorithm::removeShortTerminalPaths(*again.b.graph, 1.5);
	// The junction and the long spur left behind form a chain of length 2.0, above 1.5, so it
	// stays whole.
	EXPECT_EQ(nodeIds(*again.b.graph), (std::set<unsigned long>{again.junction, again.longSpur[0], again.longSpur[1], again.longSpur[2], again.longSpur[3]}));
}

TEST(PruneTerminalPathsAlgorithmTest, IsolatedChainsVanishCyclesStay)
{
	struct Case
	{
		const char* name;
		int edges;
		double threshold;
		int nodesLeft;
	};
	// Unit steps: one edge of length 1 under 2.0 vanishes with both ends; four edges of length 4
	// vanish under 5.0, stay under 3.0, and stay at 4.0 because only strictly shorter paths go.
	for (const Case c : {Case{"isolated edge", 1, 2.0, 0}, Case{"short chain", 4, 5.0, 0}, Case{"long chain", 4, 3.0, 5}, Case{"at threshold", 4, 4.0, 5}})
	{
		SCOPED_TRACE(c.name);
		Builder b;
		b.spur(b.node({0, 0, 0}), {1, 0, 0}, c.edges);
		PruneTerminalPathsAlgorithm::removeShortTerminalPaths(*b.graph, c.threshold);
		EXPECT_EQ(b.graph->numNodes(), c.nodesLeft);
	}

	Builder ring;
	const auto ids = ring.spur(ring.node({0, 0, 0}), {1, 0, 0}, 3);
	// Closing the chain back to node 1 makes a ring of four nodes without any terminal node, so
	// even a threshold of 100 removes nothing.
	ring.edge(ids.back(), 1);
	PruneTerminalPathsAlgorithm::removeShortTerminalPaths(*ring.graph, 100.0);
	EXPECT_EQ(ring.graph->numNodes(), 4);
	EXPECT_EQ(ring.graph->numEdges(), 4);
}

TEST(PruneTerminalPathsAlgorithmTest, DirectedTerminalWithOnlyAnIncomingEdgeStays)
{
	// 2 -> 1 only: node 1's single entry is a marker, so its walk has no candidate.
	Builder b(Graph::Type::Directed);
	b.node({0, 0, 0});
	b.node({0.1, 0, 0});
	b.node({0.2, 0, 0});
	b.node({0.3, 0, 0});
	b.edge(2, 1);
	b.edge(2, 3);
	b.edge(2, 4);
	// Nodes 3 and 4 are likewise only targets of edges from 2, so even with threshold 10 every
	// node stays.
	PruneTerminalPathsAlgorithm::removeShortTerminalPaths(*b.graph, 10.0);
	EXPECT_EQ(nodeIds(*b.graph), (std::set<unsigned long>{1, 2, 3, 4}));
}

TEST(PruneTerminalPathsAlgorithmTest, DistanceRuleSamplesTheImageAtEdgeMidpointsInWorldSpace)
{
	// Distance 3 where world x >= 0, 0.5 where world x < 0 (the image spans world x -10..10).
	auto distance = std::make_shared<TypedImage<float>>(Vector3i64(20, 20, 3), 1);
	for (int z = 0; z < 3; ++z)
		for (int y = 0; y < 20; ++y)
			for (int x = 0; x < 20; ++x)
				distance->at(x, y, z) = x >= 10 ? 3.0f : 0.5f;
	auto set = imageSet(distance);

	// In graph coordinates everything lies at x < 0; the graph's matrix moves the right half of it
	// to world x > 0. Spurs of length 2 leave the junction to either side.
	Builder b;
	// Junction at graph x = -20; the matrix below shifts x by 20, putting it at world x 0, the
	// right spur over world x 0.5..2 where the distance is 3 and the left spur over -0.5..-2 where
	// it is 0.5.
	const unsigned long junction = b.node({-20, 0, 0});
	const auto right = b.spur(junction, {0.5, 0, 0}, 4);
	const auto left = b.spur(junction, {-0.5, 0, 0}, 4);
	b.spur(junction, {0, 0.5, 0}, 2);
	Eigen::Matrix4d toWorld = Eigen::Matrix4d::Identity();
	toWorld(0, 3) = 20.0;
	b.graph->setMatrixToWorld(toWorld);

	// Sensitivity 1: the right spur's length 2 falls under 1 x 3 and it goes, while the left
	// spur's 2 exceeds 1 x 0.5 and it stays.
	PruneTerminalPathsAlgorithm::removePathsDistanceBased(*b.graph, set.get(), 1.0);
	for (unsigned long id : right)
		EXPECT_FALSE(b.graph->nodes().count(id)) << id;
	for (unsigned long id : left)
		EXPECT_TRUE(b.graph->nodes().count(id)) << id;
	EXPECT_TRUE(b.graph->nodes().count(junction));
	EXPECT_TRUE(keepsGraphInvariants(*b.graph));

	// A larger sensitivity deletes longer spurs: 5 x 0.5 beats the left spur's length 2.
	PruneTerminalPathsAlgorithm::removePathsDistanceBased(*b.graph, set.get(), 5.0);
	for (unsigned long id : left)
		EXPECT_FALSE(b.graph->nodes().count(id)) << id;
}

TEST(PruneTerminalPathsAlgorithmTest, InPlaceOrCopy)
{
	for (bool inPlace : {false, true})
	{
		SCOPED_TRACE(inPlace);
		Star star;
		Graph& input = *star.b.graph;
		// Without a distance set only the global threshold applies; its default removes the 0.5
		// spur, taking 8 nodes down to 7.
		PruneTerminalPathsAlgorithm algorithm(input, nullptr);
		algorithm.m_inPlace.setValue(inPlace);
		algorithm.compute();
		EXPECT_EQ(algorithm.status(), 0);
		OwningDataList output = algorithm.takeOutput();
		if (inPlace)
		{
			EXPECT_TRUE(output.empty());
			EXPECT_EQ(input.numNodes(), 7);
		}
		else
		{
			EXPECT_EQ(input.numNodes(), 8);
			ASSERT_EQ(output.size(), 1u);
			// Without in place the pruned copy is the single output and the input keeps its 8
			// nodes; a second takeOutput yields nothing.
			auto* pruned = dynamic_cast<Graph*>(output.get(0));
			ASSERT_TRUE(pruned);
			EXPECT_EQ(pruned->numNodes(), 7);
			EXPECT_TRUE(algorithm.takeOutput().empty());
		}
	}
}

TEST(PruneTerminalPathsAlgorithmTest, FailuresAlwaysSetTheirOwnStatus)
{
	auto floatImage = std::make_shared<TypedImage<float>>(Vector3i64(4, 4, 4), 1);
	floatImage->fill(10.0f);
	auto set = imageSet(floatImage);
	Star star;
	// With a distance set the mode defaults to DistanceBased, checked next; a constant distance of
	// 10 over the whole image lets this first run remove nodes.
	PruneTerminalPathsAlgorithm algorithm(*star.b.graph, set.get());
	ASSERT_EQ(algorithm.m_mode.value(), Mode::DistanceBased);
	algorithm.compute();
	ASSERT_EQ(algorithm.status(), 0);
	const int nodesAfterFirstRun = dynamic_cast<Graph*>(algorithm.takeOutput().get(0))->numNodes();
	EXPECT_LT(nodesAfterFirstRun, star.b.graph->numNodes());

	// The distance image becomes an 8-bit one: the run fails, and must say so.
	set->add(std::make_shared<SharedImage>(std::make_shared<TypedImage<unsigned char>>(Vector3i64(4, 4, 4), 1)));
	// Focus 1 makes the 8-bit image the one the algorithm reads.
	set->setFocus(1);
	Log::Capture capture;
	algorithm.compute();
	EXPECT_EQ(algorithm.status(), 2);
	EXPECT_TRUE(capture.contains(Log::Error, "No valid distance image: require PixelType::Float."));
	// The failed run hands out nothing, although the first run's output was already taken.
	EXPECT_TRUE(algorithm.takeOutput().empty());

	// A held result of a successful run is not handed out after a failed one.
	set->setFocus(0);
	// No takeOutput between these two runs, so the successful run's graph is still held when the
	// failing run starts.
	algorithm.compute();
	ASSERT_EQ(algorithm.status(), 0);
	set->setFocus(1);
	algorithm.compute();
	EXPECT_EQ(algorithm.status(), 2);
	EXPECT_TRUE(algorithm.takeOutput().empty());

	// An image set without images, and no set at all.
	auto emptySet = std::make_shared<SharedImageSet>();
	PruneTerminalPathsAlgorithm withEmptySet(*star.b.graph, emptySet.get());
	capture.clear();
	withEmptySet.compute();
	EXPECT_EQ(withEmptySet.status(), 2);
	EXPECT_TRUE(capture.contains(Log::Error, "Distance image not set."));

	PruneTerminalPathsAlgorithm withoutSet(*star.b.graph, nullptr);
	withoutSet.compute();
	ASSERT_EQ(withoutSet.status(), 0);
	Properties forced;
	// Mode 1 is DistanceBased, which the mode list without a set does not offer; forcing it
	// through configure must make the run fail rather than prune.
	forced.setParam("mode", 1);
	withoutSet.configure(&forced);
	capture.clear();
	withoutSet.compute();
	EXPECT_EQ(withoutSet.status(), 2);
	EXPECT_TRUE(capture.contains(Log::Error, "Distance image not set."));
	// No run here pruned the input: the first ones worked on copies and the rest failed.
	EXPECT_EQ(star.b.graph->numNodes(), 8);
}

TEST(PruneTerminalPathsAlgorithmTest, ValuesOutsideTheirRangeAreRefused)
{
	auto floatImage = std::make_shared<TypedImage<float>>(Vector3i64(4, 4, 4), 1);
	floatImage->fill(10.0f);
	auto set = imageSet(floatImage);
	const double nan = std::numeric_limits<double>::quiet_NaN();
	struct Case
	{
		const char* key;
		double value;
		bool withDistance;
		const char* message;
	};
	// NaN fails the check of at least 0 just like a negative value; capture.count is given the
	// whole message or a part of it such as "got nan", and each must appear exactly once.
	const Case cases[] = {
		{"pruningThreshold", nan, false, "Parameter \"pruningThreshold\" must be a number of at least 0; got nan. Nothing was changed."},
		{"pruningThreshold", -1.0, false, "Parameter \"pruningThreshold\" must be a number of at least 0; got -1."},
		{"sensitivity", -0.5, true, "Parameter \"sensitivity\" must be a number of at least 0; got -0.5."},
		{"sensitivity", nan, true, "got nan"},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.message);
		Star star;
		PruneTerminalPathsAlgorithm algorithm(*star.b.graph, c.withDistance ? set.get() : nullptr);
		Properties p;
		p.setParam(c.key, c.value);
		// In place, any pruning would show on the input, so the 8-node check below shows that the
		// refusal changed nothing.
		p.setParam("inPlace", true);
		algorithm.configure(&p);
		Log::Capture capture;
		algorithm.compute();
		EXPECT_EQ(algorithm.status(), 2);
		EXPECT_EQ(capture.count(c.message), 1);
		EXPECT_EQ(star.b.graph->numNodes(), 8);
	}
}

TEST(PruneTerminalPathsAlgorithmTest, ThinTerminalEdgesTakeTheNodeBeforeThem)
{
	// Terminal 1 - 2 - 3 - junction 4, which also has two long spurs.
	Builder b;
	for (int i = 0; i < 4; ++i)
		b.node({double(i), 0, 0});
	b.edge(1, 2, 0.5);
	b.edge(2, 3, 2.0);
	b.edge(3, 4, 0.5);
	b.spur(4, {0, 1, 0}, 1);
	b.spur(4, {0, -1, 0}, 1);
	b.graph->editEdge(4, 5, [](Graph::EdgeInfo& e) { e.features[0] = 5.0; });
	b.graph->editEdge(4, 6, [](Graph::EdgeInfo& e) { e.features[0] = 5.0; });
	// Nodes 1 and 3, each next to a 0.5 edge, go; node 2, between the 0.5 and 2.0 edges, remains;
	// the spurs were thickened to 5 so they stay above 1.0.
	PruneTerminalPathsAlgorithm::removeThinTerminalEdges(*b.graph, 1.0);
	EXPECT_EQ(nodeIds(*b.graph), (std::set<unsigned long>{2, 4, 5, 6}));

	Builder noDiameter;
	noDiameter.spur(noDiameter.node({0, 0, 0}), {1, 0, 0}, 2);
	// Without descriptors there is no diameter feature, so the call throws bad_optional_access and
	// the graph keeps its 3 nodes.
	noDiameter.graph->clearFeatureDescriptors();
	EXPECT_THROW(PruneTerminalPathsAlgorithm::removeThinTerminalEdges(*noDiameter.graph, 1.0), std::bad_optional_access);
	EXPECT_EQ(noDiameter.graph->numNodes(), 3);
}

TEST(PruneTerminalPathsAlgorithmTest, ParametersDependOnTheDistanceSet)
{
	Graph graph(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	PruneTerminalPathsAlgorithm without(graph, nullptr);
	Properties p;
	// configuration writes every parameter, in the order checked below, into the Properties.
	without.configuration(&p);
	EXPECT_EQ(p.paramNames(), (std::vector<std::string>{"mode", "pruningThreshold", "sensitivity", "inPlace"}));
	EXPECT_EQ(p.paramOr("mode", -1), 0);
	EXPECT_EQ(p.paramType("mode"), 8);
	EXPECT_EQ(p.paramAttribute("mode", "values"), "GlobalThreshold");
	EXPECT_EQ(p.paramAttribute("pruningThreshold", "min"), "0.0");
	EXPECT_EQ(p.paramAttribute("sensitivity", "hidden"), "true");
	EXPECT_EQ(p.paramOr("inPlace", true), false);

	auto set = imageSet(std::make_shared<TypedImage<float>>(Vector3i64(2, 2, 2), 1));
	PruneTerminalPathsAlgorithm with(graph, set.get());
	Properties q;
	with.configuration(&q);
	// With a set the current mode is 1 while the recorded default stays 0, and sensitivity is no
	// longer hidden.
	EXPECT_EQ(q.paramOr("mode", -1), 1);
	EXPECT_EQ(q.findParam("mode")->defaultValue, PropertiesDetail::Value(0));
	EXPECT_EQ(q.paramAttribute("mode", "values"), "GlobalThreshold, DistanceBased");
	EXPECT_EQ(q.paramAttribute("sensitivity", "min"), "0.0");
	EXPECT_FALSE(q.paramAttribute("sensitivity", "hidden").has_value());

	Graph second(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	EXPECT_TRUE(PruneTerminalPathsAlgorithm::createCompatible({&graph, set.get()}, nullptr));
	EXPECT_FALSE(PruneTerminalPathsAlgorithm::createCompatible({&graph, &second}, nullptr));
	// A set alone lacks the graph and is refused, while the graph alone is accepted, so the set is
	// optional.
	EXPECT_FALSE(PruneTerminalPathsAlgorithm::createCompatible({set.get()}, nullptr));
	Algorithm* created = nullptr;
	EXPECT_TRUE(PruneTerminalPathsAlgorithm::createCompatible({&graph}, &created));
	// Adopting the created algorithm into a unique_ptr frees it even if the next assertion fails.
	std::unique_ptr<Algorithm> owned(created);
	ASSERT_TRUE(dynamic_cast<PruneTerminalPathsAlgorithm*>(owned.get()));
}

TEST(PruneTerminalPathsAlgorithmTest, PositionsThatAreNotFiniteAreRefused)
{
	for (bool inPlace : {false, true})
	{
		SCOPED_TRACE(inPlace);
		Star star;
		Graph& input = *star.b.graph;
		// Only node 6, the long spur's second node at (0, 0, 1), gets a NaN z.
		input.editEachNode([&](unsigned long id, Graph::NodeInfo& node) {
			if (id == star.longSpur[1])
				node.position.z() = std::numeric_limits<double>::quiet_NaN();
		});
		PruneTerminalPathsAlgorithm algorithm(input, nullptr);
		algorithm.m_inPlace.setValue(inPlace);
		Log::Capture capture;
		algorithm.compute();
		EXPECT_EQ(algorithm.status(), 2);
		// Both modes must refuse with the same message, hand out nothing and leave the input's 8
		// nodes and 7 edges as they were.
		EXPECT_EQ(capture.count("Pruning terminal paths needs finite node positions, but node " + std::to_string(star.longSpur[1]) + " lies at (0, 0, nan)"), 1);
		EXPECT_TRUE(algorithm.takeOutput().empty());
		EXPECT_EQ(input.numNodes(), 8);
		EXPECT_EQ(input.numEdges(), 7);
	}
}
