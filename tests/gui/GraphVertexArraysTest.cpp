// GraphVertexArraysTest.cpp - the vertex arrays filled in many small node ranges must equal those
// of one plain walk over the graph (nodes in id order, edges as forEachEdge gives them), for every
// way of colouring; and the colour mapper is asked for only when an edge needs it.
#include "gui/GraphVertexArrays.h"

#include "graph/Graph.h"
#include "gui/GraphDataController.h"

#include "support/GlTestContext.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <random>
#include <tuple>

using namespace Tervanix;

namespace
{
	using Arrays = detail::GraphVertexArrays::Arrays;
	using Settings = detail::GraphVertexArrays::Settings;

	// Each test takes its setup and teardown from Testing::GlTest; this fixture adds nothing of
	// its own.
	class GlGraphVertexArrays : public Testing::GlTest
	{
	};

	// Ids with gaps, self loops, "color" properties on some nodes and edges, one node and one
	// edge feature; directed graphs also get markers and edges both ways.
	Graph randomGraph(Graph::Type type, Graph::Dimension dimension)
	{
		Graph g(type, dimension);
		g.addNodeFeatureDescriptors({{"radius", 0.0}});
		g.addEdgeFeatureDescriptors({{"diameter", 0.0}});
		// The seed is fixed at 5, so every call builds the same graph, and each case compares
		// arrays of identical input.
		std::mt19937 random(5);
		std::uniform_real_distribution<double> coordinate(-10.0, 10.0);
		std::vector<unsigned long> ids;
		// Of the 300 nodes, those with i % 7 == 0 get a colour that must override the point
		// colour: 43 of them (i = 0, 7, …, 294).
		for (int i = 0; i < 300; ++i)
		{
			Graph::NodeInfo node(Eigen::Vector3d(coordinate(random), coordinate(random), coordinate(random)), {coordinate(random)});
			if (i % 7 == 0)
				node.properties.setParam("color", Eigen::Vector4d(0.1, 0.2, 0.3, 0.4));
			ids.push_back(g.addNode(std::move(node)));
			// On every fifth pass a node is added and removed at once, which leaves gaps in the
			// ids, so ranges cannot rely on consecutive ids.
			if (i % 5 == 0)
				g.removeNode(g.addNode(Graph::NodeInfo()));
		}
		// Draws an index into ids (0 to 299), so edges only join nodes that still exist.
		std::uniform_int_distribution<std::size_t> pick(0, ids.size() - 1);
		for (int e = 0; e < 500; ++e)
		{
			const unsigned long a = ids[pick(random)];
			// Every 50th edge (e = 0, 50, …, 450) is a self loop, 10 in all.
			const unsigned long b = e % 50 == 0 ? a : ids[pick(random)];
			// The one edge feature value lies in -10..10, the span the tests give the mapper.
			Graph::EdgeInfo edge{{coordinate(random)}, {}};
			// Every third edge carries a colour property that replaces the line colour unless a
			// feature colours the edge.
			if (e % 3 == 0)
				edge.properties.setParam("color", Eigen::Vector4d(0.9, 0.8, 0.7, 0.6));
			g.addEdge(a, b, std::move(edge));
		}
		return g;
	}

