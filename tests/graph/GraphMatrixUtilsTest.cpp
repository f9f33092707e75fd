// GraphMatrixUtilsTest.cpp - numberings, node feature vectors, adjacency and degree matrices on small
// graphs with known matrices, and the per-column fill against a plain reference on a large tree.
#include "graph/GraphMatrixUtils.h"
#include "tests/graph/GraphUtilsFixtures.h"
#include "tests/support/GraphInvariants.h"

#include <gtest/gtest.h>

#include <Eigen/SparseCore>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Tervanix;
using namespace Tervanix::UtilsFixtures;
using GraphMatrixUtils::Representation;

namespace
{
	using IdMap = std::map<unsigned long, unsigned long>;

	// Expands to a dense matrix so a whole matrix can be compared with one EXPECT_EQ against a
	// hand-built expectation; a stored zero and an absent entry both become 0 here.
	Eigen::MatrixXd dense(const Eigen::SparseMatrix<double>& m)
	{
		return Eigen::MatrixXd(m);
	}

	// Reads the main diagonal with coeff, which gives 0 for an entry that is not stored, so the
	// result cannot tell a stored zero from an absent one; tests that care about that check
	// nonZeros as well.
	std::vector<double> diagonal(const Eigen::SparseMatrix<double>& m)
	{
		std::vector<double> out;
		for (int i = 0; i < m.rows(); ++i)
			out.push_back(m.coeff(i, i));
		return out;
	}

	/// The adjacency matrix as the plain rule states it, built from triplets: the reference the
	/// per-column fill must match.
	Eigen::SparseMatrix<double> referenceAdjacency(const Graph& g, const IdMap& index, int n)
	{
		// Each edge gives one triplet from a to b, and an undirected edge also gives the mirror,
		// except a self loop, whose mirror is the same cell. setFromTriplets sums duplicates, so
		// adding that mirror would double a loop's weight.
		std::vector<Eigen::Triplet<double>> triplets;
		g.forEachEdge([&](const EdgeInfo& e, unsigned long a, unsigned long b) {
			triplets.emplace_back(index.at(a), index.at(b), e.features[0]);
			if (g.type() == Type::Undirected && a != b)
				triplets.emplace_back(index.at(b), index.at(a), e.features[0]);
		});
		Eigen::SparseMatrix<double> m(n, n);
		m.setFromTriplets(triplets.begin(), triplets.end());
		return m;
	}
}

// Indices follow ascending id order, not insertion order: ids given as 10, 3, 7 become 3 to 0, 7
// to 1 and 10 to 2, and the two maps are each other's inverse.
TEST(GraphMatrixUtils, SequentialIndexNumbersNodesInIdOrder)
{
	auto g = makeGraph(Type::Undirected, {10, 3, 7}, {});
	const auto [indexToId, idToIndex] = GraphMatrixUtils::graphToSequentialIndex(*g);
	EXPECT_EQ(indexToId, (IdMap{{0, 3}, {1, 7}, {2, 10}}));
	EXPECT_EQ(idToIndex, (IdMap{{3, 0}, {7, 1}, {10, 2}}));

	// A graph with no nodes gives two empty maps, not an error.
	auto empty = makeGraph(Type::Undirected, {}, {});
	const auto numbering = GraphMatrixUtils::graphToSequentialIndex(*empty);
	EXPECT_TRUE(numbering.first.empty());
	EXPECT_TRUE(numbering.second.empty());
}

