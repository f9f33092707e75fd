// SkeletonToGraphTest.cpp - skeleton images to raw voxel graphs and Graphs: shapes with known node,
// edge and degree counts, world positions, pixel-type rules, redundant-edge removal.
#include "extraction/CenterlineGraphExtractionAlgorithm.h"

#include "sdk/core/Log.h"
#include "sdk/lib/SharedImage.h"
#include "support/GraphInvariants.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace Tervanix;

namespace
{
	using Voxel = std::array<std::int64_t, 3>;

	// Builds a zeroed image and writes value into each listed voxel, so a voxel listed twice is
	// simply written twice; the template parameter lets pixel-type tests reuse it with unsigned
	// short, int or double.
	template <typename T = unsigned char>
	std::shared_ptr<SharedImage> skeletonImage(const Vector3i64& dims, const std::vector<Voxel>& voxels, T value = T(1), int channels = 1)
	{
		std::shared_ptr<TypedImage<T>> image = TypedImage<T>::zeros(dims, channels);
		for (const Voxel& v : voxels)
			image->at(v[0], v[1], v[2]) = value;
		return std::make_shared<SharedImage>(image);
	}

	// Returns count voxels starting at from and stepping by step each time, so
	// segment({2,3,4},{1,0,0},5) gives x = 2..6 at y 3, z 4; a count of zero gives an empty list.
	std::vector<Voxel> segment(Voxel from, const Voxel& step, int count)
	{
		std::vector<Voxel> result;
		for (int i = 0; i < count; ++i)
		{
			result.push_back(from);
			for (int a = 0; a < 3; ++a)
				from[a] += step[a];
		}
		return result;
	}

	// Sorting and removing duplicates matters because joined segments share their meeting voxel:
	// the two arms of the L share (4,1,1), so eight listed voxels become seven, and the node count
	// is compared with this size.
	std::vector<Voxel> join(std::initializer_list<std::vector<Voxel>> parts)
	{
		std::vector<Voxel> all;
		for (const auto& p : parts)
			all.insert(all.end(), p.begin(), p.end());
		std::sort(all.begin(), all.end());
		all.erase(std::unique(all.begin(), all.end()), all.end());
		return all;
	}

	// Each edge sits in both endpoints' adjacency maps, so the edge count is half the total number
	// of entries; this only holds once expectSymmetric has passed.
	int rawEdgeCount(const RawSkeletonGraph& raw)
	{
		std::size_t entries = 0;
		for (const auto& [id, node] : raw.nodes)
			entries += node.adjacency.size();
		return static_cast<int>(entries / 2);
	}

	/// Every edge stored in both adjacency maps with one weight, no self entries, every node touched.
	void expectSymmetric(const RawSkeletonGraph& raw)
	{
		// An ASSERT that fails here only leaves this helper, so the calling test goes on and
		// reports its own expectations as well.
		for (const auto& [id, node] : raw.nodes)
		{
			EXPECT_FALSE(node.adjacency.empty()) << "node " << id << " has no edge";
			for (const auto& [other, weight] : node.adjacency)
			{
				EXPECT_NE(other, id);
				ASSERT_TRUE(raw.nodes.count(other)) << id << " names missing node " << other;
				const auto& back = raw.nodes.at(other).adjacency;
				ASSERT_TRUE(back.count(id)) << "edge " << id << "-" << other << " stored on one side only";
				EXPECT_EQ(back.at(id), weight);
				// Weights are the neighbour offset's L1 length: 1 for a face, 2 for an edge
				// diagonal, 3 for a corner diagonal.
				EXPECT_GE(weight, 1);
				EXPECT_LE(weight, 3);
			}
		}
	}

	// Breadth-first search over the adjacency maps; each unseen start node opens one more
	// component, so the count is independent of map order.
	int rawComponents(const RawSkeletonGraph& raw)
	{
		std::set<unsigned long> seen;
		int components = 0;
		for (const auto& [start, node] : raw.nodes)
		{
			if (seen.count(start))
				continue;
			++components;
			std::deque<unsigned long> queue{start};
			seen.insert(start);
			while (!queue.empty())
			{
				const unsigned long id = queue.front();
				queue.pop_front();
				for (const auto& [next, weight] : raw.nodes.at(id).adjacency)
					if (seen.insert(next).second)
						queue.push_back(next);
			}
		}
		return components;
	}

