// CurveShorteningTest.cpp - the distance-weighted curve shortening on tube phantoms: chains are drawn
// to the axis and shorten, terminals and junctions follow their rules, the integration ends in
// bounded steps, and bad states or label images fail without touching the graph.
#include "algorithms/CurveShortening.h"
#include "algorithms/GraphSmoothingAlgorithm.h"

#include "sdk/core/Log.h"
#include "sdk/lib/SharedImageSet.h"
#include "sdk/lib/TypedImage.h"
#include "support/GraphInvariants.h"
#include "support/LabelImages.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <vector>

using namespace Tervanix;

namespace
{
	/// A quarter circle of radius 14 in the z = 0 plane around (-2, -2, 0), tube radius 3.
	struct BentTube
	{
		static constexpr double bend = 14.0;
		static constexpr double radius = 3.0;
		Eigen::Vector3d centre{-2.0, -2.0, 0.0};

		Eigen::Vector3d axis(double t) const { return centre + bend * Eigen::Vector3d(std::cos(t), std::sin(t), 0.0); }

		double distanceToAxis(const Eigen::Vector3d& p) const
		{
			const Eigen::Vector3d q = p - centre;
			const double inPlane = std::hypot(q.x(), q.y()) - bend;
			return std::hypot(inPlane, q.z());
		}

		std::unique_ptr<SharedImageSet> labels(const Eigen::Matrix4d& placement = Eigen::Matrix4d::Identity()) const
		{
			std::vector<LabelTube> tubes;
			const int pieces = 24;
			for (int i = 0; i < pieces; ++i)
			{
				// A little past both ends, so that the ends of the chain lie inside.
				const double t0 = -0.15 + (std::numbers::pi / 2 + 0.3) * i / pieces;
				const double t1 = -0.15 + (std::numbers::pi / 2 + 0.3) * (i + 1) / pieces;
				tubes.push_back({affine(placement, axis(t0)), affine(placement, axis(t1)), radius});
			}
			ImageDescriptor d(ImageDescriptor::UnsignedByte, Vector3i64(44, 44, 14), 1);
			d.spacing = Eigen::Vector3d(0.9, 0.9, 1.1);
			Eigen::Matrix4d m = placement;
			m.topRightCorner<3, 1>() = affine(placement, Eigen::Vector3d(6.0, 6.0, 0.0));
			return labelSet(paintLabelTubes(ImageDescriptorWorld(d, m), ImageDescriptor::UnsignedByte, tubes));
		}

		static Eigen::Vector3d affine(const Eigen::Matrix4d& m, const Eigen::Vector3d& p) { return m.topLeftCorner<3, 3>() * p + m.topRightCorner<3, 1>(); }
	};

	/// A chain of n nodes along the tube's axis, every inner node pushed off it alternately.
	Graph jaggedChain(const BentTube& tube, int n, double offset)
	{
		Graph graph(Graph::Type::Undirected, Graph::Dimension::ThreeD);
		for (int i = 0; i < n; ++i)
		{
			const double t = (std::numbers::pi / 2) * i / (n - 1);
			Eigen::Vector3d p = tube.axis(t);
			if (i > 0 && i < n - 1)
				p += offset * Eigen::Vector3d((i % 2) ? 0.6 : -0.6, 0.0, (i % 2) ? 0.8 : -0.8);
			graph.addNode(Graph::NodeInfo(p, {}));
			if (i > 0)
				graph.addEdge(i, i + 1, Graph::EdgeInfo{});
		}
		return graph;
	}

	double meanDistance(const Graph& graph, const BentTube& tube, const Eigen::Matrix4d& toTube = Eigen::Matrix4d::Identity())
	{
		double sum = 0.0;
		graph.forEachNode([&](unsigned long, const Graph::NodeInfo& node) { sum += tube.distanceToAxis(BentTube::affine(toTube, node.position)); });
		return sum / graph.numNodes();
	}

	double totalLength(const Graph& graph)
	{
		double length = 0.0;
		graph.forEachEdge([&](const Graph::EdgeInfo&, const Graph::NodeInfo& a, const Graph::NodeInfo& b) { length += (a.position - b.position).norm(); });
		return length;
	}

	std::map<unsigned long, Eigen::Vector3d> positions(const Graph& graph)
	{
		std::map<unsigned long, Eigen::Vector3d> result;
		graph.forEachNode([&](unsigned long id, const Graph::NodeInfo& node) { result[id] = node.position; });
		return result;
	}