TEST(GraphMatrixUtils, AdjacencyOfUndirectedAndDirectedEdges)
{
	auto undirected = makeGraph(Type::Undirected, {3, 7, 10}, {{3, 7}});
	// NodeIds sizes the matrix by the highest id plus one, so ids up to 10 give 11 x 11, row and
	// column equal the node id, and unused rows stay empty. Without a weight callback each entry
	// is 1, and the undirected edge fills both (3, 7) and (7, 3).
	const Eigen::SparseMatrix<double> byId = GraphMatrixUtils::computeAdjacencyMatrix(*undirected, Representation::NodeIds);
	ASSERT_EQ(byId.rows(), 11);
	ASSERT_EQ(byId.cols(), 11);
	EXPECT_EQ(byId.nonZeros(), 2);
	EXPECT_EQ(byId.coeff(3, 7), 1.0);
	EXPECT_EQ(byId.coeff(7, 3), 1.0);

	// Sequential shrinks the matrix to the node count: 3 nodes give 3 x 3, with node 3 at index 0
	// and node 7 at index 1.
	const Eigen::SparseMatrix<double> sequential = GraphMatrixUtils::computeAdjacencyMatrix(*undirected, Representation::Sequential);
	Eigen::MatrixXd expected = Eigen::MatrixXd::Zero(3, 3);
	expected(0, 1) = expected(1, 0) = 1.0;
	EXPECT_EQ(dense(sequential), expected);

	auto directed = makeGraph(Type::Directed, {3, 7, 10}, {{3, 7}});
	// The directed edge 3 to 7 fills only (0, 1); the mirrored entry is cleared from the
	// expectation.
	expected(1, 0) = 0.0;
	EXPECT_EQ(dense(GraphMatrixUtils::computeAdjacencyMatrix(*directed, Representation::Sequential)), expected);

	// A self loop sets its one diagonal entry; opposite directed edges are two entries.
	auto loops = makeGraph(Type::Directed, {1, 2}, {{1, 2}, {2, 1}, {2, 2}});
	// Row 0 holds 1 to 2 at (0, 1); row 1 holds 2 to 1 at (1, 0) and the loop 2 to 2 at (1, 1).
	Eigen::MatrixXd both(2, 2);
	both << 0, 1, 1, 1;
	EXPECT_EQ(dense(GraphMatrixUtils::computeAdjacencyMatrix(*loops, Representation::Sequential)), both);
}

TEST(GraphMatrixUtils, WeightCallbackGivesTheEntries)
{
	auto g = makeGraph(Type::Undirected, {1, 2, 3}, {{1, 2, 2.5}, {2, 3, 4.0}});
	std::vector<std::pair<unsigned long, unsigned long>> calls;
	// The callback receives node ids, not matrix indices, and its return value becomes the entry.
	const auto m = GraphMatrixUtils::computeAdjacencyMatrix(*g, Representation::Sequential, nullptr, [&](unsigned long a, unsigned long b, const EdgeInfo& e) {
		calls.emplace_back(a, b);
		return e.features[0];
	});
	EXPECT_EQ(m.coeff(0, 1), 2.5);
	EXPECT_EQ(m.coeff(1, 0), 2.5);
	EXPECT_EQ(m.coeff(1, 2), 4.0);
	EXPECT_EQ(m.coeff(2, 1), 4.0);
	// Asked once per entry, always with the edge's first id first.
	EXPECT_EQ(calls, (std::vector<std::pair<unsigned long, unsigned long>>{{1, 2}, {1, 2}, {2, 3}, {2, 3}}));
}

TEST(GraphMatrixUtils, NumberingIsReturnedOrTakenAsGiven)
{
	auto g = makeGraph(Type::Directed, {3, 7, 10}, {{3, 7}});

	IdMap filled;
	// An empty map passed in comes back filled with the ascending-id numbering used for the
	// matrix.
	GraphMatrixUtils::computeAdjacencyMatrix(*g, Representation::Sequential, &filled);
	EXPECT_EQ(filled, (IdMap{{3, 0}, {7, 1}, {10, 2}}));

	// A non-empty map is used as given and left unchanged: with 3 at 2 and 7 at 1, the edge 3 to 7
	// lands at (2, 1).
	IdMap reversed{{3, 2}, {7, 1}, {10, 0}};
	const auto m = GraphMatrixUtils::computeAdjacencyMatrix(*g, Representation::Sequential, &reversed);
	EXPECT_EQ(m.nonZeros(), 1);
	EXPECT_EQ(m.coeff(2, 1), 1.0);
	EXPECT_EQ(reversed, (IdMap{{3, 2}, {7, 1}, {10, 0}}));

	// A numbering that gives two nodes one index: entries are set, so the later edge's stays.
	auto weighted = makeGraph(Type::Undirected, {1, 2, 3}, {{1, 2, 5.0}, {1, 3, 7.0}});
	// Nodes 2 and 3 both map to index 1, so edge 1-2 (weight 5) and edge 1-3 (weight 7) write the
	// same cells (0, 1) and (1, 0); the result holds 7 there, not 12, and only two entries.
	IdMap merged{{1, 0}, {2, 1}, {3, 1}};
	const auto folded = GraphMatrixUtils::computeAdjacencyMatrix(*weighted, Representation::Sequential, &merged,
		[](unsigned long, unsigned long, const EdgeInfo& e) { return e.features[0]; });
	EXPECT_EQ(folded.nonZeros(), 2);
	EXPECT_EQ(folded.coeff(0, 1), 7.0);
	EXPECT_EQ(folded.coeff(1, 0), 7.0);

	// NodeIds neither reads nor fills the map.
	IdMap untouched;
	GraphMatrixUtils::computeAdjacencyMatrix(*g, Representation::NodeIds, &untouched);
	EXPECT_TRUE(untouched.empty());
}

