// GraphFeatureUtilsTest.cpp - node-to-edge transfer, reduction over segments (junctions, leaves,
// rings, self loops), clamping and median smoothing along segments with NaN values and huge windows,
// and leaves extended through a label image.
#include "graph/GraphUtils.h"
#include "sdk/lib/SharedImage.h"
#include "sdk/lib/TypedImage.h"
#include "tests/graph/GraphUtilsFixtures.h"
#include "tests/support/GraphInvariants.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Tervanix;
using namespace Tervanix::UtilsFixtures;

namespace
{
	const double nanValue = std::numeric_limits<double>::quiet_NaN();

	/// Values of feature 0 along the path of nodes given, edge by edge.
	std::vector<double> valuesAlong(const Graph& g, const std::vector<unsigned long>& path, int featureIndex = 0)
	{
		std::vector<double> out;
		for (std::size_t i = 0; i + 1 < path.size(); ++i)
			out.push_back(edgeValue(g, path[i], path[i + 1], featureIndex));
		return out;
	}

	/// Equal element by element, NaN equal to NaN.
	::testing::AssertionResult sameValues(const std::vector<double>& expected, const std::vector<double>& actual)
	{
		bool same = expected.size() == actual.size();
		for (std::size_t i = 0; same && i < expected.size(); ++i)
			same = (std::isnan(expected[i]) && std::isnan(actual[i])) || std::abs(expected[i] - actual[i]) < 1e-12;
		if (same)
			return ::testing::AssertionSuccess();
		auto failure = ::testing::AssertionFailure() << "expected";
		for (double v : expected)
			failure << ' ' << v;
		failure << ", got";
		for (double v : actual)
			failure << ' ' << v;
		return failure;
	}

	/// The invariant checker compares the two copies of an undirected edge with ==, for which NaN
	/// differs from itself; graphs holding NaN are checked for everything else by hand.
	void expectInvariantsUnlessNaN(const Graph& g)
	{
		bool hasNaN = false;
		g.forEachEdge([&](const EdgeInfo& e, unsigned long, unsigned long) {
			for (double v : e.features)
				hasNaN = hasNaN || std::isnan(v);
		});
		if (!hasNaN || g.type() != Type::Undirected)
			return expectGraphInvariants(g);
		g.forEachEdge([&](const EdgeInfo& e, unsigned long a, unsigned long b) {
			const std::optional<EdgeInfo>& back = g.edge(b, a);
			ASSERT_TRUE(back) << a << "-" << b;
			EXPECT_TRUE(sameValues(e.features, back->features)) << a << "-" << b;
		});
	}

	/// Node feature "v" with the given value per node id.
	void setNodeValues(Graph& g, const std::map<unsigned long, double>& values)
	{
		const int idx = g.getOrCreateNodeFeatureIdx("v", 0.0);
		g.editEachNode([&](unsigned long id, NodeInfo& n) { n.features[idx] = values.at(id); });
	}
}

TEST(GraphFeatureUtils, NodeFeatureToEdge)
{
	const auto difference = [](double a, double b) { return a - b; };
	for (Type type : {Type::Undirected, Type::Directed})
	{
		SCOPED_TRACE(type == Type::Undirected ? "undirected" : "directed");
		auto g = makeGraph(type, {1, 2}, {{1, 2}, {2, 2}});
		setNodeValues(*g, {{1, 10.0}, {2, 4.0}});
		const int idx = GraphUtils::transformNodeFeatureToEdge(*g, 0, difference, "delta");
		EXPECT_EQ(idx, 1);
		// Undirected: combined as seen from the higher id; directed: from the source.
		EXPECT_EQ(edgeValue(*g, 1, 2, idx), type == Type::Undirected ? -6.0 : 6.0);
		EXPECT_EQ(edgeValue(*g, 2, 2, idx), 0.0);
		expectGraphInvariants(*g);
	}

	auto g = makeGraph(Type::Undirected, {1, 2}, {{1, 2, 3.0}});
	setNodeValues(*g, {{1, 1.0}, {2, 5.0}});
	EXPECT_EQ(GraphUtils::transformNodeFeatureToEdge(*g, 1, difference, "delta"), -1);
	EXPECT_FALSE(g->getEdgeFeatureIdx("delta"));
	// An existing feature is overwritten in place.
	EXPECT_EQ(GraphUtils::transformNodeFeatureToEdge(*g, 0, [](double a, double b) { return a + b; }, "diameter"), 0);
	EXPECT_EQ(edgeValue(*g, 1, 2), 6.0);
	EXPECT_EQ(g->edgeFeatureDescriptors().size(), 1u);
	expectGraphInvariants(*g);
}

