// MinimumSpanningTreeAlgorithmTest.cpp - Kruskal core, sort keys per mode, segment pruning, and the
// forest against Boost Graph Library's Kruskal on random graphs.
#include "algorithms/MinimumSpanningTreeAlgorithm.h"
#include "graph/NodeNumbering.h"

#include "graph/ComputeCommonGraphFeaturesAlgorithm.h"
#include "graph/GraphUtils.h"
#include "support/GraphInvariants.h"
#include "support/LabelImages.h"

#include "sdk/core/Log.h"

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/connected_components.hpp>
#include <boost/graph/kruskal_min_spanning_tree.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <utility>

using namespace Tervanix;

namespace
{
	using WeightMode = MinimumSpanningTreeAlgorithm::WeightMode;
	using EdgeSet = std::set<std::pair<unsigned long, unsigned long>>;

	/// A mode outside 0..3 writes no key: Kruskal then runs on the stored "mstSortKey" values.
	constexpr auto StoredKeys = static_cast<WeightMode>(7);

	// Places node i at (i, 0, 0), so positions are distinct along x and the length of an edge a-b
	// is the gap between their x values. The tests then address these nodes as 1..count, as do the
	// `+ 1` shifts at 693 and 738.
	void addNodes(Graph& g, int count)
	{
		for (int i = 0; i < count; ++i)
			g.addNode(Graph::NodeInfo(Eigen::Vector3d(i, 0, 0), {}));
	}

	/// Adds an edge with the named feature values (features are created with default 0).
	void addEdge(Graph& g, unsigned long a, unsigned long b, std::initializer_list<std::pair<const char*, double>> values)
	{
		// Every named feature is created before the vector is sized at 51. A feature first created
		// after that point would get an index past the end of `e.features`.
		for (const auto& [name, v] : values)
			g.getOrCreateEdgeFeatureIdx(name, 0.0);
		Graph::EdgeInfo e;
		// Sized to all descriptors the graph now has, so features the caller did not name stay at
		// 0 on this edge.
		e.features.assign(g.edgeFeatureDescriptors().size(), 0.0);
		for (const auto& [name, v] : values)
			e.features[static_cast<std::size_t>(*g.getEdgeFeatureIdx(name))] = v;
		// The features vector must already match the descriptor count; 48-53 make sure it does.
		g.addEdge(a, b, e);
	}

	// `.value()` throws when the feature does not exist, so a missing feature fails the test
	// instead of reading a wrong slot. The tests also call this with the pair reversed (195, 241)
	// to read the same undirected edge from its other end.
	double feature(const Graph& g, unsigned long a, unsigned long b, const std::string& name)
	{
		return g.edge(a, b)->features.at(static_cast<std::size_t>(g.getEdgeFeatureIdx(name).value()));
	}

	// The tests compare this set against literals written smaller id first. The lookup
	// `weightOf.at(e)` at 707 relies on that same orientation, so they rely on forEachEdge
	// reporting each undirected edge once in that order.
	EdgeSet edgesOf(const Graph& g)
	{
		EdgeSet result;
		g.forEachEdge([&](const Graph::EdgeInfo&, unsigned long a, unsigned long b) { result.emplace(a, b); });
		return result;
	}

	// Node ids only, used where pruning removes whole nodes rather than edges.
	std::set<unsigned long> nodesOf(const Graph& g)
	{
		std::set<unsigned long> result;
		g.forEachNode([&](unsigned long id, const Graph::NodeInfo&) { result.insert(id); });
		return result;
	}

	/// Runs the algorithm and returns its single output (null when it handed out none).
	std::unique_ptr<Graph> run(MinimumSpanningTreeAlgorithm& mst)
	{
		mst.compute();
		// takeOutput hands the result over, so a second call returns nothing (shown at 460-461).
		// The algorithm keeps no output to compare against after this.
		return mst.takeOutput().extractFirst<Graph>();
	}

	// Mode StoredKeys writes no keys, so the test's own "mstSortKey" values alone decide which
	// edges Kruskal keeps. Kruskal runs, and pruning runs when asked.
	std::unique_ptr<Graph> runStoredKeys(Graph& g, bool pruneBySegment)
	{
		MinimumSpanningTreeAlgorithm mst(g, nullptr);
		mst.m_weightMode.setValue(StoredKeys);
		mst.m_pruneBySegment.setValue(pruneBySegment);
		auto out = run(mst);
		// EXPECT, not ASSERT, so a wrong status is reported and the output is still returned to
		// the caller.
		EXPECT_EQ(mst.status(), Algorithm::Success);
		return out;
	}

	/// Number of connected components of a graph, by Boost.
	int componentCount(const Graph& g)
	{
		// Boost's vecS graph needs vertex indices 0..n-1, so the possibly sparse graph ids are
		// mapped to dense indices in visit order.
		std::map<unsigned long, int> index;
		// The argument `index.size()` is evaluated before the insert, so the first id gets 0, the
		// second 1, and so on.
		g.forEachNode([&](unsigned long id, const Graph::NodeInfo&) { index.emplace(id, static_cast<int>(index.size())); });
		boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS> bg(index.size());
		g.forEachEdge([&](const Graph::EdgeInfo&, unsigned long a, unsigned long b) { boost::add_edge(index.at(a), index.at(b), bg); });
		std::vector<int> component(index.size());
		// An empty graph returns 0 directly rather than asking Boost to label zero vertices.
		return index.empty() ? 0 : boost::connected_components(bg, component.data());
	}
}

// Kruskal core ----------------------------------------------------------------------------------

TEST(KruskalCore, KeepsFirstTwoOfEqualTriangleAndRejectsThird)
{
	// getMinimumSpanningTree takes the list in the order given and does not reorder equal keys.
	// Edges 0-1 and 1-2 join all three nodes, and 0-2 then finds both ends in one set and is
	// rejected.
	const MstEdgeList edges{{0, 1, 0.5}, {1, 2, 0.5}, {0, 2, 0.5}};
	const auto [kept, rejected] = getMinimumSpanningTree(edges);
	EXPECT_EQ(kept, (MstEdgeList{{0, 1, 0.5}, {1, 2, 0.5}}));
	EXPECT_EQ(rejected, (MstEdgeList{{0, 2, 0.5}}));
}

TEST(KruskalCore, EmptyListSelfLoopAndNegativeIndex)
{
	// An empty list yields an empty kept list and an empty rejected list.
	const auto empty = getMinimumSpanningTree({});
	EXPECT_TRUE(empty.first.empty());
	EXPECT_TRUE(empty.second.empty());

	// A self loop always finds both ends in the same set, so it goes to the rejected list.
	const auto loop = getMinimumSpanningTree({{3, 3, 1.0}});
	EXPECT_TRUE(loop.first.empty());
	EXPECT_EQ(loop.second.size(), 1u);

	// A negative index would address memory before the union-find state.
	EXPECT_THROW(getMinimumSpanningTree({{0, 1, 1.0}, {-1, 2, 1.0}}), std::out_of_range);
}