	// The arrays of one plain walk.
	std::pair<Arrays, Arrays> reference(const Graph& g, const Settings& s, const GraphDataController::FeatureColorMapper& mapper)
	{
		// A "color" property, when present, wins over the default passed in; without it c comes
		// back unchanged.
		auto color = [](const Properties& properties, Eigen::Vector4f c) {
			Eigen::Vector4d v;
			if (properties.param("color", v))
				c = v.cast<float>();
			return c;
		};
		// Only z is zeroed, and only when each vertex is pushed, so the arrow heads are computed
		// from the 3D positions first.
		auto flatten = [&](Eigen::Vector3d p) {
			if (s.flat)
				p.z() = 0.0;
			return p;
		};
		Arrays points;
		Arrays lines;
		// Each drawn node gives one point, in forEachNode order.
		g.forEachNode([&](unsigned long id, const Graph::NodeInfo& node, const Graph::Adjacency& adjacency) {
			if (s.points && detail::GraphVertexArrays::isDrawnNode(id, adjacency, s.onlyNontrivialNodes))
			{
				points.positions.push_back(flatten(node.position));
				points.colors.push_back(color(node.properties, s.pointColor));
			}
		});
		if (s.lines)
			g.forEachEdge([&](const Graph::EdgeInfo& edge, unsigned long, const Graph::NodeInfo& a, unsigned long, const Graph::NodeInfo& b) {
				Eigen::Vector4f ca = color(edge.properties, s.lineColor);
				Eigen::Vector4f cb = ca;
				// An edge feature takes precedence over a node feature and gives both ends one
				// mapped colour; with a node feature, each end takes its own node's colour. Here
				// the mapper is called directly, never through s.mapper.
				if (s.edgeFeature >= 0)
					ca = cb = mapper(edge.features[0]);
				else if (s.nodeFeature >= 0)
				{
					ca = mapper(a.features[0]);
					cb = mapper(b.features[0]);
				}
				// The side vector is perpendicular to the view and the edge, and the two barbs
				// reach back 0.3 of the edge and out by ±side. Example: a=(0,0,0), b=(10,0,0),
				// view z gives e=(10,0,0) and side=0.2·z×(−10,0,0)=(0,−2,0), so the barbs end at
				// (7,−2,0) and (7,2,0).
				const Eigen::Vector3d side = 0.2 * s.viewDirection.cross(Eigen::Vector3d(a.position - b.position));
				const Eigen::Vector3d e = b.position - a.position;
				// Each edge gives one pair of line vertices, or three pairs with arrows, and every
				// arrow vertex takes b's colour.
				std::vector<std::pair<Eigen::Vector3d, Eigen::Vector4f>> vertices{{a.position, ca}, {b.position, cb}};
				if (s.arrows)
					for (const Eigen::Vector3d& p : {b.position, Eigen::Vector3d(b.position + side - 0.3 * e), b.position, Eigen::Vector3d(b.position - side - 0.3 * e)})
						vertices.emplace_back(p, cb);
				for (const auto& [p, c] : vertices)
				{
					lines.positions.push_back(flatten(p));
					lines.colors.push_back(c);
				}
			});
		return {points, lines};
	}

	// Floats are compared bit for bit, so the ranged build must compute each vertex with the same
	// arithmetic as the reference. Sizes are checked first so the indexing below stays in bounds.
	void expectEqual(const Arrays& actual, const Arrays& expected)
	{
		ASSERT_EQ(actual.positions.size(), expected.positions.size());
		ASSERT_EQ(actual.colors.size(), expected.colors.size());
		for (std::size_t i = 0; i < actual.positions.size(); ++i)
		{
			ASSERT_EQ(actual.positions[i], expected.positions[i]) << "vertex " << i;
			ASSERT_EQ(actual.colors[i], expected.colors[i]) << "vertex " << i;
		}
	}
}

