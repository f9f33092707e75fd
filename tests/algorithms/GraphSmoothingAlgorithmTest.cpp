// GraphSmoothingAlgorithmTest.cpp - neighbourhood averaging and the heat kernel: fixed points,
// terminal handling, known one-step answers, directed graphs, parameters and refused input.
#include "algorithms/GraphSmoothingAlgorithm.h"

#include "sdk/core/Log.h"
#include "sdk/core/Properties.h"
#include "sdk/lib/SharedImageSet.h"
#include "support/GraphInvariants.h"

#include <Eigen/Dense>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <utility>
#include <vector>

using namespace Tervanix;

namespace
{
	using Mode = GraphSmoothingAlgorithm::Mode;

	/// Nodes 1..n at the given positions, then the edges.
	std::unique_ptr<Graph> makeGraph(const std::vector<Eigen::Vector3d>& positions, const std::vector<std::pair<unsigned long, unsigned long>>& edges,
		Graph::Type type = Graph::Type::Undirected)
	{
		// Nodes are added with addNode, and the tests rely on the i-th position becoming node i+1.
		auto graph = std::make_unique<Graph>(type, Graph::Dimension::ThreeD);
		for (const Eigen::Vector3d& p : positions)
			graph->addNode(Graph::NodeInfo(p, {}));
		for (auto [a, b] : edges)
			graph->addEdge(a, b, Graph::EdgeInfo{});
		return graph;
	}

	std::unique_ptr<Graph> straightChain(int n)
	{
		std::vector<Eigen::Vector3d> positions;
		std::vector<std::pair<unsigned long, unsigned long>> edges;
		for (int i = 0; i < n; ++i)
		{
			// Nodes are evenly spaced 2 apart on x with constant y and z; edge (i, i+1) in 1-based
			// ids chains each node to the next.
			positions.emplace_back(2.0 * i, 1.0, -3.0);
			if (i > 0)
				edges.emplace_back(i, i + 1);
		}
		return makeGraph(positions, edges);
	}

	Eigen::Vector3d position(const Graph& graph, unsigned long id)
	{
		return graph.nodes().at(id).data.position;
	}

	std::map<unsigned long, Eigen::Vector3d> positions(const Graph& graph)
	{
		std::map<unsigned long, Eigen::Vector3d> result;
		graph.forEachNode([&](unsigned long id, const Graph::NodeInfo& node) { result[id] = node.position; });
		return result;
	}

	// Smoothing edits the graph in place, so the output list is expected to be empty; only the
	// status is returned.
	int run(Graph& graph, Mode mode, double strength, bool preserve, SharedImageSet* labels = nullptr)
	{
		GraphSmoothingAlgorithm algorithm(graph, labels);
		algorithm.m_mode.setValue(mode);
		algorithm.m_smoothingStrength.setValue(strength);
		algorithm.m_preserveTerminalEdges.setValue(preserve);
		algorithm.compute();
		EXPECT_TRUE(algorithm.takeOutput().empty());
		return algorithm.status();
	}

	std::shared_ptr<SharedImageSet> labelSet()
	{
		// A single small unsigned-char image in a set is enough to make curve shortening
		// available.
		return std::make_shared<SharedImageSet>(std::make_shared<SharedImage>(std::make_shared<TypedImage<unsigned char>>(Vector3i64(4, 4, 4), 1)));
	}
}

TEST(GraphSmoothingAlgorithmTest, StraightEvenChainIsAFixedPoint)
{
	// These are the three settings under which an evenly spaced straight chain must not move. The
	// heat kernel without preserved terminals is excluded here and checked below.
	for (auto [mode, preserve] : {std::pair{Mode::NeighborhoodWeightedAverage, true}, std::pair{Mode::NeighborhoodWeightedAverage, false},
			 std::pair{Mode::LaplacianHeatKernel, true}})
	{
		SCOPED_TRACE(testing::Message() << "mode " << int(mode) << " preserve " << preserve);
		auto graph = straightChain(7);
		const auto before = positions(*graph);
		EXPECT_EQ(run(*graph, mode, 2.5, preserve), 0);
		for (const auto& [id, p] : before)
			EXPECT_TRUE(position(*graph, id).isApprox(p, 1e-9)) << id << ": " << position(*graph, id).transpose();
		EXPECT_TRUE(keepsGraphInvariants(*graph));
	}

	// Without preserved terminals the heat kernel draws the ends inwards: the chain shortens.
	auto graph = straightChain(7);
	EXPECT_EQ(run(*graph, Mode::LaplacianHeatKernel, 2.0, false), 0);
	EXPECT_GT(position(*graph, 1).x(), 0.1);
	EXPECT_LT(position(*graph, 7).x(), 11.9);
	// Node 4 is the middle of seven, so by symmetry it stays at x = 6 while both ends move
	// inwards.
	EXPECT_NEAR(position(*graph, 4).x(), 6.0, 1e-9);
	EXPECT_NEAR(position(*graph, 4).y(), 1.0, 1e-9);
}