TEST(KruskalCore, UnionByRankAndPathHalving)
{
	std::vector<int> parent{0, 1, 2, 3};
	std::vector<int> rank(4, 0);
	// Roots 2 and 3 both have rank 0, so 3 is hung under 2 and rank[2] grows to 1.
	unionSets(parent, rank, 2, 3);
	EXPECT_EQ(parent[3], 2) << "on equal ranks the first argument's root stays root";
	EXPECT_EQ(rank[2], 1);
	unionSets(parent, rank, 0, 3);	// rank 0 joins rank 1: 0 goes under 2
	// The ranks differ (0 against 1), so the lower root 0 goes under 2 and rank[2] stays 1.
	EXPECT_EQ(parent[0], 2);
	EXPECT_EQ(rank[2], 1);

	// Chain 0 -> 1 -> 2 -> 3 -> 4 (root 4): halving rewrites every other link on the way.
	std::vector<int> chain{1, 2, 3, 4, 4};
	// Trace: the walk steps from 0 to 1 and sets chain[1] to its grandparent 3. It jumps to 3 and
	// sets chain[3] to chain[4] = 4. It then stops at root 4. Entries 0, 2 and 4 are never
	// written.
	EXPECT_EQ(findParent(chain, 0), 4);
	EXPECT_EQ(chain[0], 1) << "the start entry itself is not rewritten";
	EXPECT_EQ(chain[1], 3);
	EXPECT_EQ(chain[3], 4);
}

TEST(KruskalCore, SortPutsNaNKeysLastWithoutBreakingTheOrder)
{
	// Many NaNs among numbers: a comparator-based sort over raw "<" would be undefined here.
	std::mt19937 rng(7);
	std::uniform_real_distribution<double> value(-5.0, 5.0);
	const double nan = std::numeric_limits<double>::quiet_NaN();
	const double inf = std::numeric_limits<double>::infinity();
	MstEdgeList edges;
	// Indices 0, 3, ..., 4998 give 1667 NaNs. Of the remaining multiples of 101, odd ones get +inf
	// (e.g. 101) and even ones -inf (e.g. 202), so both infinities take part.
	for (int i = 0; i < 5000; ++i)
	{
		double key = value(rng);
		if (i % 3 == 0)
			key = nan;
		else if (i % 101 == 0)
			key = (i % 2) ? inf : -inf;
		edges.emplace_back(i, i + 1, key);
	}
	// Sorting is a separate step from Kruskal; callers sort before getMinimumSpanningTree, as at
	// 665 and 779.
	sortMstEdges(edges);

	const auto firstNaN = std::find_if(edges.begin(), edges.end(), [](const MstEdge& e) { return std::isnan(std::get<2>(e)); });
	EXPECT_TRUE(std::all_of(firstNaN, edges.end(), [](const MstEdge& e) { return std::isnan(std::get<2>(e)); }));
	EXPECT_EQ(std::distance(firstNaN, edges.end()), 1667);
	// The non-NaN prefix is ascending, with -inf first and +inf just before the NaN tail.
	EXPECT_TRUE(std::is_sorted(edges.begin(), firstNaN, [](const MstEdge& a, const MstEdge& b) { return std::get<2>(a) < std::get<2>(b); }));
	EXPECT_EQ(std::get<2>(edges.front()), -inf);
}

// Keys ------------------------------------------------------------------------------------------