	std::multiset<std::size_t> degrees(const Graph& graph)
	{
		std::multiset<std::size_t> result;
		graph.forEachNode([&](unsigned long, const Graph::NodeInfo&, const Graph::Adjacency& adjacency) { result.insert(adjacency.size()); });
		return result;
	}

	// Expands (degree, count) pairs into a multiset, e.g. {{1, 2}, {2, 3}} gives {1, 1, 2, 2, 2},
	// the degrees of a five-voxel line.
	std::multiset<std::size_t> degreesOf(std::initializer_list<std::pair<std::size_t, int>> counts)
	{
		std::multiset<std::size_t> result;
		for (auto [degree, count] : counts)
			for (int i = 0; i < count; ++i)
				result.insert(degree);
		return result;
	}

	Eigen::Matrix4d someMatrix()
	{
		// A translation after a rotation about a tilted axis, so world positions would be wrong if
		// any part of the transform were dropped or applied in the wrong order.
		Eigen::Affine3d t = Eigen::Translation3d(10.0, -4.0, 2.5) * Eigen::AngleAxisd(0.4, Eigen::Vector3d(1.0, 2.0, 0.5).normalized());
		return t.matrix();
	}
}

TEST(SkeletonToGraphTest, ShapesGiveTheExpectedNodesEdgesDegreesAndWorldPositions)
{
	struct Case
	{
		std::string name;
		Vector3i64 dims;
		std::vector<Voxel> voxels;
		int edges;
		std::multiset<std::size_t> degrees;
	};
	// Edge counts follow from the shapes: the ring is a 4x4 square outline of twelve voxels and
	// twelve edges once its corner diagonals go; the cluster has twelve cube edges plus two per
	// two-voxel arm, sixteen in all.
	const std::vector<Case> cases = {
		{"line", {10, 8, 6}, segment({2, 3, 4}, {1, 0, 0}, 5), 4, degreesOf({{1, 2}, {2, 3}})},
		// The corner's diagonal shortcut is bridged by the corner voxel and goes.
		{"L", {8, 8, 3}, join({segment({1, 1, 1}, {1, 0, 0}, 4), segment({4, 1, 1}, {0, 1, 0}, 4)}), 6, degreesOf({{1, 2}, {2, 5}})},
		// Diagonal branches have no face neighbours to bridge them: their edges stay.
		{"Y", {12, 10, 5}, join({segment({5, 0, 2}, {0, 1, 0}, 5), segment({4, 5, 2}, {-1, 1, 0}, 3), segment({6, 5, 2}, {1, 1, 0}, 3)}), 10,
			degreesOf({{1, 3}, {2, 7}, {3, 1}})},
		{"ring", {6, 6, 3},
			join({segment({1, 1, 1}, {1, 0, 0}, 4), segment({1, 4, 1}, {1, 0, 0}, 4), segment({1, 1, 1}, {0, 1, 0}, 4), segment({4, 1, 1}, {0, 1, 0}, 4)}), 12,
			degreesOf({{2, 12}})},
		// A 2x2x2 clump keeps only its twelve cube edges; each arm joins its own corner only.
		{"junction cluster", {10, 10, 10},
			join({segment({4, 4, 4}, {1, 0, 0}, 2), segment({4, 5, 4}, {1, 0, 0}, 2), segment({4, 4, 5}, {1, 0, 0}, 2), segment({4, 5, 5}, {1, 0, 0}, 2),
				segment({2, 4, 4}, {1, 0, 0}, 2), segment({6, 5, 5}, {1, 0, 0}, 2)}),
			16, degreesOf({{1, 2}, {2, 2}, {3, 6}, {4, 2}})},
		{"2-D", {8, 6, 1}, join({segment({0, 0, 0}, {1, 0, 0}, 2), segment({1, 1, 0}, {1, 0, 0}, 3), segment({4, 2, 0}, {0, 1, 0}, 3)}), 7,
			degreesOf({{1, 2}, {2, 6}})},
	};

	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		auto skeleton = skeletonImage(c.dims, c.voxels);
		// Unequal spacing on each axis catches an axis mix-up between voxel indices and positions.
		skeleton->setSpacing(Eigen::Vector3d(0.5, 0.75, 1.25));
		skeleton->setMatrixToWorld(someMatrix());

		const std::optional<RawSkeletonGraph> raw = CenterlineGraphExtractionAlgorithm::skeletonAsRawGraph(*skeleton, true);
		ASSERT_TRUE(raw.has_value());
		expectSymmetric(*raw);
		EXPECT_EQ(rawComponents(*raw), 1);

		const std::unique_ptr<Graph> graph = CenterlineGraphExtractionAlgorithm::rawSkeletonGraphToGraph(*raw, skeleton->descriptorWorld(), nullptr);
		ASSERT_TRUE(graph);
		EXPECT_TRUE(keepsGraphInvariants(*graph));
		EXPECT_EQ(graph->type(), Graph::Type::Undirected);
		// A single slice must give a two-dimensional graph, which the 2-D case checks below
		// through its z coordinate.
		EXPECT_EQ(graph->dimension(), c.dims[2] == 1 ? Graph::Dimension::TwoD : Graph::Dimension::ThreeD);
		// Every voxel in these shapes touches another, so each becomes exactly one node.
		EXPECT_EQ(graph->numNodes(), static_cast<int>(c.voxels.size()));
		EXPECT_EQ(graph->numEdges(), c.edges);
		EXPECT_EQ(degrees(*graph), c.degrees);
		EXPECT_TRUE(graph->matrixToWorld().isApprox(someMatrix()));

		// Ids 1..n in ascending voxel index; each node sits at its voxel centre in world space.
		std::vector<Voxel> byIndex = c.voxels;
		// Sorting by z, then y, then x follows the linear index x + w * (y + h * z), the order in
		// which ids 1..n are expected to be given out.
		std::sort(byIndex.begin(), byIndex.end(), [](const Voxel& a, const Voxel& b) { return std::tie(a[2], a[1], a[0]) < std::tie(b[2], b[1], b[0]); });
		const Eigen::Matrix4d pixelToWorld = skeleton->pixelToWorldMatrix();
		unsigned long expectedId = 1;
		graph->forEachNode([&](unsigned long id, const Graph::NodeInfo& node) {
			ASSERT_EQ(id, expectedId);
			const Voxel& v = byIndex[expectedId - 1];
			// Node positions are stored in image space; the graph's own matrix must bring them to
			// the same world point that the skeleton's pixel-to-world matrix gives for the voxel.
			const Eigen::Vector4d world = graph->matrixToWorld() * node.position.homogeneous();
			const Eigen::Vector4d expected = pixelToWorld * Eigen::Vector4d(double(v[0]), double(v[1]), double(v[2]), 1.0);
			EXPECT_TRUE(world.isApprox(expected, 1e-12)) << "node " << id << " at " << world.transpose() << ", voxel centre at " << expected.transpose();
			if (c.dims[2] == 1)
			{
				// Exact equality: a 2-D graph's positions keep z at zero rather than carrying the
				// slice's image-space offset.
				EXPECT_EQ(node.position.z(), 0.0);
			}
			EXPECT_EQ(graph->edgeFeatureDescriptors().size(), 1u);
			++expectedId;
		});
		// The single edge feature is expected to start at zero on every edge.
		graph->forEachEdge([&](const Graph::EdgeInfo& edge, unsigned long, unsigned long) { EXPECT_EQ(edge.features, std::vector<double>{0.0}); });
	}
}