	int runMode2(Graph& graph, SharedImageSet& labels, double strength, bool preserve)
	{
		GraphSmoothingAlgorithm algorithm(graph, &labels);
		algorithm.m_mode.setValue(GraphSmoothingAlgorithm::Mode::DistanceWeightedCurveShortening);
		algorithm.m_smoothingStrength.setValue(strength);
		algorithm.m_preserveTerminalEdges.setValue(preserve);
		algorithm.compute();
		return algorithm.status();
	}
}

TEST(CurveShorteningTest, BentChainMovesTowardsTheAxisAndShortens)
{
	const BentTube tube;
	// The graph in the image's frame and in the world, with a skew placement of both.
	for (const bool skew : {false, true})
	{
		SCOPED_TRACE(skew ? "skew placement" : "identity");
		const Eigen::Matrix4d placement = skew ? skewPlacement() : Eigen::Matrix4d::Identity();
		auto labels = tube.labels(placement);
		Graph graph = jaggedChain(tube, 15, 1.5);
		graph.setMatrixToWorld(placement);
		const double before = meanDistance(graph, tube);
		const double lengthBefore = totalLength(graph);
		const auto start = positions(graph);

		const CurveShorteningResult result = distanceWeightedCurveShortening(graph, *labels, 0.5, true);
		ASSERT_EQ(result.status, 0);
		EXPECT_TRUE(result.converged || result.time >= 100.0);
		EXPECT_GT(result.steps, 0);
		EXPECT_LT(result.steps, 5000);

		const double after = meanDistance(graph, tube);
		EXPECT_LT(after, 0.5 * before) << "before " << before << " after " << after;
		EXPECT_LT(after, 0.6);
		EXPECT_LT(totalLength(graph), lengthBefore);
		// Shortened to the axis, not beyond: the quarter circle is 7 pi long.
		EXPECT_NEAR(totalLength(graph), BentTube::bend * std::numbers::pi / 2, 1.5);
		// Preserved terminals stay exactly, through the flow and the closing passes.
		EXPECT_EQ(graph.nodes().at(1).data.position, start.at(1));
		EXPECT_EQ(graph.nodes().at(15).data.position, start.at(15));
		EXPECT_TRUE(keepsGraphInvariants(graph));
	}
}