TEST(GraphFeatureUtils, AccumulateAlongSegments)
{
	struct Case
	{
		const char* name;
		Type type;
		std::vector<E> edges;
		std::map<std::pair<unsigned long, unsigned long>, double> expected;
	};
	const std::vector<Case> cases = {
		{"star: every edge its own segment", Type::Undirected, {{1, 2, 1}, {1, 3, 2}, {1, 4, 3}}, {{{1, 2}, 1}, {{1, 3}, 2}, {{1, 4}, 3}}},
		{"path with a branch at 3", Type::Undirected, {{1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {3, 5, 1}},
			{{{1, 2}, 2}, {{2, 3}, 2}, {{3, 4}, 1}, {{3, 5}, 1}}},
		{"ring of chain nodes", Type::Undirected, {{1, 2, 1}, {2, 3, 2}, {1, 3, 3}}, {{{1, 2}, 6}, {{2, 3}, 6}, {{1, 3}, 6}}},
		{"ring hanging off a junction", Type::Undirected, {{1, 2, 1}, {2, 3, 2}, {3, 1, 4}, {1, 4, 8}},
			{{{1, 2}, 7}, {{2, 3}, 7}, {{1, 3}, 7}, {{1, 4}, 8}}},
		{"lone self loop keeps its value", Type::Undirected, {{1, 1, 7}, {2, 3, 2}}, {{{1, 1}, 7}, {{2, 3}, 2}}},
		{"self loop at a junction is its own segment", Type::Undirected, {{1, 2, 1}, {2, 2, 5}, {2, 3, 2}},
			{{{1, 2}, 1}, {{2, 2}, 5}, {{2, 3}, 2}}},
		{"directed edges that no walk follows are their own segment", Type::Directed, {{2, 1, 1}, {2, 3, 2}}, {{{2, 1}, 1}, {{2, 3}, 2}}},
		{"directed chain", Type::Directed, {{1, 2, 1}, {2, 3, 2}, {3, 4, 4}}, {{{1, 2}, 7}, {{2, 3}, 7}, {{3, 4}, 7}}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		auto g = makeGraph(c.type, ids(5), c.edges);
		GraphUtils::accumulateFeatureAlongSegments(*g, GraphUtils::sumReduction, 0, "total");
		const std::optional<int> out = g->getEdgeFeatureIdx("total");
		ASSERT_TRUE(out);
		for (const auto& [pair, value] : c.expected)
			EXPECT_EQ(edgeValue(*g, pair.first, pair.second, *out), value) << pair.first << "-" << pair.second;
		expectGraphInvariants(*g);
	}
}

TEST(GraphFeatureUtils, AccumulateByName)
{
	auto g = makeGraph(Type::Undirected, ids(3), {{1, 2, 2}, {2, 3, 4}});
	const Graph before(*g);
	EXPECT_THROW(GraphUtils::accumulateFeatureAlongSegments(*g, GraphUtils::avgReduction, "missing", "out"), std::bad_optional_access);
	EXPECT_TRUE(sameGraphContent(before, *g));

	GraphUtils::accumulateFeatureAlongSegments(*g, GraphUtils::avgReduction, "diameter", "mean");
	EXPECT_EQ(edgeValue(*g, 1, 2, 1), 3.0);
	EXPECT_EQ(edgeValue(*g, 3, 2, 1), 3.0);

	// The output may be the input feature itself: all segments are reduced before anything is written.
	GraphUtils::accumulateFeatureAlongSegments(*g, GraphUtils::sumReduction, "diameter", "diameter");
	EXPECT_EQ(edgeValue(*g, 1, 2), 6.0);
	EXPECT_EQ(edgeValue(*g, 2, 3), 6.0);
	expectGraphInvariants(*g);

	EXPECT_THROW(GraphUtils::accumulateFeatureAlongSegments(*g, {}, 0, "out"), std::bad_function_call);
}

TEST(GraphFeatureUtils, ClampAndSmoothLeavesAloneWhenAskedNothing)
{
	auto g = makeGraph(Type::Undirected, ids(4), {{1, 2, 1}, {2, 3, 50}, {3, 4, 1}});
	const Graph before(*g);
	for (std::optional<int> window : {std::optional<int>(), std::optional<int>(0), std::optional<int>(-3), std::optional<int>(INT_MIN)})
		GraphUtils::clampAndSmoothEdgeFeature(*g, 0, false, window, 1.1);
	EXPECT_TRUE(sameGraphContent(before, *g));
}

TEST(GraphFeatureUtils, ClampToTheMedianBetweenLeaves)
{
	auto g = makeGraph(Type::Undirected, ids(4), {{1, 2, 1}, {2, 3, 10}, {3, 4, 1}});
	GraphUtils::clampAndSmoothEdgeFeature(*g, 0, true, std::nullopt, 1.1);
	EXPECT_TRUE(sameValues({1, 1.1, 1}, valuesAlong(*g, {1, 2, 3, 4})));
	expectGraphInvariants(*g);
}

TEST(GraphFeatureUtils, ClampShortSegmentByMurraysLaw)
{
	// Segment 1-2-3-4 with {2, 10, 3}. Node 1 has one other branch (the self loop lies on the
	// segment), node 4 has two, 3 and 4: the bound is the cube root of 27 + 64, not the median 3.
	auto g = makeGraph(Type::Undirected, {1, 2, 3, 4, 11, 12, 20},
		{{1, 2, 2}, {2, 3, 10}, {3, 4, 3}, {1, 1, 9}, {1, 20, 7}, {4, 11, 3}, {4, 12, 4}});
	GraphUtils::clampAndSmoothEdgeFeature(*g, 0, true, std::nullopt, 1.0);
	const double murray = std::cbrt(27.0 + 64.0);
	EXPECT_TRUE(sameValues({2, murray, 3}, valuesAlong(*g, {1, 2, 3, 4})));
	EXPECT_TRUE(sameValues({7, 3, 4, 9}, {edgeValue(*g, 1, 20), edgeValue(*g, 4, 11), edgeValue(*g, 4, 12), edgeValue(*g, 1, 1)}));
	expectGraphInvariants(*g);
}

TEST(GraphFeatureUtils, ClampLongSegmentByTheLargestBranch)
{
	// Six values with median 5; the branches at the ends hold 1, 2 and 3 (and a NaN, which bounds
	// nothing): the bound becomes 3, the cap 3.3.
	for (double extra : {3.0, nanValue})
	{
		SCOPED_TRACE(extra);
		auto g = makeGraph(Type::Undirected, {1, 2, 3, 4, 5, 6, 7, 20, 21, 22, 23},
			{{1, 2, 4}, {2, 3, 5}, {3, 4, 6}, {4, 5, 5}, {5, 6, 7}, {6, 7, 2}, {1, 20, 1}, {1, 21, 2}, {7, 22, 3}, {7, 23, extra}});
		GraphUtils::clampAndSmoothEdgeFeature(*g, 0, true, std::nullopt, 1.1);
		EXPECT_TRUE(sameValues({3.3, 3.3, 3.3, 3.3, 3.3, 2}, valuesAlong(*g, {1, 2, 3, 4, 5, 6, 7})));
		expectInvariantsUnlessNaN(*g);
	}
}

TEST(GraphFeatureUtils, ClampTakesZeroAsNoMeasurement)
{
	// A diameter of 0 is an edge not measured. As a branch, or as most of a segment, it clamped the
	// segment to 0, and that segment its neighbours: a slice's whole graph read 0.
	struct Case
	{
		const char* name;
		std::vector<E> edges;
		std::vector<unsigned long> along;
		std::vector<double> expected;
	};
	const std::vector<Case> cases = {
		{"long segment whose branches read 0", {{1, 2, 4}, {2, 3, 5}, {3, 4, 6}, {4, 5, 5}, {5, 6, 7}, {6, 7, 2}, {7, 22, 0}, {7, 23, 0}},
			{1, 2, 3, 4, 5, 6, 7}, {4, 5, 5.5, 5, 5.5, 2}},
		{"short segment with a pair of 0 at its end", {{1, 2, 2}, {2, 3, 10}, {3, 4, 3}, {1, 1, 9}, {1, 20, 7}, {4, 11, 0}, {4, 12, 0}}, {1, 2, 3, 4}, {2, 3.3, 3}},
		{"segment mostly not measured", {{1, 2, 0}, {2, 3, 0}, {3, 4, 0}, {4, 5, 5}, {5, 6, 6}}, {1, 2, 3, 4, 5, 6}, {0, 0, 0, 5, 6}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		std::set<unsigned long> nodes;
		for (const E& e : c.edges)
			nodes.insert({e.a, e.b});
		auto g = makeGraph(Type::Undirected, std::vector<unsigned long>(nodes.begin(), nodes.end()), c.edges);
		GraphUtils::clampAndSmoothEdgeFeature(*g, 0, true, std::nullopt, 1.1);
		EXPECT_TRUE(sameValues(c.expected, valuesAlong(*g, c.along)));
	}
}

TEST(GraphFeatureUtils, EdgeBetweenCoveredJunctionsKeepsItsValue)
{
	// Leaf 1 - chain 2 - junction 7 (also leaf 9), and junction 3 (leaves 5, 6) joined directly to
	// 7. The walk from 1 covers 7, so the edge 3-7 is never taken up as a segment.
	auto g = makeGraph(Type::Undirected, {1, 2, 3, 5, 6, 7, 9}, {{1, 2, 1}, {2, 7, 1}, {7, 9, 1}, {3, 5, 1}, {3, 6, 1}, {3, 7, 100}});
	GraphUtils::clampAndSmoothEdgeFeature(*g, 0, true, std::nullopt, 1.1);
	EXPECT_EQ(edgeValue(*g, 3, 7), 100.0);
	expectGraphInvariants(*g);
}

TEST(GraphFeatureUtils, MedianSmoothing)
{
	struct Case
	{
		const char* name;
		std::vector<double> values;
		int window;
		std::vector<double> expected;
	};
	const std::vector<Case> cases = {
		{"window 1", {1, 9, 1, 1}, 1, {5, 1, 1, 1}},
		{"window 2", {1, 9, 1, 1, 8}, 2, {1, 1, 1, 4.5, 1}},
		{"window as long as the segment", {3, 1, 2}, 2, {2, 2, 2}},
		{"huge window does not overflow", {1, 9, 1, 1}, INT_MAX, {1, 1, 1, 1}},
		{"NaN orders after every number", {1, nanValue, 3, 2}, 1, {nanValue, 3, 3, 2.5}},
		{"NaN in a window of the whole segment", {nanValue, 4, nanValue, 1, 2}, INT_MAX, {4, 4, 4, 4, 4}},
		{"only NaN", {nanValue, nanValue, nanValue}, 1, {nanValue, nanValue, nanValue}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		std::vector<E> edges;
		for (std::size_t i = 0; i < c.values.size(); ++i)
			edges.push_back({i + 1, i + 2, c.values[i]});
		auto g = makeGraph(Type::Undirected, ids(c.values.size() + 1), edges);
		GraphUtils::clampAndSmoothEdgeFeature(*g, 0, false, c.window, 1.1);
		EXPECT_TRUE(sameValues(c.expected, valuesAlong(*g, ids(c.values.size() + 1))));
		expectInvariantsUnlessNaN(*g);
	}
}

TEST(GraphFeatureUtils, ClampWithNaNValues)
{
	// Five values between two leaves: the median in NaN-last order is 2, the cap 2.2; NaN stays.
	auto g = makeGraph(Type::Undirected, ids(6), {{1, 2, 1}, {2, 3, nanValue}, {3, 4, 10}, {4, 5, 2}, {5, 6, 2}});
	GraphUtils::clampAndSmoothEdgeFeature(*g, 0, true, 1, 1.1);
	// Clamped to {1, NaN, 2.2, 2, 2}, then smoothed with window 1.
	EXPECT_TRUE(sameValues({nanValue, 2.2, 2.2, 2, 2}, valuesAlong(*g, ids(6))));
	expectInvariantsUnlessNaN(*g);
}

TEST(GraphFeatureUtils, ClampAndSmoothRingsAndDirectedChains)
{
	auto ring = makeGraph(Type::Undirected, ids(4), {{1, 2, 1}, {2, 3, 9}, {3, 4, 1}, {4, 1, 1}});
	GraphUtils::clampAndSmoothEdgeFeature(*ring, 0, false, 1, 1.0);
	EXPECT_TRUE(sameValues({5, 1, 1, 1}, valuesAlong(*ring, {1, 2, 3, 4, 1})));
	expectGraphInvariants(*ring);

	auto directed = makeGraph(Type::Directed, ids(4), {{1, 2, 1}, {2, 3, 9}, {3, 4, 1}});
	GraphUtils::clampAndSmoothEdgeFeature(*directed, 0, false, 1, 1.0);
	EXPECT_TRUE(sameValues({5, 1, 5}, valuesAlong(*directed, {1, 2, 3, 4})));
	expectGraphInvariants(*directed);
}

namespace
{
	/// A 20 x 5 x 5 label image placed so that world and pixel coordinates agree, labelled 1 on the
	/// row y = 2, z = 2 for x in [from, to].
	std::unique_ptr<SharedImage> labelRow(std::int64_t from, std::int64_t to)
	{
		auto mem = std::make_shared<TypedImage<unsigned char>>(Vector3i64(20, 5, 5), 1);
		for (std::int64_t x = from; x <= to; ++x)
			mem->setValue(x, 2, 2, 0, 1);
		auto image = std::make_unique<SharedImage>(mem);
		Eigen::Matrix4d toWorld = Eigen::Matrix4d::Identity();
		toWorld.block<3, 1>(0, 3) = Eigen::Vector3d(9.5, 2, 2);
		image->setMatrixToWorld(toWorld);
		return image;
	}

	std::unique_ptr<Graph> chainOnRow(Type type)
	{
		auto g = makeGraph(type, {1, 2, 3}, {{1, 2, 2}, {2, 3, 4}});
		g->editEachNode([](unsigned long id, NodeInfo& n) { n.position = Eigen::Vector3d(5.0 + static_cast<double>(id), 2, 2); });
		return g;
	}
}

TEST(GraphFeatureUtils, ExtendLeavesThroughTheLabels)
{
	const auto labels = labelRow(3, 15);
	ASSERT_TRUE(labels->worldToPixelMatrix().isApprox(Eigen::Matrix4d::Identity()));

	for (Type type : {Type::Undirected, Type::Directed})
	{
		SCOPED_TRACE(type == Type::Undirected ? "undirected" : "directed");
		auto g = chainOnRow(type);
		GraphUtils::extendLeavesToEdge(*g, *labels);
		expectGraphInvariants(*g);

		// Leaf 1 at x = 6 grows to 5, 4, 3; leaf 3 at x = 8 grows to 9 ... 15.
		ASSERT_EQ(g->numNodes(), 13);
		std::vector<double> xs;
		for (unsigned long id = 4; id <= 13; ++id)
			xs.push_back(g->nodes().at(id).data.position.x());
		EXPECT_TRUE(sameValues({5, 4, 3, 9, 10, 11, 12, 13, 14, 15}, xs));

		// New edges point away from the leaf and carry the mean of the two edges next to it.
		for (const auto& path : {std::vector<unsigned long>{1, 4, 5, 6}, std::vector<unsigned long>{3, 7, 8, 9, 10, 11, 12, 13}})
			EXPECT_TRUE(sameValues(std::vector<double>(path.size() - 1, 3.0), valuesAlong(*g, path)));
		EXPECT_EQ(g->numEdges(), 12);
	}
}

TEST(GraphFeatureUtils, ExtendLeavesStopsAtTheFirstUnlabelledPixel)
{
	auto g = chainOnRow(Type::Undirected);
	const Graph before(*g);
	GraphUtils::extendLeavesToEdge(*g, *labelRow(6, 8));
	EXPECT_TRUE(sameGraphContent(before, *g));

	// Leaves at the image border: the next pixel lies outside.
	auto atBorder = makeGraph(Type::Undirected, {1, 2}, {{1, 2}});
	atBorder->editEachNode([](unsigned long id, NodeInfo& n) { n.position = Eigen::Vector3d(id == 1 ? 0.0 : 19.0, 2, 2); });
	GraphUtils::extendLeavesToEdge(*atBorder, *labelRow(0, 19));
	EXPECT_EQ(atBorder->numNodes(), 2);

	// A leaf on top of its neighbour has no direction to grow in.
	auto stacked = makeGraph(Type::Undirected, {1, 2}, {{1, 2}});
	stacked->editEachNode([](unsigned long, NodeInfo& n) { n.position = Eigen::Vector3d(8, 2, 2); });
	GraphUtils::extendLeavesToEdge(*stacked, *labelRow(0, 19));
	EXPECT_EQ(stacked->numNodes(), 2);
}

TEST(GraphFeatureUtils, ExtendLeavesNeedsAByteLabelImage)
{
	auto g = chainOnRow(Type::Undirected);
	SharedImage floats(std::make_shared<TypedImage<float>>(Vector3i64(20, 5, 5), 1));
	EXPECT_THROW(GraphUtils::extendLeavesToEdge(*g, floats), std::invalid_argument);
	EXPECT_EQ(g->numNodes(), 3);
}

TEST(GraphFeatureUtils, ComputeDiametersRefusesOtherPixelTypes)
{
	auto g = chainOnRow(Type::Undirected);
	const Graph before(*g);
	// Half floats are no label type.
	SharedImage halves(ImageDescriptorWorld(ImageDescriptor(ImageDescriptor::HalfFloat, 20, 5, 5)));
	EXPECT_EQ(GraphUtils::computeDiameters(*g, halves, false, 0.0), -1);
	EXPECT_TRUE(sameGraphContent(before, *g));

	EXPECT_EQ(GraphUtils::computeDiameters(*g, *labelRow(0, 19), false, 0.0), 0);
	expectGraphInvariants(*g);
}