TEST(GraphSmoothingAlgorithmTest, NeighbourhoodPassMatchesItsWeights)
{
	// Bent chain 1-2-3 with a spur 2-4: node 2 has three neighbours.
	const std::vector<Eigen::Vector3d> p = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {1, 3, 1}};
	struct Case
	{
		double strength;
		double k;
	};
	// Each neighbour's weight is k = exp(-0.5 / strength^2): strength 1 gives exp(-0.5) ≈ 0.607,
	// and strength 0.3 gives exp(-0.5 / 0.09).
	for (const Case c : {Case{1.0, std::exp(-0.5)}, Case{0.3, std::exp(-0.5 / 0.09)}})
	{
		SCOPED_TRACE(c.strength);
		auto graph = makeGraph(p, {{1, 2}, {2, 3}, {2, 4}});
		EXPECT_EQ(run(*graph, Mode::NeighborhoodWeightedAverage, c.strength, true), 0);
		// Node 2 keeps weight 1 for itself and gives k to each of its three neighbours. At
		// strength 1 the denominator is 1 + 3 × 0.607 ≈ 2.82.
		const Eigen::Vector3d expected = (p[1] + c.k * (p[0] + p[2] + p[3])) / (1.0 + 3.0 * c.k);
		EXPECT_TRUE(position(*graph, 2).isApprox(expected, 1e-14)) << position(*graph, 2).transpose();
		// Terminals are held exactly.
		EXPECT_EQ(position(*graph, 1), p[0]);
		EXPECT_EQ(position(*graph, 4), p[3]);
	}

	// Strength 2.5 is three passes of widths 1, 1 and 0.5.
	auto once = makeGraph(p, {{1, 2}, {2, 3}, {2, 4}});
	auto stepwise = makeGraph(p, {{1, 2}, {2, 3}, {2, 4}});
	neighborhoodSmoothing(*once, 2.5, false);
	for (double s : {1.0, 1.0, 0.5})
		neighborhoodSmoothing(*stepwise, s, false);
	for (const auto& [id, q] : positions(*stepwise))
		EXPECT_EQ(position(*once, id), q);
}

TEST(GraphSmoothingAlgorithmTest, FreeTerminalFollowsItsChainOnlyThroughAChainNode)
{
	// a-b-c with b a chain node: a moves towards the point continuing c-b beyond b at |a - b|.
	const std::vector<Eigen::Vector3d> p = {{0, 2, 0}, {1, 0, 0}, {3, 0, 0}};
	// With preserve false, terminal 1 moves towards a target found by following the line from node
	// 3 through node 2 for |a - b| = √5. That target is (1 - √5, 0, 0) ≈ (-1.24, 0, 0).
	auto graph = makeGraph(p, {{1, 2}, {2, 3}});
	neighborhoodSmoothing(*graph, 1.0, false);
	const double k = std::exp(-0.5);
	const Eigen::Vector3d target = p[1] + (p[0] - p[1]).norm() * Eigen::Vector3d(-1, 0, 0);
	EXPECT_TRUE(position(*graph, 1).isApprox((p[0] + k * target) / (1.0 + k), 1e-14)) << position(*graph, 1).transpose();

	// With b a junction the terminal stays.
	auto junction = makeGraph({{0, 2, 0}, {1, 0, 0}, {3, 0, 0}, {1, -2, 0}}, {{1, 2}, {2, 3}, {2, 4}});
	neighborhoodSmoothing(*junction, 1.0, false);
	EXPECT_EQ(position(*junction, 1), Eigen::Vector3d(0, 2, 0));
}