TEST(MinimumSpanningTree, EdgeLengthTriangleKeepsTheTwoLongestEdges)
{
	// Collinear nodes at x = 0, 1, 3: lengths 1 (1-2), 2 (2-3), 3 (1-3).
	Graph g(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	for (double x : {0.0, 1.0, 3.0})
		g.addNode(Graph::NodeInfo(Eigen::Vector3d(x, 0, 0), {}));
	g.addEdge(1, 2, {});
	g.addEdge(2, 3, {});
	g.addEdge(1, 3, {});

	// No mode is set, so the default is used; the log at 191 shows it is EdgeLength. Keys are
	// inverse lengths: 1-2 gets 1, 2-3 gets 0.5 and 1-3 gets 1/3. Ascending order keeps 1-3 and
	// 2-3, and 1-2 closes the cycle.
	MinimumSpanningTreeAlgorithm mst(g, nullptr);
	Log::Capture log;
	auto out = run(mst);
	ASSERT_TRUE(out);
	EXPECT_EQ(mst.status(), Algorithm::Success);
	EXPECT_TRUE(log.contains(Log::Info, "Mode: EdgeLength."));
	EXPECT_EQ(edgesOf(*out), (EdgeSet{{1, 3}, {2, 3}}));
	EXPECT_DOUBLE_EQ(feature(*out, 2, 3, "mstSortKey"), 0.5);
	EXPECT_DOUBLE_EQ(feature(*out, 1, 3, "mstSortKey"), 1.0 / 3.0);
	// The output gains a "length" feature computed from positions: node 2 at x = 1 and node 3 at x
	// = 3 give 2.
	EXPECT_DOUBLE_EQ(feature(*out, 3, 2, "length"), 2.0);
	EXPECT_TRUE(keepsGraphInvariants(*out));

	// The input is never changed.
	EXPECT_EQ(g.numEdges(), 3);
	// The algorithm works on a copy: the input gets no edge removed and no key feature added.
	EXPECT_FALSE(g.getEdgeFeatureIdx("mstSortKey"));
}

TEST(MinimumSpanningTree, KeyTable)
{
	struct Case
	{
		const char* name;
		WeightMode mode;
		bool prune;
		// Edge values on the path 1-2-3-4 (one segment of three edges) plus "length".
		std::vector<double> diameters;
		std::vector<double> lengths;
		std::vector<double> expectedKeys;
	};
	// Diameter keys are 1/d, with 0 mapped to 100. A tiny nonzero diameter such as 0.005 therefore
	// gets 200, a larger key than a zero diameter. Pruned: the inverses 1, 0.5 and 0.25 sum to
	// 1.75 and their mean is put on every edge of the segment. The weighted expectations fit key =
	// (maxD / d) * (maxL / len): the second edge gives (4/4) * (2/2) = 1 and the third (4/1) *
	// (2/2) = 4.
	const std::vector<Case> cases{
		{"diameter: inverse", WeightMode::Diameter, false, {1, 2, 4}, {1, 1, 1}, {1.0, 0.5, 0.25}},
		{"diameter: zero weight gets 100, 0.005 gets 200", WeightMode::Diameter, false, {0, 0.005, 4}, {1, 1, 1}, {100.0, 200.0, 0.25}},
		{"diameter pruned: segment mean of inverses", WeightMode::Diameter, true, {1, 2, 4}, {1, 1, 1}, {1.75 / 3, 1.75 / 3, 1.75 / 3}},
		// d = 2, maxD = 4, len = 1, maxL = 2 gives 4.
		{"weighted", WeightMode::WeightedDiameterEdgeLength, false, {2, 4, 1}, {1, 2, 2}, {4.0, 1.0, 4.0}},
		// accD = mean 7/3 on every edge, accL = sum 5: both ratios 1.
		{"weighted pruned", WeightMode::WeightedDiameterEdgeLength, true, {2, 4, 1}, {1, 2, 2}, {1.0, 1.0, 1.0}},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		Graph g(Graph::Type::Undirected, Graph::Dimension::ThreeD);
		addNodes(g, 4);
		// Edges 1-2, 2-3, 3-4 form one chain; its two end nodes have degree 1 and no node has
		// degree 3, so the whole chain is one segment.
		for (unsigned long i = 0; i < 3; ++i)
			addEdge(g, i + 1, i + 2, {{"diameter", c.diameters[i]}, {"length", c.lengths[i]}});

		MinimumSpanningTreeAlgorithm mst(g, nullptr);
		mst.m_weightMode.setValue(c.mode);
		mst.m_pruneBySegment.setValue(c.prune);
		auto out = run(mst);
		ASSERT_TRUE(out);
		EXPECT_EQ(mst.status(), Algorithm::Success);
		for (unsigned long i = 0; i < 3; ++i)
		{
			EXPECT_DOUBLE_EQ(feature(*out, i + 1, i + 2, "mstSortKey"), c.expectedKeys[i]) << "edge " << i + 1;
			// Both directions are read to show that the key is stored for the undirected edge as a
			// whole, not for one orientation.
			EXPECT_DOUBLE_EQ(feature(*out, i + 2, i + 1, "mstSortKey"), c.expectedKeys[i]) << "both copies agree";
		}
	}
}

TEST(MinimumSpanningTree, UserDefinedFeatureKeysAndPrunedMean)
{
	Graph g(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	addNodes(g, 4);
	addEdge(g, 1, 2, {{"w", 2.0}});
	addEdge(g, 2, 3, {{"w", 4.0}});
	addEdge(g, 3, 4, {{"w", 0.0}});

	MinimumSpanningTreeAlgorithm mst(g, nullptr);
	mst.m_weightMode.setValue(WeightMode::UserDefined);
	mst.m_edgeFeatureName.setValue("w");
	auto out = run(mst);
	ASSERT_TRUE(out);
	// User-defined keys are 1/w like the diameter keys: w = 2 gives 0.5, and w = 0 gives 100, not
	// infinity.
	EXPECT_DOUBLE_EQ(feature(*out, 1, 2, "mstSortKey"), 0.5);
	EXPECT_DOUBLE_EQ(feature(*out, 2, 3, "mstSortKey"), 0.25);
	EXPECT_DOUBLE_EQ(feature(*out, 3, 4, "mstSortKey"), 100.0);

	// A run in mode EdgeLength switches the segment reduction to the sum; UserDefined still
	// takes the mean afterwards.
	mst.m_weightMode.setValue(WeightMode::EdgeLength);
	mst.m_pruneBySegment.setValue(true);
	// This run's output is thrown away; it only leaves the algorithm's state behind for the next
	// run.
	run(mst);
	mst.m_weightMode.setValue(WeightMode::UserDefined);
	// pruneBySegment is still true from 266, so this run reduces the segment 1-2-3-4. The expected
	// value is the mean (0.5 + 0.25 + 100) / 3, about 33.58, not the sum.
	out = run(mst);
	ASSERT_TRUE(out);
	for (auto [a, b] : EdgeSet{{1, 2}, {2, 3}, {3, 4}})
		EXPECT_DOUBLE_EQ(feature(*out, a, b, "mstSortKey"), (0.5 + 0.25 + 100.0) / 3);
}

TEST(MinimumSpanningTree, EdgeLengthPrunedKeyIsInverseOfSegmentLength)
{
	// Star: centre 1 with the chain 1-2-3 (length 1 + 2) and the leaf 1-4 (length 5), 1-5 (length 1).
	Graph g(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	for (Eigen::Vector3d p : {Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(1, 0, 0), Eigen::Vector3d(3, 0, 0), Eigen::Vector3d(0, 5, 0), Eigen::Vector3d(0, 0, 1)})
		g.addNode(Graph::NodeInfo(p, {}));
	g.addEdge(1, 2, {});
	g.addEdge(2, 3, {});
	g.addEdge(1, 4, {});
	g.addEdge(1, 5, {});

	// Default mode EdgeLength with pruning. Node 1 has degree 3, so the segments are 1-2-3, 1-4
	// and 1-5. Segment 1-2-3 sums to length 1 + 2 = 3, giving key 1/3 on both of its edges.
	// Segment 1-4 has length 5, giving 0.2. The graph has no cycle, so nothing is removed.
	MinimumSpanningTreeAlgorithm mst(g, nullptr);
	mst.m_pruneBySegment.setValue(true);
	auto out = run(mst);
	ASSERT_TRUE(out);
	EXPECT_DOUBLE_EQ(feature(*out, 1, 2, "mstSortKey"), 1.0 / 3.0);
	EXPECT_DOUBLE_EQ(feature(*out, 2, 3, "mstSortKey"), 1.0 / 3.0);
	EXPECT_DOUBLE_EQ(feature(*out, 1, 4, "mstSortKey"), 0.2);
	// The segment's summed length is also written as "accumulatedFeature" on each of its edges.
	EXPECT_DOUBLE_EQ(feature(*out, 2, 3, "accumulatedFeature"), 3.0);
}

TEST(MinimumSpanningTree, MissingFeaturesFailWithStatus3)
{
	struct Case
	{
		const char* name;
		WeightMode mode;
		const char* message;
	};
	const std::vector<Case> cases{
		{"diameter all 0", WeightMode::Diameter, "Diameter edge feature is missing or empty; provide a label map to compute it."},
		{"weighted, diameter all 0", WeightMode::WeightedDiameterEdgeLength, "Diameter edge feature is missing; provide a label map to compute it."},
		{"user feature absent", WeightMode::UserDefined, "Edge feature 'radius' not found."},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		Graph g(Graph::Type::Undirected, Graph::Dimension::ThreeD);
		addNodes(g, 3);
		addEdge(g, 1, 2, {{"diameter", 0.0}});
		addEdge(g, 2, 3, {{"diameter", 0.0}});
		// Three edges form a triangle, so Kruskal would have a cycle to cut if the keys could be
		// built.
		addEdge(g, 1, 3, {{"diameter", 0.0}});

		MinimumSpanningTreeAlgorithm mst(g, nullptr);
		mst.m_weightMode.setValue(c.mode);
		// Set in every case; it names a feature the graph does not have.
		mst.m_edgeFeatureName.setValue("radius");
		Log::Capture log;
		mst.compute();
		EXPECT_EQ(mst.status(), Algorithm::IncompleteInput);
		EXPECT_TRUE(log.contains(Log::Error, c.message));
		EXPECT_TRUE(log.contains(Log::Error, "Failed to build MST keys."));

		// The copy with its untouched keys stays held; no edge was removed.
		ASSERT_TRUE(mst.output());
		EXPECT_EQ(mst.output()->numEdges(), 3);
		// The key feature already exists on the copy, still at its default 0, so it is created
		// before key building fails.
		EXPECT_DOUBLE_EQ(feature(*mst.output(), 1, 3, "mstSortKey"), 0.0);
	}
}

TEST(MinimumSpanningTree, NaNKeysFromZeroMaximaAreOrderedLast)
{
	// Mode WeightedDiameterEdgeLength has no zero guard: diameters -1, -2, 0 give maxD = 0, so the
	// edge of diameter 0 gets 0 / 0 = NaN, the others -0. NaN sorts last: that edge closes the cycle
	// and goes.
	{
		Graph g(Graph::Type::Undirected, Graph::Dimension::ThreeD);
		addNodes(g, 3);
		addEdge(g, 1, 2, {{"diameter", -1.0}});
		addEdge(g, 2, 3, {{"diameter", -2.0}});
		addEdge(g, 1, 3, {{"diameter", 0.0}});
		MinimumSpanningTreeAlgorithm mst(g, nullptr);
		mst.m_weightMode.setValue(WeightMode::WeightedDiameterEdgeLength);
		auto out = run(mst);
		ASSERT_TRUE(out);
		EXPECT_EQ(mst.status(), Algorithm::Success);
		EXPECT_EQ(edgesOf(*out), (EdgeSet{{1, 2}, {2, 3}}));
		// The key is -0.0. EXPECT_EQ with 0.0 cannot tell the signs apart, so signbit checks it.
		EXPECT_TRUE(std::signbit(feature(*out, 1, 2, "mstSortKey")));
		EXPECT_EQ(feature(*out, 2, 3, "mstSortKey"), 0.0);
	}
	// All nodes at one place: every length and maxL are 0, every key NaN. Still a spanning tree.
	{
		Graph g(Graph::Type::Undirected, Graph::Dimension::ThreeD);
		// Six nodes at one point with all 15 pairs joined. Every key is NaN, yet Kruskal still
		// keeps exactly 5 edges, one fewer than the node count.
		for (int i = 0; i < 6; ++i)
			g.addNode(Graph::NodeInfo(Eigen::Vector3d(1, 1, 1), {}));
		for (unsigned long a = 1; a <= 6; ++a)
			for (unsigned long b = a + 1; b <= 6; ++b)
				addEdge(g, a, b, {{"diameter", 1.0}});
		MinimumSpanningTreeAlgorithm mst(g, nullptr);
		mst.m_weightMode.setValue(WeightMode::WeightedDiameterEdgeLength);
		auto out = run(mst);
		ASSERT_TRUE(out);
		EXPECT_TRUE(std::isnan(feature(*out, 1, 2, "mstSortKey")));
		EXPECT_EQ(out->numEdges(), 5);
		EXPECT_TRUE(GraphUtils::isAcyclic(*out));
		EXPECT_EQ(componentCount(*out), 1);
	}
}

TEST(MinimumSpanningTree, DiametersAreMeasuredInTheLabelMapWhenMissing)
{
	// Square loop A-B-C-D in the plane z = 0; the vessel along D-A is thin, the others thick. The
	// graph has no diameters: they come from the label map, and the thin edge is the one cut.
	const ImageDescriptorWorld geometry(ImageDescriptor(ImageDescriptor::UnsignedByte, 40, 40, 40));
	const std::vector<Eigen::Vector3d> corners{{-8, -8, 0}, {8, -8, 0}, {8, 8, 0}, {-8, 8, 0}};
	std::vector<LabelTube> tubes;
	for (std::size_t i = 0; i < 4; ++i)
		tubes.push_back({corners[i], corners[(i + 1) % 4], i == 3 ? 1.5 : 4.0});
	auto labels = labelSet(paintLabelTubes(geometry, ImageDescriptor::UnsignedByte, tubes));

	Graph g(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	for (const auto& p : corners)
		g.addNode(Graph::NodeInfo(p, {}));
	for (unsigned long i = 1; i <= 4; ++i)
		g.addEdge(i, i % 4 + 1, {});

	for (auto mode : {WeightMode::Diameter, WeightMode::WeightedDiameterEdgeLength})
	{
		SCOPED_TRACE(static_cast<int>(mode));
		// The label set is passed as the second argument; with nullptr, an all-zero diameter fails
		// as at 305.
		MinimumSpanningTreeAlgorithm mst(g, labels.get());
		mst.m_weightMode.setValue(mode);
		auto out = run(mst);
		ASSERT_TRUE(out);
		EXPECT_EQ(mst.status(), Algorithm::Success);
		EXPECT_EQ(edgesOf(*out), (EdgeSet{{1, 2}, {2, 3}, {3, 4}}));
		// The thick tubes are built with 4.0; the measured diameter is expected near 8, within 1.5
		// for voxel rounding.
		EXPECT_NEAR(feature(*out, 1, 2, "diameter"), 8.0, 1.5);
	}

	// Labels whose pixels cannot be measured: the failure of a missing diameter, status 3.
	auto unmeasurable = std::make_unique<SharedImageSet>(std::make_shared<SharedImage>(ImageDescriptorWorld(ImageDescriptor(ImageDescriptor::HalfFloat, 4, 4, 4))));
	auto emptySet = std::make_unique<SharedImageSet>();
	// An image whose pixels cannot be measured and an image set with no image both end as a
	// missing diameter.
	for (SharedImageSet* set : {unmeasurable.get(), emptySet.get()})
	{
		MinimumSpanningTreeAlgorithm mst(g, set);
		mst.m_weightMode.setValue(WeightMode::Diameter);
		Log::Capture log;
		mst.compute();
		EXPECT_EQ(mst.status(), Algorithm::IncompleteInput);
		EXPECT_TRUE(log.contains(Log::Error, "Failed to build MST keys."));
		// Exactly three messages are expected: the mode info line, the reason, and the final
		// failure.
		EXPECT_EQ(log.messages().size(), 3u) << "mode, reason, failure";
	}
}

// Parameters and life cycle -------------------------------------------------------------------

TEST(MinimumSpanningTree, ParametersAndFeatureChoiceVisibility)
{
	Graph g(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	g.getOrCreateEdgeFeatureIdx("length", 0.0);
	MinimumSpanningTreeAlgorithm mst(g, nullptr);
	// The feature choice lists "diameter" even though the graph holds only "length".
	EXPECT_EQ(mst.m_edgeFeatureName.attribute("values"), "diameter,length");
	// The feature name parameter is hidden unless the mode is UserDefined, and showing or hiding
	// it follows each setValue on the mode (431-434).
	EXPECT_EQ(mst.m_edgeFeatureName.attribute("hidden"), "true");
	EXPECT_EQ(mst.m_edgeFeatureName.paramType(), 9);
	EXPECT_EQ(mst.m_weightMode.paramType(), 8);
	EXPECT_EQ(mst.m_weightMode.attribute("values"), "EdgeLength, Diameter, WeightedDiameterEdgeLength, UserDefined");
	// Parameters can be looked up by name, and the lookup returns the member itself.
	EXPECT_EQ(mst.parameter("pruneBySegment"), &mst.m_pruneBySegment);

	mst.m_weightMode.setValue(WeightMode::UserDefined);
	EXPECT_EQ(mst.m_edgeFeatureName.attribute("hidden"), "false");
	mst.m_weightMode.setValue(WeightMode::EdgeLength);
	EXPECT_EQ(mst.m_edgeFeatureName.attribute("hidden"), "true");
}

TEST(MinimumSpanningTree, DirectedInputKeepsEarlierOutput)
{
	Graph g(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	addNodes(g, 2);
	g.addEdge(1, 2, {});
	MinimumSpanningTreeAlgorithm mst(g, nullptr);
	mst.compute();
	// output() only lends the pointer; the algorithm still owns the graph.
	const Graph* earlier = mst.output();
	ASSERT_TRUE(earlier);

	Graph directed(Graph::Type::Directed, Graph::Dimension::ThreeD);
	MinimumSpanningTreeAlgorithm onDirected(directed, nullptr);
	Log::Capture log;
	onDirected.compute();
	EXPECT_EQ(onDirected.status(), Algorithm::InvalidInput);
	EXPECT_TRUE(log.contains(Log::Error, "This algorithm only works for undirected graphs."));
	// A directed input never produces a result, so there is nothing to take.
	EXPECT_TRUE(onDirected.takeOutput().empty());

	// Same algorithm, graph turned directed in between: the earlier output stays.
	g.setType(Graph::Type::Directed);
	// The input's type is checked on each compute, not only at construction. A failing run leaves
	// the earlier output in place rather than clearing it.
	mst.compute();
	EXPECT_EQ(mst.status(), Algorithm::InvalidInput);
	EXPECT_EQ(mst.output(), earlier);
	EXPECT_EQ(mst.takeOutput().size(), 1u);
	// The first takeOutput emptied the holder, so a second one finds nothing.
	EXPECT_TRUE(mst.takeOutput().empty());
}

TEST(MinimumSpanningTree, CreateCompatible)
{
	Graph g1(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	Graph g2(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	struct Case
	{
		const char* name;
		DataList data;
		bool expected;
	};
	SharedImageSet labels;
	SharedImageSet labels2;
	Data other("mesh");
	// Accepted: exactly one graph, optionally with one image set, in either order. Any second
	// graph, second image set, foreign data or null entry refuses.
	const std::vector<Case> cases{
		{"one graph", {&g1}, true},
		{"graph and image set", {&labels, &g1}, true},
		{"no data", {}, false},
		{"image set alone", {&labels}, false},
		{"two graphs", {&g1, &g2}, false},
		{"two image sets", {&g1, &labels, &labels2}, false},
		{"other data", {&g1, &other}, false},
		{"empty entry", {&g1, nullptr}, false},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		// With a null out-pointer createCompatible only checks. With a real one it also creates
		// the algorithm, which the caller owns and deletes at 494.
		EXPECT_EQ(MinimumSpanningTreeAlgorithm::createCompatible(c.data, nullptr), c.expected);
		Algorithm* out = nullptr;
		EXPECT_EQ(MinimumSpanningTreeAlgorithm::createCompatible(c.data, &out), c.expected);
		EXPECT_EQ(out != nullptr, c.expected);
		delete out;
	}
}

// Kruskal forest and segment pruning -----------------------------------------------------------

TEST(MinimumSpanningTree, ForestShapes)
{
	// No edges: nothing removed.
	{
		Graph g(Graph::Type::Undirected, Graph::Dimension::ThreeD);
		addNodes(g, 3);
		// Isolated nodes survive even with pruning on.
		auto out = runStoredKeys(g, true);
		ASSERT_TRUE(out);
		EXPECT_EQ(out->numNodes(), 3);
	}
	// A tree stays as it is, with and without pruning.
	for (bool prune : {false, true})
	{
		Graph g(Graph::Type::Undirected, Graph::Dimension::ThreeD);
		addNodes(g, 5);
		addEdge(g, 1, 2, {{"mstSortKey", 0.3}});
		addEdge(g, 2, 3, {{"mstSortKey", 0.1}});
		addEdge(g, 2, 4, {{"mstSortKey", 0.2}});
		addEdge(g, 4, 5, {{"mstSortKey", 0.9}});
		auto out = runStoredKeys(g, prune);
		ASSERT_TRUE(out);
		EXPECT_EQ(edgesOf(*out), edgesOf(g));
	}
	// Two components with one cycle each give two trees.
	{
		Graph g(Graph::Type::Undirected, Graph::Dimension::ThreeD);
		addNodes(g, 7);
		// Keys are 0.1 * (a + b). In the triangle, 2-3 has the largest key 0.5 and is cut. In the
		// square, 6-7 has 1.3 and is cut. That leaves 7 - 2 = 5 edges.
		for (auto [a, b] : EdgeSet{{1, 2}, {2, 3}, {3, 1}, {4, 5}, {5, 6}, {6, 7}, {7, 4}})
			addEdge(g, a, b, {{"mstSortKey", 0.1 * static_cast<double>(a + b)}});
		auto out = runStoredKeys(g, false);
		ASSERT_TRUE(out);
		EXPECT_EQ(out->numEdges(), 5);
		EXPECT_TRUE(GraphUtils::isAcyclic(*out));
		EXPECT_EQ(componentCount(*out), 2);
	}
}

TEST(MinimumSpanningTree, SquareLosesOneEdgeOrEverythingWithPruning)
{
	auto square = [] {
		Graph g(Graph::Type::Undirected, Graph::Dimension::ThreeD);
		addNodes(g, 4);
		addEdge(g, 1, 2, {{"mstSortKey", 0.1}});
		addEdge(g, 2, 3, {{"mstSortKey", 0.2}});
		addEdge(g, 3, 4, {{"mstSortKey", 0.3}});
		addEdge(g, 4, 1, {{"mstSortKey", 0.4}});
		return g;
	};
	Graph plain = square();
	auto out = runStoredKeys(plain, false);
	ASSERT_TRUE(out);
	EXPECT_EQ(edgesOf(*out), (EdgeSet{{1, 2}, {2, 3}, {3, 4}}));

	// A bare ring has no branch node: the walks from 4 and 1 collect all four nodes.
	Graph pruned = square();
	out = runStoredKeys(pruned, true);
	ASSERT_TRUE(out);
	// Pruning removes whole nodes, not only the rejected edge, so the output here is empty.
	EXPECT_EQ(out->numNodes(), 0);
}

TEST(MinimumSpanningTree, PruningRemovesTheWeakerSegmentBetweenBranchNodes)
{
	// u=1 - x1=2 - x2=3 - v=4 and u - y1=5 - v; u and v also lead out to 6 and 7. The segment
	// through y1 has the larger keys; whichever of its two edges is rejected, all of y1 goes.
	for (bool rejectNearU : {true, false})
	{
		SCOPED_TRACE(rejectNearU ? "u-y1 rejected" : "y1-v rejected");
		Graph g(Graph::Type::Undirected, Graph::Dimension::ThreeD);
		addNodes(g, 7);
		for (auto [a, b] : EdgeSet{{1, 2}, {2, 3}, {3, 4}, {1, 6}, {4, 7}})
			addEdge(g, a, b, {{"mstSortKey", 0.1}});
		// The 0.1 edges join 6-1-2-3-4-7 first, the 0.5 edge then attaches 5, and the 0.6 edge
		// closes the cycle and is rejected.
		addEdge(g, 1, 5, {{"mstSortKey", rejectNearU ? 0.6 : 0.5}});
		addEdge(g, 5, 4, {{"mstSortKey", rejectNearU ? 0.5 : 0.6}});

		auto out = runStoredKeys(g, true);
		ASSERT_TRUE(out);
		EXPECT_EQ(nodesOf(*out), (std::set<unsigned long>{1, 2, 3, 4, 6, 7}));
		EXPECT_EQ(edgesOf(*out), (EdgeSet{{1, 2}, {2, 3}, {3, 4}, {1, 6}, {4, 7}}));
		EXPECT_TRUE(keepsGraphInvariants(*out));
	}
}

TEST(MinimumSpanningTree, SelfLoopIsRemovedAndPruningWalksFromItsNode)
{
	// Star with centre 2 and leaves 1, 3, 4; a self loop on 4.
	auto star = [] {
		Graph g(Graph::Type::Undirected, Graph::Dimension::ThreeD);
		addNodes(g, 4);
		addEdge(g, 1, 2, {{"mstSortKey", 0.1}});
		addEdge(g, 2, 3, {{"mstSortKey", 0.1}});
		addEdge(g, 2, 4, {{"mstSortKey", 0.1}});
		addEdge(g, 4, 4, {{"mstSortKey", 0.1}});
		return g;
	};
	Graph plain = star();
	auto out = runStoredKeys(plain, false);
	ASSERT_TRUE(out);
	// Without pruning only the loop goes; the star is already a tree.
	EXPECT_EQ(edgesOf(*out), (EdgeSet{{1, 2}, {2, 3}, {2, 4}}));

	// Node 4 keeps one neighbour after its loop goes: the walk removes it up to the centre.
	Graph pruned = star();
	out = runStoredKeys(pruned, true);
	ASSERT_TRUE(out);
	EXPECT_EQ(nodesOf(*out), (std::set<unsigned long>{1, 2, 3}));
	EXPECT_TRUE(keepsGraphInvariants(*out));
}

// Independent check against Boost Graph Library -------------------------------------------------

namespace
{
	using BoostGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS, boost::no_property, boost::property<boost::edge_weight_t, double>>;

	/// Sum of the weights of Boost's minimum spanning forest.
	double boostForestWeight(int n, const std::vector<std::tuple<int, int, double>>& edges, std::size_t* forestEdges = nullptr)
	{
		// Vertices are 0..n-1, so the 0-based test indices map straight onto Boost's vecS graph.
		BoostGraph bg(static_cast<std::size_t>(n));
		for (const auto& [a, b, w] : edges)
			boost::add_edge(static_cast<std::size_t>(a), static_cast<std::size_t>(b), w, bg);
		std::vector<boost::graph_traits<BoostGraph>::edge_descriptor> forest;
		// Boost writes the edges of a minimum-weight spanning forest; every component gets its own
		// tree.
		boost::kruskal_minimum_spanning_tree(bg, std::back_inserter(forest));
		double total = 0.0;
		for (const auto& e : forest)
			total += boost::get(boost::edge_weight, bg, e);
		// The count is optional, so callers that only need the total pass nothing.
		if (forestEdges)
			*forestEdges = forest.size();
		return total;
	}

	/// A random simple graph on n nodes: m distinct pairs, no self loops.
	std::vector<std::pair<int, int>> randomPairs(int n, int m, std::mt19937& rng)
	{
		std::uniform_int_distribution<int> node(0, n - 1);
		std::set<std::pair<int, int>> pairs;
		// Drawing repeats until m distinct pairs exist, so m must be at most n(n - 1)/2 or the
		// loop cannot end.
		while (static_cast<int>(pairs.size()) < m)
		{
			int a = node(rng), b = node(rng);
			if (a == b)
				continue;
			// Stored smaller first, so a-b and b-a count as one pair.
			pairs.emplace(std::min(a, b), std::max(a, b));
		}
		// The pairs come back in sorted order; randomness in which pair gets which weight comes
		// from the shuffle at 656.
		return {pairs.begin(), pairs.end()};
	}
}

TEST(MinimumSpanningTreeVsBoost, KruskalCoreMatchesOnDistinctAndTiedWeights)
{
	std::mt19937 rng(42);
	for (bool ties : {false, true})
		for (int round = 0; round < 5; ++round)
		{
			SCOPED_TRACE(::testing::Message() << (ties ? "tied" : "distinct") << " round " << round);
			const int n = 300;
			const auto pairs = randomPairs(n, 700, rng);
			std::vector<int> weights(pairs.size());
			std::iota(weights.begin(), weights.end(), 1);
			std::shuffle(weights.begin(), weights.end(), rng);
			MstEdgeList edges;
			std::vector<std::tuple<int, int, double>> boostEdges;
			for (std::size_t i = 0; i < pairs.size(); ++i)
			{
				// Without ties the weights are a permutation of 1..700, all distinct. With ties,
				// `% 4` leaves only 0..3, so many spanning forests are equally good and only the
				// total weight is compared.
				const double w = ties ? static_cast<double>(weights[i] % 4) : static_cast<double>(weights[i]);
				edges.emplace_back(pairs[i].first, pairs[i].second, w);
				boostEdges.emplace_back(pairs[i].first, pairs[i].second, w);
			}
			sortMstEdges(edges);
			const auto [kept, rejected] = getMinimumSpanningTree(edges);
			double total = 0.0;
			for (const auto& e : kept)
				total += std::get<2>(e);
			std::size_t boostCount = 0;
			// Integer-valued doubles sum exactly, so EXPECT_EQ on the totals is exact and needs no
			// tolerance.
			EXPECT_EQ(total, boostForestWeight(n, boostEdges, &boostCount));
			EXPECT_EQ(kept.size(), boostCount);
			// Every edge lands in exactly one of the two lists.
			EXPECT_EQ(kept.size() + rejected.size(), edges.size());
		}
}

TEST(MinimumSpanningTreeVsBoost, UserDefinedWeightsGiveAMaximumSpanningForest)
{
	// Keys are inverse weights, so the forest maximises the weight: Boost's minimum under 1/w.
	std::mt19937 rng(3);
	for (bool ties : {false, true})
	{
		SCOPED_TRACE(ties ? "tied" : "distinct");
		const int n = 250;
		const auto pairs = randomPairs(n, 600, rng);
		Graph g(Graph::Type::Undirected, Graph::Dimension::ThreeD);
		addNodes(g, n);
		std::vector<std::tuple<int, int, double>> boostEdges;
		std::map<std::pair<unsigned long, unsigned long>, double> weightOf;
		for (std::size_t i = 0; i < pairs.size(); ++i)
		{
			// Distinct weights are 1 + 0.5 * i; tied ones cycle through 1, 2 and 3. Halves sum
			// exactly in double, so 709 compares with EXPECT_EQ.
			const double w = ties ? 1.0 + static_cast<double>(i % 3) : 1.0 + static_cast<double>(i) * 0.5;
			const auto a = static_cast<unsigned long>(pairs[i].first + 1);
			const auto b = static_cast<unsigned long>(pairs[i].second + 1);
			addEdge(g, a, b, {{"w", w}});
			weightOf[{a, b}] = w;
			// Boost minimises, so the weight is negated; its minimum under -w is the maximum under
			// w, which is what inverse keys select.
			boostEdges.emplace_back(pairs[i].first, pairs[i].second, -w);
		}
		MinimumSpanningTreeAlgorithm mst(g, nullptr);
		mst.m_weightMode.setValue(WeightMode::UserDefined);
		mst.m_edgeFeatureName.setValue("w");
		auto out = run(mst);
		ASSERT_TRUE(out);

		double total = 0.0;
		for (const auto& e : edgesOf(*out))
			total += weightOf.at(e);
		std::size_t boostCount = 0;
		EXPECT_EQ(total, -boostForestWeight(n, boostEdges, &boostCount));
		EXPECT_EQ(static_cast<std::size_t>(out->numEdges()), boostCount);
		EXPECT_EQ(out->numNodes(), n);
		EXPECT_TRUE(GraphUtils::isAcyclic(*out));
		// The forest spans each component of the input separately, so the component counts match.
		EXPECT_EQ(componentCount(*out), componentCount(g));
	}
}

TEST(MinimumSpanningTreeVsBoost, EdgeLengthModeKeepsTheLongestEdgesOfEveryCycle)
{
	// Random geometric graph: distinct lengths, many cycles. Mode EdgeLength must give exactly
	// Boost's maximum spanning forest by length.
	std::mt19937 rng(11);
	std::uniform_real_distribution<double> coordinate(0.0, 1.0);
	const int n = 400;
	Graph g(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	std::vector<Eigen::Vector3d> points;
	for (int i = 0; i < n; ++i)
	{
		points.emplace_back(coordinate(rng), coordinate(rng), coordinate(rng));
		g.addNode(Graph::NodeInfo(points.back(), {}));
	}
	std::vector<std::tuple<int, int, double>> boostEdges;
	for (int a = 0; a < n; ++a)
		for (int b = a + 1; b < n; ++b)
		{
			const double length = (points[a] - points[b]).norm();
			// Only pairs closer than 0.18 are joined, which gives a sparse graph with many cycles.
			if (length > 0.18)
				continue;
			g.addEdge(static_cast<unsigned long>(a + 1), static_cast<unsigned long>(b + 1), {});
			// Random real coordinates make lengths distinct, so the maximum forest is unique and
			// the exact edge sets can be compared.
			boostEdges.emplace_back(a, b, -length);
		}
	ASSERT_GT(g.numEdges(), 2 * n) << "the fixture needs cycles";

	BoostGraph bg(static_cast<std::size_t>(n));
	for (const auto& [a, b, w] : boostEdges)
		boost::add_edge(static_cast<std::size_t>(a), static_cast<std::size_t>(b), w, bg);
	std::vector<boost::graph_traits<BoostGraph>::edge_descriptor> forest;
	boost::kruskal_minimum_spanning_tree(bg, std::back_inserter(forest));
	EdgeSet expected;
	for (const auto& e : forest)
	{
		const auto a = static_cast<unsigned long>(boost::source(e, bg) + 1);
		const auto b = static_cast<unsigned long>(boost::target(e, bg) + 1);
		// Written smaller id first to match edgesOf's orientation.
		expected.emplace(std::min(a, b), std::max(a, b));
	}

	MinimumSpanningTreeAlgorithm mst(g, nullptr);
	auto out = run(mst);
	ASSERT_TRUE(out);
	EXPECT_EQ(edgesOf(*out), expected);
	EXPECT_TRUE(keepsGraphInvariants(*out));
}

namespace
{
	/// Mode EdgeLength without pruning the long way round: key the whole copy, run Kruskal on it and
	/// remove the rejected edges one by one.
	std::unique_ptr<Graph> keyWholeCopyAndRemove(const Graph& input, const std::string& featureName)
	{
		auto g = std::make_unique<Graph>(input);
		// Created with default 0 on every edge before the keys overwrite it.
		const auto k = static_cast<std::size_t>(g->getOrCreateEdgeFeatureIdx("mstSortKey", 0.0));
		const auto named = g->getEdgeFeatureIdx(featureName);
		// The named feature is used when it exists; otherwise lengths are computed from positions.
		// So "" and "none" both fall back to positions.
		const auto source = static_cast<std::size_t>(named ? *named : ComputeCommonGraphFeaturesAlgorithm::computeEdgeLengths(*g));
		// The same zero rule as the algorithm: 0 maps to 100, anything else to its inverse.
		g->editEachEdge([&](Graph::EdgeInfo& e, unsigned long, unsigned long) { e.features[k] = e.features[source] == 0.0 ? 100.0 : 1.0 / e.features[source]; });
		// Graph ids may be sparse, so they are numbered densely for the union-find and mapped back
		// at 781.
		const NodeNumbering numbering(*g);
		MstEdgeList edges;
		g->forEachEdge([&](const Graph::EdgeInfo& e, unsigned long a, unsigned long b) {
			edges.emplace_back(static_cast<int>(numbering.index(a)), static_cast<int>(numbering.index(b)), e.features[k]);
		});
		sortMstEdges(edges);
		// Only the rejected list is used: each rejected edge is removed from the full copy, which
		// leaves the forest.
		for (const auto& [a, b, key] : getMinimumSpanningTree(edges).second)
			g->removeEdge(numbering.id(static_cast<std::size_t>(a)), numbering.id(static_cast<std::size_t>(b)));
		return g;
	}
}

TEST(MinimumSpanningTree, EdgeLengthForestEqualsKeyingTheWholeCopy)
{
	// Grid points give many equal lengths, repeated points zero lengths; sparse ids, node and edge
	// properties, a self loop, a stored "length" and a feature to weigh by.
	for (const int n : {300, 5000})
		for (const std::string name : {"", "weight", "length", "none"})
		{
			SCOPED_TRACE(testing::Message() << n << " nodes, feature '" << name << "'");
			Graph g(Graph::Type::Undirected, Graph::Dimension::ThreeD);
			g.setName("vessels");
			Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
			m(0, 3) = 2.5;
			g.setMatrixToWorld(m);
			g.addNodeFeatureDescriptors({{"radius", 1.0}});
			g.addEdgeFeatureDescriptors({{"length", 0.0}, {"weight", 0.0}});
			std::mt19937 rng(static_cast<unsigned>(n) + static_cast<unsigned>(name.size()));
			// Few cells for many nodes give repeated positions (zero lengths) and many equal
			// lengths, so ties and the zero rule are both exercised.
			std::uniform_int_distribution<int> cell(0, n < 1000 ? 6 : 20);
			for (int i = 0; i < n; ++i)
			{
				Graph::NodeInfo info(Eigen::Vector3d(cell(rng), cell(rng), cell(rng)), {static_cast<double>(i)});
				if (i % 10 == 0)
					info.properties.setParam("mark", i);
				// Ids 7i + 3 are sparse and start at 3, testing the mapping between ids and
				// indices.
				g.addOrReplaceNode(7 * static_cast<unsigned long>(i) + 3, std::move(info));
			}
			for (int e = 0; e < 3 * n; ++e)
			{
				const unsigned long a = 7 * (rng() % static_cast<unsigned long>(n)) + 3;
				// Edge 5 is a self loop on a random node.
				const unsigned long b = e == 5 ? a : 7 * (rng() % static_cast<unsigned long>(n)) + 3;
				// "length" is e % 5, so every fifth stored length is 0; "weight" is 0..3.
				Graph::EdgeInfo info{{static_cast<double>(e % 5), static_cast<double>(rng() % 4)}, {}};
				if (e % 13 == 0)
					info.properties.setParam("note", std::string("e") + std::to_string(e));
				g.addEdge(a, b, std::move(info));
			}
			// A copy taken before the run is the reference input for the long way round.
			const Graph input = g;

			MinimumSpanningTreeAlgorithm mst(g, nullptr);
			mst.m_edgeFeatureName.setValue(name);
			auto out = run(mst);
			ASSERT_EQ(mst.status(), Algorithm::Success);
			ASSERT_TRUE(out);
			const auto expected = keyWholeCopyAndRemove(input, name);

			EXPECT_EQ(out->name(), expected->name());
			EXPECT_EQ(out->matrixToWorld(), expected->matrixToWorld());
			EXPECT_EQ(out->components().all().size(), expected->components().all().size());
			// Without pruning no node is removed, so the highest id must match.
			EXPECT_EQ(out->maxNodeId(), expected->maxNodeId());
			EXPECT_EQ(out->nodeFeatureDescriptors(), expected->nodeFeatureDescriptors());
			EXPECT_EQ(out->edgeFeatureDescriptors(), expected->edgeFeatureDescriptors());
			ASSERT_EQ(out->numNodes(), expected->numNodes());
			EXPECT_EQ(out->numEdges(), expected->numEdges());
			for (const auto& [id, node] : expected->nodes())
			{
				ASSERT_TRUE(out->nodes().contains(id));
				EXPECT_EQ(out->nodes().at(id).data, node.data) << id;
				// Comparing each node's neighbourhood checks that the same edges were removed,
				// with the adjacency on both ends updated.
				EXPECT_EQ(out->neighborhood(id), node.adjacency) << "node " << id;
			}
			expectGraphInvariants(*out);
			// The input is left as it was.
			EXPECT_EQ(g.numEdges(), input.numEdges());
			EXPECT_EQ(g.edgeFeatureDescriptors(), input.edgeFeatureDescriptors());
		}
}

TEST(MinimumSpanningTreeAlgorithm, LengthsFromPositionsThatAreNotFiniteAreRefused)
{
	Graph g(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	addNodes(g, 3);
	// Node 2 gets y = inf, so any length computed from its position would not be finite.
	g.editEachNode([](unsigned long id, Graph::NodeInfo& node) { node.position = Eigen::Vector3d(double(id), id == 2 ? std::numeric_limits<double>::infinity() : 0.0, 0.0); });
	addEdge(g, 1, 2, {});
	addEdge(g, 2, 3, {});
	addEdge(g, 3, 1, {});
	MinimumSpanningTreeAlgorithm mst(g, nullptr);
	Log::Capture capture;
	// The run fails before producing any output, and the message names the node and its position.
	EXPECT_EQ(run(mst), nullptr);
	EXPECT_EQ(mst.status(), Algorithm::InvalidInput);
	EXPECT_TRUE(capture.contains(Log::Error, "The minimum spanning tree needs finite node positions, but node 2 lies at (2, inf, 0); the graph is unchanged."));
	// Stored lengths need no positions.
	g.addEdgeFeatureDescriptors({{"length", 1.0}});
	MinimumSpanningTreeAlgorithm stored(g, nullptr);
	stored.m_edgeFeatureName.setValue("length");
	EXPECT_NE(run(stored), nullptr);
	EXPECT_EQ(stored.status(), Algorithm::Success);
}