TEST(GraphMatrixUtils, BadNumberingIsRejected)
{
	auto g = makeGraph(Type::Undirected, {3, 7, 10}, {{3, 7}});

	// The map lacks node 7, an end of the edge 3-7, so both the adjacency and the degree
	// computation throw out_of_range.
	IdMap lacksSeven{{3, 0}, {10, 1}};
	EXPECT_THROW(GraphMatrixUtils::computeAdjacencyMatrix(*g, Representation::Sequential, &lacksSeven), std::out_of_range);
	EXPECT_THROW(GraphMatrixUtils::computeDegreeMatrix(*g, Representation::Sequential, Graph::DegreeType::Total, &lacksSeven), std::out_of_range);

	// An index outside the 3 x 3 matrix would write outside its storage.
	IdMap tooLarge{{3, 0}, {7, 5}, {10, 1}};
	try
	{
		// Index 5 is at or above the node count 3; the error message names both the node and the
		// offending index.
		GraphMatrixUtils::computeAdjacencyMatrix(*g, Representation::Sequential, &tooLarge);
		FAIL() << "no exception";
	}
	catch (const std::out_of_range& e)
	{
		EXPECT_EQ(std::string(e.what()), "the node numbering gives node 7 the index 5, outside a matrix of size 3");
	}

	// Sparse numberings (ids far apart) take the hashed look-up and are checked alike.
	auto sparse = makeGraph(Type::Undirected, {5, 1000000000}, {{5, 1000000000}});
	// Node 1000000000 maps to 0 and node 5 to 1, so the edge fills (0, 1) and its mirror.
	IdMap sparseMap{{5, 1}, {1000000000, 0}};
	const auto m = GraphMatrixUtils::computeAdjacencyMatrix(*sparse, Representation::Sequential, &sparseMap);
	EXPECT_EQ(m.coeff(0, 1), 1.0);
	// This map has 1000000001 instead of 1000000000, so one end of the edge has no index.
	IdMap sparseLacking{{5, 1}, {1000000001, 0}};
	EXPECT_THROW(GraphMatrixUtils::computeAdjacencyMatrix(*sparse, Representation::Sequential, &sparseLacking), std::out_of_range);

	// Ids beyond int matrix indices cannot be a NodeIds matrix.
	auto huge = makeGraph(Type::Undirected, {1ul << 40}, {});
	// A NodeIds matrix for id 2^40 would need 2^40 + 1 rows, beyond int indices, so length_error
	// is thrown instead.
	EXPECT_THROW(GraphMatrixUtils::computeAdjacencyMatrix(*huge, Representation::NodeIds), std::length_error);
}