TEST(GraphSmoothingAlgorithmTest, DirectedGraphAveragesOverOutgoingEdgesOnly)
{
	// 1 -> 2 -> 3 and 4 -> 2: node 2 has three entries (two markers), one outgoing edge.
	const std::vector<Eigen::Vector3d> p = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {1, 4, 0}};
	// Node 2 has one outgoing edge (to 3) and two incoming ones (from 1 and 4). Only p[2] enters
	// its average.
	auto graph = makeGraph(p, {{1, 2}, {2, 3}, {4, 2}}, Graph::Type::Directed);
	neighborhoodSmoothing(*graph, 1.0, true);
	const double k = std::exp(-0.5);
	EXPECT_TRUE(position(*graph, 2).isApprox((p[1] + k * p[2]) / (1.0 + k), 1e-14));
	// Node 3 has only the marker of 2 -> 3: a terminal, and preserved.
	EXPECT_EQ(position(*graph, 3), p[2]);
	EXPECT_TRUE(keepsGraphInvariants(*graph));
}

TEST(GraphSmoothingAlgorithmTest, HeatKernelSolvesTheImplicitStep)
{
	// Preserved terminals keep their rows; the middle node of 1-2-3 has two equal weights, so
	// (1 + s^2/2) y2 - s^2/4 (x1 + x3) = x2.
	const std::vector<Eigen::Vector3d> p = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}};
	// With c = s^2 and s = 1, y2 = ((1,1,0) + 0.25 × (2,0,0)) / 1.5 = (1, 0.667, 0); s = 1000
	// pulls y2 almost onto the line through nodes 1 and 3.
	for (double s : {1.0, 3.0, 1000.0})
	{
		SCOPED_TRACE(s);
		auto graph = makeGraph(p, {{1, 2}, {2, 3}});
		EXPECT_EQ(run(*graph, Mode::LaplacianHeatKernel, s, true), 0);
		const double c = s * s;
		const Eigen::Vector3d expected = (p[1] + c / 4.0 * (p[0] + p[2])) / (1.0 + c / 2.0);
		EXPECT_TRUE(position(*graph, 2).isApprox(expected, 1e-12)) << position(*graph, 2).transpose();
		EXPECT_TRUE(position(*graph, 1).isApprox(p[0], 1e-12));
		EXPECT_TRUE(position(*graph, 3).isApprox(p[2], 1e-12));
	}

	// A larger tree: the solver's answer satisfies the system it was given.
	std::vector<Eigen::Vector3d> q;
	std::vector<std::pair<unsigned long, unsigned long>> edges;
	// Node i+1 hangs from node (i-1)/2+1, which builds a binary tree: nodes 2 and 3 under node 1,
	// nodes 4 and 5 under node 2, and so on.
	for (int i = 0; i < 60; ++i)
	{
		q.emplace_back(std::cos(i * 0.7) * 3.0 + i * 0.1, std::sin(i * 1.3), 0.05 * i * i);
		if (i > 0)
			edges.emplace_back((i - 1) / 2 + 1, i + 1);
	}
	auto tree = makeGraph(q, edges);
	// The Laplacian is taken from the original positions, before the run moves the nodes.
	const Eigen::SparseMatrix<double> laplacian = graphLaplacian(*tree, 1.5, true);
	Eigen::MatrixX3d x(60, 3);
	for (int i = 0; i < 60; ++i)
		x.row(i) = q[static_cast<std::size_t>(i)].transpose();
	EXPECT_EQ(run(*tree, Mode::LaplacianHeatKernel, 1.5, true), 0);
	Eigen::MatrixX3d y(60, 3);
	for (int i = 0; i < 60; ++i)
		y.row(i) = position(*tree, static_cast<unsigned long>(i + 1)).transpose();
	// The result y must solve (I + s^2/2 L) y = x, and this is checked as a residual relative to
	// |x|.
	const Eigen::MatrixXd dense = Eigen::MatrixXd::Identity(60, 60) + (1.5 * 1.5 / 2.0) * Eigen::MatrixXd(laplacian);
	EXPECT_LT((dense * y - x).norm(), 1e-9 * x.norm());
}