TEST(CurveShorteningTest, FreeTerminalContinuesItsChain)
{
	// A straight tube along x; the last node sits off the line of its chain.
	ImageDescriptor d(ImageDescriptor::UnsignedByte, Vector3i64(40, 16, 16), 1);
	auto labels = labelSet(paintLabelTubes(ImageDescriptorWorld(d), ImageDescriptor::UnsignedByte, {{{-19, 0, 0}, {19, 0, 0}, 4.0}}));
	Graph graph(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	for (int i = 0; i < 8; ++i)
		graph.addNode(Graph::NodeInfo(Eigen::Vector3d(-14.0 + 4.0 * i, 0.0, 0.0), {}));
	graph.editNode(8, [](Graph::NodeInfo& n) { n.position = Eigen::Vector3d(14.0, 2.0, 0.0); });
	for (unsigned long i = 1; i < 8; ++i)
		graph.addEdge(i, i + 1, Graph::EdgeInfo{});

	const CurveShorteningResult result = distanceWeightedCurveShortening(graph, *labels, 1.0, false);
	ASSERT_EQ(result.status, 0);
	// Drawn back onto the line of the chain; the axis nodes stay on it.
	EXPECT_LT(std::abs(graph.nodes().at(8).data.position.y()), 0.5);
	for (unsigned long i = 2; i < 8; ++i)
		EXPECT_LT(graph.nodes().at(i).data.position.tail<2>().norm(), 0.3) << i;
}

TEST(CurveShorteningTest, JunctionsFollowTheirRules)
{
	// A Y of three tubes meeting at the origin; the junction node starts off the meeting point.
	ImageDescriptor d(ImageDescriptor::UnsignedByte, Vector3i64(44, 44, 14), 1);
	const Eigen::Vector3d arms[3] = {{16, 0, 0}, {-8, 13.8564, 0}, {-8, -13.8564, 0}};
	std::vector<LabelTube> tubes;
	for (const Eigen::Vector3d& arm : arms)
		tubes.push_back({Eigen::Vector3d::Zero(), arm * 1.15, 3.5});
	auto labels = labelSet(paintLabelTubes(ImageDescriptorWorld(d), ImageDescriptor::UnsignedByte, tubes));

	Graph graph(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	const unsigned long junction = graph.addNode(Graph::NodeInfo(Eigen::Vector3d(1.5, 1.5, 0.0), {}));
	for (const Eigen::Vector3d& arm : arms)
	{
		unsigned long previous = junction;
		for (int k = 1; k <= 4; ++k)
		{
			const unsigned long id = graph.addNode(Graph::NodeInfo(arm * (k / 4.0), {}));
			graph.addEdge(previous, id, Graph::EdgeInfo{});
			previous = id;
		}
	}
	const CurveShorteningResult result = distanceWeightedCurveShortening(graph, *labels, 0.5, true);
	ASSERT_EQ(result.status, 0);
	// The chains, extended, meet at the origin.
	EXPECT_LT(graph.nodes().at(junction).data.position.norm(), 0.7) << graph.nodes().at(junction).data.position.transpose();

	// Chains that all run parallel meet nowhere: the junction takes its neighbours' mean and
	// everything stays finite.
	Graph parallel(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	const unsigned long j = parallel.addNode(Graph::NodeInfo(Eigen::Vector3d(0.0, 0.0, 0.0), {}));
	for (double y : {-1.0, 0.0, 1.0})
	{
		const unsigned long near = parallel.addNode(Graph::NodeInfo(Eigen::Vector3d(2.0, y, 0.0), {}));
		const unsigned long far = parallel.addNode(Graph::NodeInfo(Eigen::Vector3d(4.0, y, 0.0), {}));
		parallel.addEdge(j, near, Graph::EdgeInfo{});
		parallel.addEdge(near, far, Graph::EdgeInfo{});
	}
	ASSERT_EQ(distanceWeightedCurveShortening(parallel, *labels, 0.5, true).status, 0);
	parallel.forEachNode([](unsigned long id, const Graph::NodeInfo& node) { EXPECT_TRUE(node.position.allFinite()) << id; });
	EXPECT_GT(parallel.nodes().at(j).data.position.x(), 0.5);
}

TEST(CurveShorteningTest, StatesThatAreNotFiniteFailWithoutChangingTheGraph)
{
	const BentTube tube;
	auto labels = tube.labels();
	Graph graph = jaggedChain(tube, 9, 1.0);
	graph.editNode(5, [](Graph::NodeInfo& n) { n.position.x() = std::numeric_limits<double>::quiet_NaN(); });
	const Graph before(graph);
	Log::Capture capture;
	// The smoothing refuses such a graph before it starts (status 2); the flow on its own fails.
	EXPECT_EQ(runMode2(graph, *labels, 0.5, true), 2);
	EXPECT_EQ(distanceWeightedCurveShortening(graph, *labels, 0.5, true).status, 1);
	EXPECT_EQ(capture.messages().size(), 2u);
	graph.forEachNode([&](unsigned long id, const Graph::NodeInfo& node) {
		const Eigen::Vector3d& old = before.nodes().at(id).data.position;
		for (int k = 0; k < 3; ++k)
			EXPECT_TRUE(node.position[k] == old[k] || (std::isnan(node.position[k]) && std::isnan(old[k]))) << id;
	});
}

TEST(CurveShorteningTest, LabelImageChoiceAndRefusals)
{
	const BentTube tube;
	// The selected image holds the labels, the first one is empty: the selected one is used.
	auto labels = tube.labels();
	auto empty = std::make_shared<SharedImage>(labels->get(0)->descriptorWorld());
	auto set = std::make_unique<SharedImageSet>(empty);
	set->add(labels->getShared(0));
	set->setFocus(1);
	Graph graph = jaggedChain(tube, 9, 1.0);
	const double before = meanDistance(graph, tube);
	EXPECT_EQ(runMode2(graph, *set, 0.5, true), 0);
	EXPECT_LT(meanDistance(graph, tube), before);

	// Float labels are thresholded at 0.5.
	auto floats = labelSet(paintLabelTubes(labels->get(0)->descriptorWorld(), ImageDescriptor::Float, {{tube.axis(0), tube.axis(1.5), 3.0}}, 0.7));
	Graph straight = jaggedChain(tube, 9, 1.0);
	EXPECT_EQ(runMode2(straight, *floats, 0.5, true), 0);

	// An empty selected image, and a voxel size that would need an absurd grid: status 1, unchanged.
	set->setFocus(0);
	for (auto [strength, labelSet] : {std::pair{0.5, set.get()}, std::pair{1e-7, labels.get()}})
	{
		Graph g = jaggedChain(tube, 9, 1.0);
		const auto start = positions(g);
		Log::Capture capture;
		EXPECT_EQ(runMode2(g, *labelSet, strength, true), 1);
		EXPECT_TRUE(capture.contains(Log::Error, "Could not resample label image"));
		EXPECT_EQ(positions(g), start);
	}

	// A strength that is not positive leaves the graph as it is.
	Graph g = jaggedChain(tube, 9, 1.0);
	const auto start = positions(g);
	EXPECT_EQ(runMode2(g, *labels, 0.0, true), 0);
	EXPECT_EQ(positions(g), start);
}

TEST(CurveShorteningTest, DistanceImageGrowsTowardsTheMiddle)
{
	const BentTube tube;
	auto labels = tube.labels(skewPlacement());
	const std::unique_ptr<SharedImage> distance = curveShorteningDistanceImage(*labels, 0.5);
	ASSERT_TRUE(distance);
	EXPECT_EQ(distance->descriptor().spacing, Eigen::Vector3d::Constant(0.5));
	const MemImage& mem = *distance->mem();
	auto at = [&](const Eigen::Vector3d& tubePoint) {
		const Eigen::Vector3d p = BentTube::affine(distance->worldToPixelMatrix(), BentTube::affine(skewPlacement(), tubePoint));
		return mem.sample(p.x(), p.y(), p.z());
	};
	const Eigen::Vector3d onAxis = tube.axis(0.8);
	const Eigen::Vector3d outward = (onAxis - tube.centre).normalized();
	EXPECT_NEAR(at(onAxis), BentTube::radius, 0.8);
	EXPECT_NEAR(at(onAxis + 1.5 * outward), BentTube::radius - 1.5, 0.8);
	EXPECT_EQ(at(onAxis + 6.0 * outward), 0.0);
}

TEST(CurveShorteningTest, RungeKuttaStepIsFifthOrderAndAdaptsItsSize)
{
	// y' = -y: one step of 0.1 matches exp(-0.1) to the order of the method.
	const CurveForce decay = [](const Eigen::MatrixX3d& y) { return Eigen::MatrixX3d(-y); };
	const Eigen::MatrixX3d y = Eigen::MatrixX3d::Ones(2, 3);
	const BS5Result small = bs5Step(y, -y, 0.1, decay);
	ASSERT_TRUE(small.finite);
	EXPECT_EQ(small.usedStep, 0.1);
	EXPECT_NEAR(small.state(0, 0), std::exp(-0.1), 1e-9);
	EXPECT_TRUE(small.derivative.isApprox(-small.state));
	EXPECT_GT(small.nextStep, 0.1);
	EXPECT_LE(small.nextStep, 0.5);

	// A step far too large for the tolerance is shrunk before it is accepted.
	const CurveForce stiff = [](const Eigen::MatrixX3d& y) { return Eigen::MatrixX3d(-50.0 * y); };
	const BS5Result shrunk = bs5Step(y, -50.0 * y, 1.0, stiff);
	ASSERT_TRUE(shrunk.finite);
	EXPECT_LT(shrunk.usedStep, 1.0);
	EXPECT_NEAR(shrunk.state(0, 0), std::exp(-50.0 * shrunk.usedStep), 0.01);

	// A force that is not finite ends the step as unusable instead of shrinking forever.
	const CurveForce broken = [](const Eigen::MatrixX3d& y) { return Eigen::MatrixX3d(y.array() * std::numeric_limits<double>::quiet_NaN()); };
	EXPECT_FALSE(bs5Step(y, -y, 0.1, broken).finite);
}

TEST(CurveShorteningTest, SingleSliceLabelsWork)
{
	// A 2-D label image of a band along x; a zigzag chain in its plane is drawn to the band's middle.
	ImageDescriptor d(ImageDescriptor::UnsignedByte, Vector3i64(40, 20, 1), 1);
	d.spacing = Eigen::Vector3d(0.5, 0.5, 2.0);
	auto labels = labelSet(paintLabelTubes(ImageDescriptorWorld(d), ImageDescriptor::UnsignedByte, {{{-12, 0, 0}, {12, 0, 0}, 2.5}}));
	Graph graph(Graph::Type::Undirected, Graph::Dimension::TwoD);
	for (int i = 0; i < 9; ++i)
		graph.addNode(Graph::NodeInfo(Eigen::Vector3d(-8.0 + 2.0 * i, (i % 2 ? 1.0 : -1.0) * (i > 0 && i < 8), 0.0), {}));
	for (unsigned long i = 1; i < 9; ++i)
		graph.addEdge(i, i + 1, Graph::EdgeInfo{});
	const std::unique_ptr<SharedImage> distance = curveShorteningDistanceImage(*labels, 0.5);
	ASSERT_TRUE(distance);
	EXPECT_EQ(distance->descriptor().slices, 1);
	ASSERT_EQ(runMode2(graph, *labels, 0.5, true), 0);
	graph.forEachNode([](unsigned long id, const Graph::NodeInfo& node) {
		EXPECT_LT(std::abs(node.position.y()), 0.3) << id;
		EXPECT_EQ(node.position.z(), 0.0) << id;
	});
}