TEST_F(GlGraphVertexArrays, RangesGiveThePlainWalksArrays)
{
	// The colour range -10..10 matches the feature values that randomGraph draws.
	GraphDataController::FeatureColorMapper mapper(GlColormap::Preset::Viridis, 256, -10.0, 10.0);
	struct Case
	{
		const char* name;
		Graph::Type type;
		Graph::Dimension dimension;
		bool onlyNontrivial;
		bool arrows;
		int edgeFeature;
		int nodeFeature;
	};
	// Each case is one colouring mode. Only the directed cases turn arrows on, and only the TwoD
	// case also flattens.
	const Case cases[] = {
		{"undirected, plain colours", Graph::Type::Undirected, Graph::Dimension::ThreeD, true, false, -1, -1},
		{"undirected, edge feature", Graph::Type::Undirected, Graph::Dimension::ThreeD, false, false, 0, -1},
		{"directed, arrows, node feature", Graph::Type::Directed, Graph::Dimension::ThreeD, true, true, -1, 0},
		{"flat directed, arrows, plain", Graph::Type::Directed, Graph::Dimension::TwoD, false, true, -1, -1},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		const Graph g = randomGraph(c.type, c.dimension);
		Settings s;
		s.points = true;
		s.onlyNontrivialNodes = c.onlyNontrivial;
		s.pointColor = Eigen::Vector4f(1, 0, 0, 1);
		s.lines = true;
		s.lineColor = Eigen::Vector4f(0, 0, 1, 1);
		s.arrows = c.arrows;
		s.viewDirection = Eigen::Vector3d(0.3, -0.2, 1.0).normalized();
		s.edgeFeature = c.edgeFeature;
		s.nodeFeature = c.nodeFeature;
		// The getter hands out the local mapper by reference; this holds because mapper outlives
		// every build in the test.
		s.mapper = [&]() -> const GraphDataController::FeatureColorMapper& { return mapper; };
		s.flat = c.dimension == Graph::Dimension::TwoD;
		const auto [points, lines] = reference(g, s, mapper);
		// Non-empty reference arrays keep the comparisons from passing on two empty sets.
		ASSERT_FALSE(points.positions.empty());
		ASSERT_FALSE(lines.positions.empty());

		// Ranges of 7 nodes, one range, and again after a larger graph: the same arrays each time.
		detail::GraphVertexArrays small(7);
		// 1 << 20 = 1,048,576 nodes per range, far above the graph's node count, so this build
		// runs as a single range.
		detail::GraphVertexArrays whole(1 << 20);
		// Building with small again after whole checks that reusing one object across builds and
		// range sizes leaves no trace in the result.
		for (detail::GraphVertexArrays* arrays : {&small, &whole, &small})
		{
			arrays->build(g, s);
			expectEqual(arrays->points(), points);
			expectEqual(arrays->lines(), lines);
		}
		// With points off, the point arrays must be empty while the lines stay identical.
		s.points = false;
		small.build(g, s);
		EXPECT_TRUE(small.points().positions.empty());
		expectEqual(small.lines(), lines);
	}
}