TEST(GraphSmoothingAlgorithmTest, LaplacianRowsSumToZeroAndHeldNodesHaveEmptyRows)
{
	// 1-2-3 chain, 4 isolated, 5-6 an edge whose ends lie so far apart that the weight underflows.
	auto graph = makeGraph({{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {7, 7, 7}, {0, 50, 0}, {0, 90, 0}}, {{1, 2}, {2, 3}, {5, 6}});
	for (bool preserve : {true, false})
	{
		SCOPED_TRACE(preserve);
		const Eigen::MatrixXd l(graphLaplacian(*graph, 0.5, preserve));
		ASSERT_EQ(l.rows(), 6);
		EXPECT_TRUE(l.allFinite());
		// Every row of a graph Laplacian sums to zero, so L times a vector of ones must vanish.
		EXPECT_LT((l * Eigen::VectorXd::Ones(6)).norm(), 1e-12);
		// Node 4 (row 3) has no neighbour; nodes 5 and 6 (rows 4, 5) have only vanishing weights.
		for (int r : {3, 4, 5})
			EXPECT_EQ(l.row(r).norm(), 0.0) << "row " << r;
		// Row 0 is terminal node 1, and its row is empty exactly when terminals are preserved.
		EXPECT_EQ(l.row(0).norm() == 0.0, preserve);
	}
}

TEST(GraphSmoothingAlgorithmTest, HeatKernelSystemHasTheBitsOfTheMatrixSum)
{
	// Made row by row, the system must match I + c L as Eigen's sparse sums make it, entry for entry
	// and bit for bit: held rows, vanishing weights, a self-loop, a directed graph.
	struct Case
	{
		const char* name;
		std::unique_ptr<Graph> graph;
	};
	std::vector<Case> cases;
	cases.push_back({"chain, isolated node, far pair", makeGraph({{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {7, 7, 7}, {0, 50, 0}, {0, 90, 0}}, {{1, 2}, {2, 3}, {5, 6}})});
	// This case adds a self-loop on node 2 and a triangle 2-3-4.
	cases.push_back({"self-loop and branch", makeGraph({{0, 0, 0}, {0.5, 0, 0}, {1, 0.3, 0}, {1, -0.4, 0.2}}, {{1, 2}, {2, 2}, {2, 3}, {2, 4}, {3, 4}})});
	cases.push_back({"directed", makeGraph({{0, 0, 0}, {0.4, 0.1, 0}, {0.9, 0, 0.2}, {1.2, 0.5, 0}}, {{1, 2}, {3, 2}, {3, 4}}, Graph::Type::Directed)});
	for (const Case& c : cases)
		for (const bool preserve : {true, false})
			for (const double strength : {0.5, 1.5})
			{
				SCOPED_TRACE(fmt::format("{}, preserve {}, strength {}", c.name, preserve, strength));
				const int n = c.graph->numNodes();
				Eigen::SparseMatrix<double> identity(n, n);
				identity.setIdentity();
				// The expected matrix is built by Eigen's own sparse sum and then compressed, so
				// its index and value arrays can be compared directly with the system's.
				Eigen::SparseMatrix<double, Eigen::RowMajor> expected = identity + (strength * strength / 2.0) * graphLaplacian(*c.graph, strength, preserve);
				expected.makeCompressed();
				const Eigen::SparseMatrix<double, Eigen::RowMajor> system = heatKernelSystem(*c.graph, strength, preserve);
				ASSERT_EQ(system.nonZeros(), expected.nonZeros());
				// A row-major compressed matrix has n + 1 outer indices. The structure is compared
				// first, then the values byte for byte, which also tells apart -0.0 from 0.0 and
				// different NaN bits.
				EXPECT_TRUE(std::equal(system.outerIndexPtr(), system.outerIndexPtr() + n + 1, expected.outerIndexPtr()));
				EXPECT_TRUE(std::equal(system.innerIndexPtr(), system.innerIndexPtr() + system.nonZeros(), expected.innerIndexPtr()));
				EXPECT_EQ(std::memcmp(system.valuePtr(), expected.valuePtr(), static_cast<std::size_t>(system.nonZeros()) * sizeof(double)), 0);
			}
}

TEST(GraphSmoothingAlgorithmTest, HeatKernelKeepsNodesWithoutNeighbours)
{
	// An isolated node has no entry at all: it must stay where it is instead of being pulled to
	// the origin or turned into NaN.
	for (bool preserve : {true, false})
	{
		SCOPED_TRACE(preserve);
		auto graph = makeGraph({{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {5, 6, 7}, {0, 50, 0}, {0, 90, 0}}, {{1, 2}, {2, 3}, {5, 6}});
		// Node 4 is isolated and the pair 5-6 has only underflowed weights, so all three must keep
		// their positions.
		EXPECT_EQ(run(*graph, Mode::LaplacianHeatKernel, 0.5, preserve), 0);
		EXPECT_TRUE(position(*graph, 4).isApprox(Eigen::Vector3d(5, 6, 7), 1e-12)) << position(*graph, 4).transpose();
		EXPECT_TRUE(position(*graph, 5).isApprox(Eigen::Vector3d(0, 50, 0), 1e-12));
		EXPECT_TRUE(position(*graph, 6).isApprox(Eigen::Vector3d(0, 90, 0), 1e-12));
		graph->forEachNode([](unsigned long id, const Graph::NodeInfo& node) { EXPECT_TRUE(node.position.allFinite()) << id; });
	}
}

TEST(GraphSmoothingAlgorithmTest, NothingChangesForEmptyGraphsZeroStrengthAndUnknownModes)
{
	Graph empty(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	EXPECT_EQ(run(empty, Mode::NeighborhoodWeightedAverage, 1.0, false), 0);
	EXPECT_EQ(run(empty, Mode::LaplacianHeatKernel, 1.0, false), 0);
	EXPECT_EQ(empty.numNodes(), 0);

	const std::vector<Eigen::Vector3d> p = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}};
	struct Case
	{
		Mode mode;
		double strength;
	};
	// Zero strength in both modes, and a mode value the enum does not name, leave node 2 exactly
	// where it was with status 0.
	for (const Case c : {Case{Mode::NeighborhoodWeightedAverage, 0.0}, Case{Mode::LaplacianHeatKernel, 0.0},
			 Case{static_cast<Mode>(7), 1.0}})
	{
		SCOPED_TRACE(testing::Message() << int(c.mode) << " " << c.strength);
		auto graph = makeGraph(p, {{1, 2}, {2, 3}});
		EXPECT_EQ(run(*graph, c.mode, c.strength, false), 0);
		EXPECT_EQ(position(*graph, 2), p[1]);
	}
}

TEST(GraphSmoothingAlgorithmTest, RefusesStrengthsThatCannotFinishOrWouldPoisonPositions)
{
	const std::vector<Eigen::Vector3d> p = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}};
	const double inf = std::numeric_limits<double>::infinity();
	const double nan = std::numeric_limits<double>::quiet_NaN();
	// Negative strengths are refused (in both modes), as are heat kernels whose system cannot be
	// solved to a usable answer: 1e10 made the solver return NaN, 1e200 made every position 0.
	for (auto [mode, strength] : {std::pair{Mode::NeighborhoodWeightedAverage, inf}, std::pair{Mode::NeighborhoodWeightedAverage, 1e300},
			 std::pair{Mode::NeighborhoodWeightedAverage, -2.0}, std::pair{Mode::LaplacianHeatKernel, nan}, std::pair{Mode::LaplacianHeatKernel, -inf},
			 std::pair{Mode::LaplacianHeatKernel, -1.0}, std::pair{Mode::LaplacianHeatKernel, 1e10}, std::pair{Mode::LaplacianHeatKernel, 1e200}})
	{
		SCOPED_TRACE(testing::Message() << int(mode) << " " << strength);
		auto graph = makeGraph(p, {{1, 2}, {2, 3}});
		Log::Capture capture;
		EXPECT_EQ(run(*graph, mode, strength, false), 2);
		EXPECT_EQ(capture.messages().size(), 1u);
		EXPECT_EQ(position(*graph, 2), p[1]);
	}
	// The free function is just as safe when called directly.
	auto graph = makeGraph(p, {{1, 2}, {2, 3}});
	// Calling the free function directly with infinite strength also leaves node 2 unmoved.
	neighborhoodSmoothing(*graph, inf, false);
	EXPECT_EQ(position(*graph, 2), p[1]);
}