TEST(GraphMatrixUtils, DegreeMatrices)
{
	struct Case
	{
		const char* name;
		Type type;
		std::vector<E> edges;
		Graph::DegreeType degreeType;
		std::vector<double> expected;
	};
	// In an undirected graph In counts both ends just as Total does. A loop on node 2 adds 2 to
	// its degree, giving 1 + 1 + 2 = 4. An unknown degree type (7) adds nothing at all.
	const std::vector<Case> cases = {
		{"undirected path", Type::Undirected, {{1, 2}, {2, 3}}, Graph::DegreeType::Total, {1, 2, 1}},
		{"undirected path, In counts both ends", Type::Undirected, {{1, 2}, {2, 3}}, Graph::DegreeType::In, {1, 2, 1}},
		{"self loop counts twice", Type::Undirected, {{1, 2}, {2, 3}, {2, 2}}, Graph::DegreeType::Total, {1, 4, 1}},
		{"directed in", Type::Directed, {{1, 2}, {1, 3}}, Graph::DegreeType::In, {0, 1, 1}},
		{"directed out", Type::Directed, {{1, 2}, {1, 3}}, Graph::DegreeType::Out, {2, 0, 0}},
		{"directed total", Type::Directed, {{1, 2}, {1, 3}}, Graph::DegreeType::Total, {2, 1, 1}},
		{"directed self loop total", Type::Directed, {{1, 1}}, Graph::DegreeType::Total, {2, 0, 0}},
		{"unknown type adds nothing", Type::Directed, {{1, 2}}, static_cast<Graph::DegreeType>(7), {0, 0, 0}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		auto g = makeGraph(c.type, {1, 2, 3}, c.edges);
		const auto m = GraphMatrixUtils::computeDegreeMatrix(*g, Representation::Sequential, c.degreeType);
		EXPECT_EQ(m.rows(), 3);
		EXPECT_EQ(diagonal(m), c.expected);
		// Rebuilding a matrix from the diagonal alone and comparing it checks that no off-diagonal
		// entry is set.
		EXPECT_EQ(dense(m), Eigen::MatrixXd(dense(m).diagonal().asDiagonal()));
	}
}

TEST(GraphMatrixUtils, WeightedDegreeAndStructure)
{
	// Node 4 has no edge and so no stored entry; node 3's weights sum to 0 but it has one.
	auto g = makeGraph(Type::Undirected, {1, 2, 3, 4}, {{1, 2, 1.5}, {2, 3, 0.0}});
	int calls = 0;
	// Total degree on two undirected edges asks the callback once per end: 2 edges x 2 ends = 4
	// calls.
	const auto m = GraphMatrixUtils::computeDegreeMatrix(*g, Representation::NodeIds, Graph::DegreeType::Total, nullptr, [&](unsigned long, unsigned long, const EdgeInfo& e) {
		++calls;
		return e.features[0];
	});
	EXPECT_EQ(calls, 4);
	// NodeIds with highest id 4 gives 5 rows. Node 2 gets 1.5 + 0.0. Node 3 gets a stored 0.0
	// entry. Rows 0 and 4 store nothing, hence 3 non-zeros.
	EXPECT_EQ(m.rows(), 5);
	EXPECT_EQ(m.nonZeros(), 3);
	EXPECT_EQ(diagonal(m), (std::vector<double>{0, 1.5, 1.5, 0, 0}));

	// The same through a numbering in another order.
	IdMap reversed{{1, 3}, {2, 2}, {3, 1}, {4, 0}};
	// In the reversed numbering node 1 goes to index 3 (1.5), node 2 to index 2 (1.5), node 3 to
	// index 1 (stored 0) and node 4 to index 0 (not stored).
	const auto byMap = GraphMatrixUtils::computeDegreeMatrix(*g, Representation::Sequential, Graph::DegreeType::Total, &reversed,
		[](unsigned long, unsigned long, const EdgeInfo& e) { return e.features[0]; });
	EXPECT_EQ(byMap.nonZeros(), 3);
	EXPECT_EQ(diagonal(byMap), (std::vector<double>{0, 0, 1.5, 1.5}));
}

TEST(GraphMatrixUtils, NodeFeatureVectors)
{
	auto g = makeGraph(Type::Undirected, {2, 5, 9}, {{2, 5}});

	// A new feature gets index 0 and the given default, and the vector's values go to the nodes in
	// ascending id order: 2, 5 and 9 take 1, 2 and 3.
	const int created = GraphMatrixUtils::createOrAssignNodeFeatureFromVectorXd(*g, "score", Eigen::Vector3d(1, 2, 3), 7.0);
	EXPECT_EQ(created, 0);
	ASSERT_EQ(g->nodeFeatureDescriptors().size(), 1u);
	EXPECT_EQ(g->nodeFeatureDescriptors()[0].defaultValue, 7.0);
	EXPECT_EQ(GraphMatrixUtils::nodeFeaturesToVectorXd(*g, 0), Eigen::Vector3d(1, 2, 3));

	g->getOrCreateNodeFeatureIdx("other", 0.0);
	// Reassigning an existing feature keeps its index and its default of 7; the default 99 passed
	// here is ignored, and only the values change.
	const int again = GraphMatrixUtils::createOrAssignNodeFeatureFromVectorXd(*g, "score", Eigen::Vector3d(4, 5, 6), 99.0);
	EXPECT_EQ(again, 0);
	EXPECT_EQ(g->nodeFeatureDescriptors()[0].defaultValue, 7.0);
	EXPECT_EQ(GraphMatrixUtils::nodeFeaturesToVectorXd(*g, 0), Eigen::Vector3d(4, 5, 6));
	EXPECT_EQ(GraphMatrixUtils::nodeFeaturesToVectorXd(*g, 1), Eigen::Vector3d(0, 0, 0));
	expectGraphInvariants(*g);

	// Too few values: rejected before anything changes.
	EXPECT_THROW(GraphMatrixUtils::createOrAssignNodeFeatureFromVectorXd(*g, "fresh", Eigen::Vector2d(1, 2), 0.0), std::invalid_argument);
	EXPECT_FALSE(g->getNodeFeatureIdx("fresh"));
	// Only feature indices 0 and 1 exist, so 2 and -1 both throw out_of_range.
	EXPECT_THROW(GraphMatrixUtils::nodeFeaturesToVectorXd(*g, 2), std::out_of_range);
	EXPECT_THROW(GraphMatrixUtils::nodeFeaturesToVectorXd(*g, -1), std::out_of_range);
	expectGraphInvariants(*g);

	auto empty = makeGraph(Type::Undirected, {}, {});
	empty->getOrCreateNodeFeatureIdx("x", 0.0);
	// With no nodes, a valid feature index gives an empty vector.
	EXPECT_EQ(GraphMatrixUtils::nodeFeaturesToVectorXd(*empty, 0).size(), 0);
}

TEST(GraphMatrixUtils, LargeTreeMatchesThePlainRule)
{
	// A hub with many leaves and a deep binary tree: columns with many entries and many columns
	// with three, the shapes that overflow a fixed room per column.
	for (Type type : {Type::Undirected, Type::Directed})
	{
		SCOPED_TRACE(type == Type::Undirected ? "undirected" : "directed");
		// Ids run from 1 to 20000. Each edge weight is its child id, so every weight is distinct
		// and any misplaced entry shows up as a non-zero difference from the reference.
		const unsigned long n = 20000;
		auto g = makeGraph(type, ids(n), {});
		for (unsigned long i = 2; i <= n; ++i)
		{
			// Nodes 2..3000 hang from hub 1, which therefore has 2999 children. Later nodes hang
			// from i / 2: node 3001 has parent 1500 and children 6002 and 6003, which makes 3
			// edges.
			const unsigned long parent = i <= 3000 ? 1 : i / 2;
			g->addEdge(parent, i, EdgeInfo{{static_cast<double>(i)}, {}});
		}
		IdMap index;
		const auto m = GraphMatrixUtils::computeAdjacencyMatrix(*g, Representation::Sequential, &index, [](unsigned long, unsigned long, const EdgeInfo& e) { return e.features[0]; });
		const auto reference = referenceAdjacency(*g, index, static_cast<int>(n));
		// The result is expected in compressed form, with no unused reserved room left in any
		// column.
		EXPECT_TRUE(m.isCompressed());
		EXPECT_EQ(m.nonZeros(), reference.nonZeros());
		// The norm of the difference is zero only when every entry matches, including where each
		// entry sits.
		EXPECT_EQ((m - reference).norm(), 0.0);

		const auto degree = GraphMatrixUtils::computeDegreeMatrix(*g, Representation::NodeIds, Graph::DegreeType::Total);
		EXPECT_EQ(degree.coeff(1, 1), 2999.0);
		EXPECT_EQ(degree.coeff(3001, 3001), 3.0);
	}
}