TEST_F(GlGraphVertexArrays, RebuiltAfterTheGraphChanges)
{
	// Kept between builds: the numbering of the last nodes. Moved nodes, and other nodes of the
	// same count (one removed, one added), must give the new graph's arrays.
	GraphDataController::FeatureColorMapper mapper(GlColormap::Preset::Viridis, 256, -10.0, 10.0);
	Graph g = randomGraph(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	Settings s;
	s.points = true;
	s.lines = true;
	s.lineColor = Eigen::Vector4f(0, 0, 1, 1);
	s.nodeFeature = 0;
	s.mapper = [&]() -> const GraphDataController::FeatureColorMapper& { return mapper; };
	// Ranges of 16 nodes, so the graph is split across many ranges.
	detail::GraphVertexArrays arrays(16);
	arrays.build(g, s);
	const unsigned long first = g.nodes().begin()->first;
	// This changes both the position and feature 0. With nodeFeature = 0, this node's edge colours
	// change too, so both points and lines differ from the first build.
	g.editNode(first, [](Graph::NodeInfo& node) {
		node.position += Eigen::Vector3d(1, 2, 3);
		node.features[0] = 7.0;
	});
	arrays.build(g, s);
	auto [points, lines] = reference(g, s, mapper);
	expectEqual(arrays.points(), points);
	expectEqual(arrays.lines(), lines);

	// The last id is read before the removal, so the new edge goes to a node that still exists.
	const unsigned long last = g.nodes().rbegin()->first;
	g.removeNode(first);
	// One node removed and one added keeps the node count, so a build that trusted the count alone
	// would keep stale numbering.
	const unsigned long added = g.addNode(Graph::NodeInfo(Eigen::Vector3d(4, 5, 6), {1.0}));
	g.addEdge(added, last, Graph::EdgeInfo{{2.0}, {}});
	arrays.build(g, s);
	std::tie(points, lines) = reference(g, s, mapper);
	expectEqual(arrays.points(), points);
	expectEqual(arrays.lines(), lines);
}

TEST_F(GlGraphVertexArrays, MapperOnlyForAnEdgeThatNeedsIt)
{
	// The nodes have no features and no edge exists yet, so nothing in the first build needs a
	// mapped colour.
	Graph g(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	g.addEdgeFeatureDescriptors({{"diameter", 0.0}});
	g.addNode(Graph::NodeInfo(Eigen::Vector3d(0, 0, 0), {}));
	g.addNode(Graph::NodeInfo(Eigen::Vector3d(1, 0, 0), {}));
	// Counts calls of the s.mapper getter, not calls of the mapper itself.
	int asked = 0;
	GraphDataController::FeatureColorMapper mapper;
	Settings s;
	s.points = true;
	s.lines = true;
	s.edgeFeature = 0;
	s.mapper = [&]() -> const GraphDataController::FeatureColorMapper& {
		++asked;
		return mapper;
	};
	detail::GraphVertexArrays arrays(1);
	// With one node per range, each of the two nodes goes through its own range.
	arrays.build(g, s);
	EXPECT_EQ(asked, 0) << "no edge, no mapper";
	EXPECT_EQ(arrays.points().positions.size(), 2u);

	// Ids 1 and 2 are the two nodes added above.
	g.addEdge(1, 2, Graph::EdgeInfo{{0.5}, {}});
	arrays.build(g, s);
	// One call for the whole build, not one per range or per edge end.
	EXPECT_EQ(asked, 1) << "asked once per build";
	ASSERT_EQ(arrays.lines().colors.size(), 2u);
	// Under the edge feature, both ends take mapper(0.5); index 0 is the first end.
	EXPECT_EQ(arrays.lines().colors[0], mapper(0.5));
}

TEST_F(GlGraphVertexArrays, SmallGraphAfterALargeOne)
{
	// The large graph's storage is let go; the small graph's arrays are whole.
	Graph large(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	// 40001 nodes in a chain give 40000 edges of 2 line vertices each: 80000.
	unsigned long previous = large.addNode(Graph::NodeInfo(Eigen::Vector3d::Zero(), {}));
	for (int i = 1; i <= 40000; ++i)
	{
		const unsigned long id = large.addNode(Graph::NodeInfo(Eigen::Vector3d(i, 0, 0), {}));
		large.addEdge(previous, id, Graph::EdgeInfo());
		previous = id;
	}
	Graph small(Graph::Type::Undirected, Graph::Dimension::TwoD);
	small.addNode(Graph::NodeInfo(Eigen::Vector3d(1, 2, 3), {}));
	small.addNode(Graph::NodeInfo(Eigen::Vector3d(4, 5, 6), {}));
	small.addEdge(1, 2, Graph::EdgeInfo());
	Settings s;
	s.points = true;
	s.lines = true;
	s.lineColor = Eigen::Vector4f(0, 0, 1, 1);
	s.flat = true;
	// Ranges of 1000 nodes, so the large graph takes 41 ranges.
	detail::GraphVertexArrays arrays(1000);
	arrays.build(large, s);
	EXPECT_EQ(arrays.lines().positions.size(), 80000u);
	arrays.build(small, s);
	// Flat mode drops z, so (1,2,3) becomes (1,2,0). Points and lines share these positions
	// because the one edge runs from node 1 to node 2.
	const std::vector<Eigen::Vector3d> expected{{1, 2, 0}, {4, 5, 0}};
	EXPECT_EQ(arrays.points().positions, expected);
	EXPECT_EQ(arrays.lines().positions, expected);
	// The edge has no colour property, so both line vertices take lineColor.
	EXPECT_EQ(arrays.lines().colors, std::vector<Eigen::Vector4f>(2, s.lineColor));
}