TEST(GraphSmoothingAlgorithmTest, CurveShorteningIsRefusedWithStatusOne)
{
	auto labels = labelSet();
	// Without a label set, curve shortening reports that it needs one. With the small set,
	// resampling fails instead, and that message carries no category.
	for (SharedImageSet* set : {static_cast<SharedImageSet*>(nullptr), labels.get()})
	{
		SCOPED_TRACE(set ? "with labels" : "without labels");
		auto graph = makeGraph({{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, {{1, 2}, {2, 3}});
		Log::Capture capture;
		EXPECT_EQ(run(*graph, Mode::DistanceWeightedCurveShortening, 1.0, true, set), 1);
		ASSERT_EQ(capture.messages().size(), 1u);
		EXPECT_EQ(capture.messages()[0].level, Log::Error);
		// An image without any label gives no grid to resample onto.
		EXPECT_EQ(capture.messages()[0].category, set ? "" : "GraphSmoothingAlgorithm.compute");
		EXPECT_EQ(capture.messages()[0].text, set ? "Could not resample label image" : "DistanceWeightedCurveShortening requires a label image");
		EXPECT_EQ(position(*graph, 2), Eigen::Vector3d(1, 1, 0));
	}
}

TEST(GraphSmoothingAlgorithmTest, ParametersDependOnTheLabelSet)
{
	Graph graph(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	auto labels = labelSet();

	GraphSmoothingAlgorithm without(graph, nullptr);
	Properties p;
	without.configuration(&p);
	// Without a label set, three parameters are exposed in this order and curve shortening is not
	// listed among the modes.
	EXPECT_EQ(p.paramNames(), (std::vector<std::string>{"mode", "smoothingStrength", "preserveTerminalEdges"}));
	EXPECT_EQ(p.paramOr("mode", -1), 0);
	EXPECT_EQ(p.findParam("mode")->defaultValue, PropertiesDetail::Value(2));
	EXPECT_EQ(p.paramType("mode"), 8);
	EXPECT_EQ(p.paramAttribute("mode", "values"), "NeighborhoodWeightedAverage,LaplacianHeatKernel");
	EXPECT_EQ(p.paramOr("smoothingStrength", 0.0), 1.0);
	EXPECT_EQ(p.paramOr("preserveTerminalEdges", false), true);

	GraphSmoothingAlgorithm with(graph, labels.get());
	// Given a label set, curve shortening becomes the starting mode and the third listed value.
	EXPECT_EQ(with.m_mode.value(), Mode::DistanceWeightedCurveShortening);
	EXPECT_EQ(with.m_mode.attribute("values"), "NeighborhoodWeightedAverage,LaplacianHeatKernel,DistanceWeightedCurveShortening");

	// Configured from text, as the host passes key=value pairs.
	Properties text;
	// Values given as text are converted when configure is called.
	text.setParam("mode", std::string("1"));
	text.setParam("smoothingStrength", std::string("0.25"));
	with.configure(&text);
	EXPECT_EQ(with.m_mode.value(), Mode::LaplacianHeatKernel);
	EXPECT_EQ(with.m_smoothingStrength.value(), 0.25);
}

TEST(GraphSmoothingAlgorithmTest, AcceptsOneGraphAndAtMostOneImageSet)
{
	Graph g1(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	Graph g2(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	auto s1 = labelSet();
	auto s2 = labelSet();
	Data other;
	struct Case
	{
		const char* name;
		DataList data;
		bool accepted;
	};
	// Only exactly one graph plus at most one image set is accepted, in either order; any other
	// data or a null entry is refused.
	const std::vector<Case> cases = {
		{"graph", {&g1}, true},
		{"graph and set", {s1.get(), &g1}, true},
		{"empty", {}, false},
		{"two graphs", {&g1, &g2}, false},
		{"two sets", {&g1, s1.get(), s2.get()}, false},
		{"set only", {s1.get()}, false},
		{"graph and other data", {&g1, &other}, false},
		{"null entry", {&g1, nullptr}, false},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		EXPECT_EQ(GraphSmoothingAlgorithm::createCompatible(c.data, nullptr), c.accepted);
		Algorithm* created = nullptr;
		// Passing &created also builds the algorithm when accepted. The caller owns it, so it is
		// wrapped at once.
		EXPECT_EQ(GraphSmoothingAlgorithm::createCompatible(c.data, &created), c.accepted);
		std::unique_ptr<Algorithm> owned(created);
		EXPECT_EQ(owned != nullptr, c.accepted);
		if (owned)
		{
			auto* smoothing = dynamic_cast<GraphSmoothingAlgorithm*>(owned.get());
			ASSERT_TRUE(smoothing);
			// A set given means curve shortening is offered.
			EXPECT_EQ(smoothing->m_mode.value() == Mode::DistanceWeightedCurveShortening, c.data.size() == 2);
		}
	}
}

TEST(GraphSmoothingAlgorithmTest, NonFinitePositionsAreRefusedAndChangeNothing)
{
	const double nan = std::numeric_limits<double>::quiet_NaN();
	const double inf = std::numeric_limits<double>::infinity();
	auto labels = labelSet();
	for (Mode mode : {Mode::NeighborhoodWeightedAverage, Mode::LaplacianHeatKernel, Mode::DistanceWeightedCurveShortening})
		for (double bad : {nan, inf, -inf})
		{
			SCOPED_TRACE(testing::Message() << int(mode) << " " << bad);
			// Without the refusal, the heat kernel set every x and y to 0 and the average spread NaN.
			auto graph = makeGraph({{0, 0, 0}, {1, 1, 0}, {2, bad, 0}, {3, 1, 0}, {4, 0, 0}}, {{1, 2}, {2, 3}, {3, 4}, {4, 5}});
			const auto before = positions(*graph);
			Log::Capture capture;
			// All three modes, including curve shortening with labels, refuse with status 2, so
			// the finite check comes before any mode's work.
			EXPECT_EQ(run(*graph, mode, 2.0, false, labels.get()), 2);
			EXPECT_EQ(capture.count("Graph smoothing needs finite node positions, but node 3 lies at (2, " + fmt::format("{}", bad) + ", 0); the graph is unchanged."), 1);
			const auto after = positions(*graph);
			for (const auto& [id, p] : before)
				for (int c = 0; c < 3; ++c)
					EXPECT_TRUE(after.at(id)[c] == p[c] || (std::isnan(after.at(id)[c]) && std::isnan(p[c]))) << id;
		}
}

// Large graphs are smoothed on all threads: the same positions as on one, in both modes, after an
// odd and an even number of averaging passes.
TEST(GraphSmoothingAlgorithmTest, SmoothingOnThreadsGivesTheSamePositions)
{
	// A zigzag chain with side branches, large enough for the threads.
	std::vector<Eigen::Vector3d> points;
	std::vector<std::pair<unsigned long, unsigned long>> edges;
	for (int i = 0; i < 12000; ++i)
	{
		points.emplace_back(0.5 * i, std::sin(0.3 * i), i % 3 == 0 ? 0.2 : -0.1);
		if (i > 0)
			edges.emplace_back(i % 50 == 0 ? i - 7 : i, i + 1);
	}
	struct Case
	{
		const char* name;
		std::function<void(Graph&)> smooth;
	};
	const Case cases[] = {
		{"heat kernel", [](Graph& graph) { ASSERT_EQ(run(graph, Mode::LaplacianHeatKernel, 2.0, false), 0); }},
		{"three averaging passes", [](Graph& graph) { ASSERT_EQ(run(graph, Mode::NeighborhoodWeightedAverage, 2.5, false), 0); }},
		{"four rounds of two passes", [](Graph& graph) { neighborhoodSmoothing(graph, 2.0, true, 4); }},
	};
	// The thread count in force beforehand is saved so it can be restored after the loop.
	const int maximum = omp_get_max_threads();
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		std::vector<std::map<unsigned long, Eigen::Vector3d>> results;
		for (int threads : {1, 2, 8})
		{
			omp_set_num_threads(threads);
			auto graph = makeGraph(points, edges);
			c.smooth(*graph);
			results.push_back(positions(*graph));
		}
		omp_set_num_threads(maximum);
		// The positions must be exactly equal across 1, 2 and 8 threads, with no tolerance.
		EXPECT_TRUE(results[0] == results[1]);
		EXPECT_TRUE(results[0] == results[2]);
		EXPECT_NE(results[0].at(10).y(), std::sin(3.0));
	}
}