TEST(SkeletonToGraphTest, RedundantDiagonalGoesOnlyWhenFaceNeighboursBridgeIt)
{
	// (0,0), (1,0), (1,1) in 2-D: weights 1, 1, 2; the diagonal is bridged by (1,0).
	auto bridged = skeletonImage({4, 4, 1}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
	// In a 4x4 slice, voxel (1,1,0) has index 1 + 4 * 1 = 5; unpruned, node 0 keeps both its face
	// edge to 1 and its weight-2 diagonal to 5.
	const RawSkeletonGraph kept = *CenterlineGraphExtractionAlgorithm::skeletonAsRawGraph(*bridged, false);
	ASSERT_EQ(kept.nodes.size(), 3u);
	EXPECT_EQ(kept.nodes.at(0).adjacency, (RawSkeletonGraph::Adjacency{{1, 1}, {5, 2}}));
	EXPECT_EQ(kept.nodes.at(1).adjacency, (RawSkeletonGraph::Adjacency{{0, 1}, {5, 1}}));
	const RawSkeletonGraph pruned = *CenterlineGraphExtractionAlgorithm::skeletonAsRawGraph(*bridged, true);
	// With removal, the diagonal 0-5 is dropped from both ends because 0-1-5 joins the same pair
	// through face steps.
	EXPECT_EQ(pruned.nodes.at(0).adjacency, (RawSkeletonGraph::Adjacency{{1, 1}}));
	EXPECT_EQ(pruned.nodes.at(5).adjacency, (RawSkeletonGraph::Adjacency{{1, 1}}));

	// Joined only diagonally: the edge is the only connection and stays.
	auto diagonal = skeletonImage({4, 4, 1}, {{0, 0, 0}, {1, 1, 0}});
	const RawSkeletonGraph lone = *CenterlineGraphExtractionAlgorithm::skeletonAsRawGraph(*diagonal, true);
	EXPECT_EQ(lone.nodes.at(0).adjacency, (RawSkeletonGraph::Adjacency{{5, 2}}));
}

// Setting voxels 1..10 on each axis leaves a zero border, so no block voxel lies on the image's
// edge.
TEST(SkeletonToGraphTest, SolidBlockReducesToItsFaceGridWithoutExploding)
{
	// A skeleton that is not thin: every voxel has up to 26 neighbours. The depth-bounded search
	// must still finish at once and leave exactly the 6-connected grid.
	std::vector<Voxel> all;
	for (int z = 0; z < 10; ++z)
		for (int y = 0; y < 10; ++y)
			for (int x = 0; x < 10; ++x)
				all.push_back({x + 1, y + 1, z + 1});
	auto block = skeletonImage({12, 12, 12}, all);

	const RawSkeletonGraph dense = *CenterlineGraphExtractionAlgorithm::skeletonAsRawGraph(*block, false);
	EXPECT_EQ(dense.nodes.size(), 1000u);
	// 3*10*10*9 face + 6*10*9*9 edge diagonal + 4*9*9*9 corner diagonal pairs.
	EXPECT_EQ(rawEdgeCount(dense), 2700 + 4860 + 2916);

	const RawSkeletonGraph grid = *CenterlineGraphExtractionAlgorithm::skeletonAsRawGraph(*block, true);
	expectSymmetric(grid);
	EXPECT_EQ(grid.nodes.size(), 1000u);
	// Only the 2700 face edges of weight 1 survive, since every diagonal of the block is bridged
	// by face steps.
	EXPECT_EQ(rawEdgeCount(grid), 2700);
	for (const auto& [id, node] : grid.nodes)
		for (const auto& [other, weight] : node.adjacency)
			EXPECT_EQ(weight, 1);
}

TEST(SkeletonToGraphTest, RedundantEdgeRemovalNeverDisconnects)
{
	// A fixed seed keeps the five random 9x9x9 fills the same on every run.
	std::mt19937 random(7);
	std::bernoulli_distribution filled(0.35);
	for (int trial = 0; trial < 5; ++trial)
	{
		SCOPED_TRACE(trial);
		std::vector<Voxel> voxels;
		for (int z = 0; z < 9; ++z)
			for (int y = 0; y < 9; ++y)
				for (int x = 0; x < 9; ++x)
					if (filled(random))
						voxels.push_back({x, y, z});
		auto image = skeletonImage({9, 9, 9}, voxels);
		const RawSkeletonGraph before = *CenterlineGraphExtractionAlgorithm::skeletonAsRawGraph(*image, false);
		const RawSkeletonGraph after = *CenterlineGraphExtractionAlgorithm::skeletonAsRawGraph(*image, true);
		expectSymmetric(after);
		EXPECT_EQ(after.nodes.size(), before.nodes.size());
		EXPECT_EQ(rawComponents(after), rawComponents(before));
		// At a 35% fill some diagonal is always expected to be bridged, so removal must drop at
		// least one edge while keeping node and component counts.
		EXPECT_LT(rawEdgeCount(after), rawEdgeCount(before));
	}
}

namespace
{
	/// The rule as written down, on ordered maps and voxel by voxel: the oracle for the reading and
	/// the order-dependent removal of redundant diagonals.
	RawSkeletonGraph voxelByVoxel(TypedImage<float>& image, bool removeRedundantEdges)
	{
		// Offsets tried from each centre; none has a negative z, so only the upper z bound is
		// checked below.
		static constexpr int offsets[][3] = {{1, 0, 0}, {0, -1, 0}, {-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {0, 0, 1}, {-1, 0, 1}, {1, 0, 1}, {0, -1, 1}, {-1, -1, 1},
			{1, -1, 1}, {0, 1, 1}, {-1, 1, 1}, {1, 1, 1}};
		const std::int64_t w = image.width(), h = image.height(), d = image.slices();
		RawSkeletonGraph raw;
		for (std::int64_t z = 0; z < d; ++z)
			for (std::int64_t y = 0; y < h; ++y)
				for (std::int64_t x = 0; x < w; ++x)
				{
					// A centre is any voxel not equal to zero, so a NaN counts as one; a neighbour
					// below must compare greater than 0.5, which NaN never does.
					if (image.at(x, y, z) == 0.0f)
						continue;
					for (const auto& o : offsets)
					{
						const std::int64_t nx = x + o[0], ny = y + o[1], nz = z + o[2];
						if (nx < 0 || ny < 0 || nx >= w || ny >= h || nz >= d || !(image.at(nx, ny, nz) > 0.5f))
							continue;
						// Node ids are linear voxel indices, x + w * (y + h * z).
						const unsigned long a = static_cast<unsigned long>(x + w * (y + h * z)), b = static_cast<unsigned long>(nx + w * (ny + h * nz));
						// Both directions get the same weight, the offset's L1 length, keeping the
						// map symmetric.
						raw.nodes[a].adjacency[b] = raw.nodes[b].adjacency[a] = std::abs(o[0]) + std::abs(o[1]) + std::abs(o[2]);
					}
				}
		if (!removeRedundantEdges)
			return raw;
		// Depth-bounded search: true if target can be reached from current in at most budget steps
		// over edges no heavier than most; a step straight from excluded to target does not count,
		// so the edge being tested cannot vouch for itself.
		const std::function<bool(unsigned long, unsigned long, unsigned long, int, int)> reaches = [&](unsigned long current, unsigned long target, unsigned long excluded, int most, int budget) {
			// A budget of zero stops the search, so a weight-2 diagonal is only bridged by a path
			// of at most two lighter or equal steps.
			if (budget < 1)
				return false;
			for (const auto& [next, weight] : raw.nodes.at(current).adjacency)
				if (weight <= most && (next == target ? current != excluded : reaches(next, target, excluded, most, budget - 1)))
					return true;
			return false;
		};
		// Removal walks the ordered maps and erases as it goes, so a later edge is judged on what
		// earlier removals left; the comparison below therefore also checks this order.
		for (auto& [n, node] : raw.nodes)
			for (auto it = node.adjacency.begin(); it != node.adjacency.end();)
			{
				const auto [m, weight] = *it;
				// Example: diagonal 0-5 of weight 2 calls reaches(5, 0, 5, 2, 2); from 5 the step
				// to 1 has weight 1, and from 1 the target 0 is reached with current 1, not
				// excluded 5, so the edge goes.
				if (weight >= 2 && reaches(m, n, m, weight, std::min(weight, 3)))
				{
					// The reverse entry is erased too, so the graph stays symmetric for the
					// searches that follow.
					raw.nodes.at(m).adjacency.erase(n);
					it = node.adjacency.erase(it);
				}
				else
					++it;
			}
		return raw;
	}
}

TEST(SkeletonToGraphTest, ReadingAndRemovalFollowTheVoxelByVoxelRule)
{
	// Float voxels of 0.3 are centres that no neighbour test passes; the large sparse volume is
	// read in slabs of slices on several threads.
	struct Case
	{
		const char* name;
		Vector3i64 dims;
		double share;
	};
	// Each case sets its dimensions and fill share; the flat case has a single slice.
	const Case cases[] = {{"dense small", {9, 9, 9}, 0.35}, {"sparse small", {12, 7, 5}, 0.1}, {"flat", {30, 30, 1}, 0.3}, {"large sparse", {160, 150, 170}, 0.004}};
	std::mt19937 random(11);
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		std::bernoulli_distribution filled(c.share), weak(0.2);
		auto image = std::make_shared<TypedImage<float>>(c.dims, 1);
		std::shared_ptr<TypedImage<unsigned char>> bytes = TypedImage<unsigned char>::zeros(c.dims, 1);
		float* p = image->pointer();
		for (std::int64_t i = 0; i < image->numElements(); ++i)
		{
			const bool on = filled(random);
			// A fifth of the filled voxels are 0.3, centres only; the byte image keeps just the
			// 1.0 voxels.
			p[i] = on ? (weak(random) ? 0.3f : 1.0f) : 0.0f;
			bytes->pointer()[i] = on && p[i] > 0.5f;
		}
		for (const bool remove : {false, true})
		{
			SCOPED_TRACE(remove);
			// Equality of whole raw graphs checks every node, neighbour and weight against the
			// oracle, with and without removal.
			EXPECT_TRUE(*CenterlineGraphExtractionAlgorithm::skeletonAsRawGraph(SharedImage(image), remove) == voxelByVoxel(*image, remove));
			// Bytes: every non-zero voxel is both a centre and a neighbour.
			auto asFloat = std::make_shared<TypedImage<float>>(c.dims, 1);
			// The byte voxels copied into a float image hold only 0 and 1, for which the float
			// rule and the byte rule agree, so the same oracle can judge the byte reading.
			for (std::int64_t i = 0; i < asFloat->numElements(); ++i)
				asFloat->pointer()[i] = bytes->pointer()[i];
			EXPECT_TRUE(*CenterlineGraphExtractionAlgorithm::skeletonAsRawGraph(SharedImage(bytes), remove) == voxelByVoxel(*asFloat, remove));
		}
	}
}

TEST(SkeletonToGraphTest, PixelTypesDecideCentreAndNeighbourTests)
{
	// Float: a centre is any non-zero voxel, a neighbour must exceed 0.5, and only forward offsets
	// are tried from a centre.
	{
		auto image = std::make_shared<TypedImage<float>>(Vector3i64(3, 1, 1), 1);
		image->at(0, 0, 0) = 0.3f;
		image->at(1, 0, 0) = 1.0f;
		EXPECT_EQ(CenterlineGraphExtractionAlgorithm::skeletonAsRawGraph(SharedImage(image), false)->nodes.size(), 2u);
		image->at(0, 0, 0) = 1.0f;
		image->at(1, 0, 0) = 0.3f;
		// From x = 0 the only in-row offset reaches x = 1, which at 0.3 fails the neighbour test,
		// and from x = 1 it reaches an empty voxel, so no edge and no node exist.
		EXPECT_TRUE(CenterlineGraphExtractionAlgorithm::skeletonAsRawGraph(SharedImage(image), false)->nodes.empty());
		image->at(0, 0, 0) = std::nanf("");
		image->at(1, 0, 0) = 1.0f;
		// NaN is unequal to zero, so it serves as a centre joined to the 1.0 neighbour.
		EXPECT_EQ(CenterlineGraphExtractionAlgorithm::skeletonAsRawGraph(SharedImage(image), false)->nodes.size(), 2u);
	}
	// 16-bit signed: -1 is a centre but never a neighbour.
	{
		auto image = std::make_shared<TypedImage<short>>(Vector3i64(3, 1, 1), 1);
		image->at(0, 0, 0) = -1;
		image->at(1, 0, 0) = 5;
		EXPECT_EQ(CenterlineGraphExtractionAlgorithm::skeletonAsRawGraph(SharedImage(image), false)->nodes.size(), 2u);
		image->at(0, 0, 0) = 5;
		image->at(1, 0, 0) = -1;
		EXPECT_TRUE(CenterlineGraphExtractionAlgorithm::skeletonAsRawGraph(SharedImage(image), false)->nodes.empty());
	}
	// 16-bit unsigned: the plain 26-neighbourhood of non-zero voxels.
	{
		auto image = skeletonImage<unsigned short>({3, 3, 3}, {{0, 0, 0}, {1, 1, 1}}, 700);
		// Corner (1,1,1) in a 3x3x3 image has index 1 + 3 * (1 + 3 * 1) = 13, joined to the origin
		// with weight 3.
		EXPECT_EQ(CenterlineGraphExtractionAlgorithm::skeletonAsRawGraph(*image, false)->nodes.at(0).adjacency, (RawSkeletonGraph::Adjacency{{13, 3}}));
	}
	// Unsupported pixel types give an engaged, empty graph.
	{
		auto ints = skeletonImage<int>({3, 1, 1}, {{0, 0, 0}, {1, 0, 0}});
		auto doubles = skeletonImage<double>({3, 1, 1}, {{0, 0, 0}, {1, 0, 0}});
		for (const auto& image : {ints, doubles})
		{
			// Even with removal on, these types yield an engaged optional with no nodes rather
			// than nullopt.
			const auto raw = CenterlineGraphExtractionAlgorithm::skeletonAsRawGraph(*image, true);
			ASSERT_TRUE(raw.has_value());
			EXPECT_TRUE(raw->nodes.empty());
		}
	}
}

TEST(SkeletonToGraphTest, EmptySkeletonsAndLoneVoxels)
{
	auto empty = skeletonImage({5, 5, 5}, {});
	empty->setMatrixToWorld(someMatrix());
	const auto raw = CenterlineGraphExtractionAlgorithm::skeletonAsRawGraph(*empty, true);
	ASSERT_TRUE(raw.has_value());
	EXPECT_TRUE(raw->nodes.empty());
	// An empty raw graph still gives a graph that carries the skeleton's world matrix.
	const auto graph = CenterlineGraphExtractionAlgorithm::rawSkeletonGraphToGraph(*raw, empty->descriptorWorld(), nullptr);
	ASSERT_TRUE(graph);
	EXPECT_EQ(graph->numNodes(), 0);
	EXPECT_EQ(graph->type(), Graph::Type::Undirected);
	EXPECT_TRUE(graph->matrixToWorld().isApprox(someMatrix()));

	auto lone = skeletonImage({5, 5, 5}, {{2, 2, 2}});
	// Nodes only arise from edges, so a voxel without neighbours leaves the raw graph empty.
	EXPECT_TRUE(CenterlineGraphExtractionAlgorithm::skeletonAsRawGraph(*lone, false)->nodes.empty());

	auto pair = skeletonImage({5, 5, 5}, {{2, 2, 2}, {2, 2, 3}});
	const auto two = CenterlineGraphExtractionAlgorithm::skeletonAsRawGraph(*pair, true);
	// In a 5x5x5 image, (2,2,2) is 2 + 5 * (2 + 5 * 2) = 62 and (2,2,3) is 87, joined across a
	// face with weight 1.
	EXPECT_EQ(two->nodes.at(62).adjacency, (RawSkeletonGraph::Adjacency{{87, 1}}));
	EXPECT_EQ(two->nodes.at(87).adjacency, (RawSkeletonGraph::Adjacency{{62, 1}}));
}

TEST(SkeletonToGraphTest, VoxelIndicesBeyondThirtyTwoBitsDecodeToTheirVoxels)
{
	// A geometry of 70000 x 70000 x 3 voxels (never allocated): indices of the third slice exceed
	// 2^33, and must still decode to their own voxel.
	ImageDescriptorWorld geometry(ImageDescriptor(ImageDescriptor::UnsignedByte, 70000, 70000, 3));
	const unsigned long w = 70000, h = 70000;
	// 5 + 70000 * (7 + 70000 * 2) = 9800490005, above 2^33, so the decode must not be done in 32
	// bits.
	const unsigned long a = 5 + w * (7 + h * 2);
	const unsigned long b = 6 + w * (7 + h * 2);
	ASSERT_GT(a, 1ul << 33);
	RawSkeletonGraph raw;
	raw.nodes[a].adjacency[b] = 1;
	raw.nodes[b].adjacency[a] = 1;
	const auto graph = CenterlineGraphExtractionAlgorithm::rawSkeletonGraphToGraph(raw, geometry, nullptr);
	ASSERT_TRUE(graph);
	ASSERT_EQ(graph->numNodes(), 2);
	const Eigen::Vector3d expected = geometry.pixelToImage(Eigen::Vector3d(5, 7, 2));
	// The node with the lower index, a, gets id 1 and must sit at pixel (5,7,2) in image space.
	EXPECT_TRUE(graph->nodes().at(1).data.position.isApprox(expected)) << graph->nodes().at(1).data.position.transpose();
	EXPECT_EQ(graph->numEdges(), 1);
}

TEST(SkeletonToGraphTest, MultiChannelSkeletonReadsChannelZeroPerVoxel)
{
	auto image = std::make_shared<TypedImage<unsigned char>>(Vector3i64(4, 2, 1), 2);
	// Channel 1 carries noise that must not be read as skeleton.
	for (int x = 0; x < 4; ++x)
		for (int y = 0; y < 2; ++y)
			image->at(x, y, 0, 1) = 9;
	// Channel 0 holds the skeleton: (1,1) and (2,1) in a 4-wide image have indices 5 and 6.
	image->at(1, 1, 0, 0) = 1;
	image->at(2, 1, 0, 0) = 1;
	SharedImage skeleton(image);
	const auto raw = CenterlineGraphExtractionAlgorithm::skeletonAsRawGraph(skeleton, true);
	ASSERT_EQ(raw->nodes.size(), 2u);
	EXPECT_EQ(raw->nodes.begin()->first, 5u);
	const auto graph = CenterlineGraphExtractionAlgorithm::rawSkeletonGraphToGraph(*raw, skeleton.descriptorWorld(), nullptr);
	ASSERT_TRUE(graph);
	// The z of the image-space position is zeroed because the single-slice graph keeps z at zero.
	EXPECT_TRUE(graph->nodes().at(1).data.position.isApprox(skeleton.descriptorWorld().pixelToImage(Eigen::Vector3d(1, 1, 0)).cwiseProduct(Eigen::Vector3d(1, 1, 0))));
}

TEST(SkeletonToGraphTest, PotentialImagesAreRefusedWithAMessage)
{
	auto skeleton = skeletonImage({4, 4, 4}, {{1, 1, 1}, {2, 1, 1}});
	const RawSkeletonGraph raw = *CenterlineGraphExtractionAlgorithm::skeletonAsRawGraph(*skeleton, true);
	Log::Capture capture;
	SharedImage bytePotential(std::make_shared<TypedImage<unsigned char>>(Vector3i64(4, 4, 4), 1));
	// A non-float potential makes the conversion return null and log an error.
	EXPECT_FALSE(CenterlineGraphExtractionAlgorithm::rawSkeletonGraphToGraph(raw, skeleton->descriptorWorld(), &bytePotential));
	EXPECT_TRUE(capture.contains(Log::Error, "Expected potential image to be of type float"));

	// A float potential refines the positions; a flat one leaves them where they are.
	SharedImage floatPotential(std::make_shared<TypedImage<float>>(Vector3i64(4, 4, 4), 1));
	// The log is cleared so the check below sees only messages from the float conversion.
	capture.clear();
	const auto refined = CenterlineGraphExtractionAlgorithm::rawSkeletonGraphToGraph(raw, skeleton->descriptorWorld(), &floatPotential);
	ASSERT_TRUE(refined);
	EXPECT_EQ(refined->numNodes(), 2);
	EXPECT_TRUE(capture.messages().empty());
}
