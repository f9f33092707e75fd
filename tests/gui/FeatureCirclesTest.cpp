// FeatureCirclesTest.cpp - ring matrices: placement, orientation, scaling modes, chains, labels,
// and graphs the options no longer fit.
#include "gui/GlGraph.h"
#include "graph/Graph.h"
#include "gui/FeatureCircles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace Tervanix;

namespace
{
	using Mode = GlGraph::DisplayOptions::FeatureCircleOptions::ScalingMode;

	GlGraph::DisplayOptions::FeatureCircleOptions& circles(Graph& g)
	{
		return g.components().getOrCreate<GlGraph::DisplayOptions>().featureCircleOptions.value();
	}

	// A straight path of n nodes along x (node i at x = i), edge i-(i+1) with diameter `values[i-1]`.
	std::unique_ptr<Graph> path(const std::vector<double>& values, Graph::Dimension dim = Graph::Dimension::ThreeD, double z = 0.0)
	{
		auto g = std::make_unique<Graph>(Graph::Type::Undirected, dim);
		for (std::size_t i = 0; i <= values.size(); ++i)
			g->addNode(Graph::NodeInfo(Eigen::Vector3d(double(i + 1), 0, z), {}));
		for (std::size_t i = 0; i < values.size(); ++i)
			g->addEdge(i + 1, i + 2, Graph::EdgeInfo{{values[i]}, {}});
		circles(*g).featureName.setValue(std::string("diameter"));
		return g;
	}

	Eigen::Vector3d column(const Eigen::Matrix4d& m, int i)
	{
		return m.block(0, i, 3, 1);
	}

	double radius(const Eigen::Matrix4d& m)
	{
		return column(m, 0).norm();
	}
}

TEST(FeatureCircles, PlainModeOneRingPerEdgeAroundItsMiddle)
{
	auto g = path({2.0, 4.0});
	std::vector<Eigen::Matrix4d> rings;
	detail::gatherDiameters(g.get(), rings, nullptr);
	ASSERT_EQ(rings.size(), 2u);
	EXPECT_TRUE(column(rings[0], 3).isApprox(Eigen::Vector3d(1.5, 0, 0)));
	EXPECT_NEAR(radius(rings[0]), 1.0, 1e-6);
	EXPECT_NEAR(radius(rings[1]), 2.0, 1e-6);
	// The ring plane is normal to the edge: both axes perpendicular to x, perpendicular to each other.
	for (const auto& m : rings)
	{
		EXPECT_NEAR(column(m, 0).dot(Eigen::Vector3d::UnitX()), 0.0, 1e-12);
		EXPECT_NEAR(column(m, 1).dot(Eigen::Vector3d::UnitX()), 0.0, 1e-12);
		EXPECT_NEAR(column(m, 0).dot(column(m, 1)), 0.0, 1e-12);
		EXPECT_EQ(m.col(2), Eigen::Vector4d::Zero());
		EXPECT_EQ(m(3, 3), 1.0);
	}
	// Direction (1, 0, 0) picks u = (0, -1, -1) / sqrt(2).
	EXPECT_TRUE((column(rings[0], 0) / radius(rings[0])).isApprox(Eigen::Vector3d(0, -1, -1) / std::sqrt(2.0)));
}

TEST(FeatureCircles, SelfLoopsFlatCentresAndMissingFeatures)
{
	auto flat = path({1.0}, Graph::Dimension::TwoD, 5.0);
	flat->addEdge(1, 1, Graph::EdgeInfo{{3.0}, {}});
	std::vector<Eigen::Matrix4d> rings;
	detail::gatherDiameters(flat.get(), rings, nullptr);
	ASSERT_EQ(rings.size(), 1u) << "the self loop has no ring";
	EXPECT_EQ(rings[0](2, 3), 0.0) << "flat graphs draw rings at z = 0";

	// A feature name the graph does not hold draws nothing, it reads no value.
	auto g = path({1.0, 2.0});
	circles(*g).featureName.setValue(std::string("gone"));
	rings.clear();
	detail::gatherDiameters(g.get(), rings, nullptr);
	EXPECT_TRUE(rings.empty());
	circles(*g).featureName.setValue(std::optional<std::string>());
	detail::gatherDiameters(g.get(), rings, nullptr);
	EXPECT_TRUE(rings.empty());
	detail::gatherDiameters(nullptr, rings, nullptr);
	EXPECT_TRUE(rings.empty());
}

TEST(FeatureCircles, ScalingModes)
{
	// Diameters 2 and 4: ref = 0.5 * 4 = 2, vmax = 4.
	const struct
	{
		Mode mode;
		double first;
		double second;
	} cases[] = {
		{Mode::Raw, 2.0, 4.0},
		{Mode::RescaledMax, 2.0 * 2.0 / 4.0, 2.0},
		{Mode::Logarithmic, 2.0 * std::log1p(2.0) / std::log1p(4.0), 2.0},
	};
	for (const auto& c : cases)
	{
		auto g = path({2.0, 4.0});
		circles(*g).scalingMode.setValue(c.mode);
		std::vector<Eigen::Matrix4d> rings;
		std::vector<double> values{99.0};
		detail::gatherDiameters(g.get(), rings, &values);
		ASSERT_EQ(rings.size(), 2u);
		EXPECT_NEAR(2 * radius(rings[0]), c.first, 1e-6);
		EXPECT_NEAR(2 * radius(rings[1]), c.second, 1e-6);
		EXPECT_EQ(values, (std::vector<double>{2.0, 4.0}));
	}
}

TEST(FeatureCircles, ReferenceSizeOfFlatGraphsWithoutDiameterIsNotZero)
{
	// A flat graph without "diameter": the volume of its bounds is 0, the area is not.
	auto g = std::make_unique<Graph>(Graph::Type::Undirected, Graph::Dimension::TwoD);
	g->clearFeatureDescriptors();
	g->addEdgeFeatureDescriptors({{"width", 0.0}});
	g->addNode(Graph::NodeInfo(Eigen::Vector3d(0, 0, 0), {}));
	g->addNode(Graph::NodeInfo(Eigen::Vector3d(4, 0, 0), {}));
	g->addNode(Graph::NodeInfo(Eigen::Vector3d(4, 4, 0), {}));
	g->addEdge(1, 2, Graph::EdgeInfo{{1.0}, {}});
	g->addEdge(2, 3, Graph::EdgeInfo{{-3.0}, {}});
	circles(*g).featureName.setValue(std::string("width"));
	for (Mode mode : {Mode::RescaledMax, Mode::Logarithmic})
	{
		circles(*g).scalingMode.setValue(mode);
		std::vector<Eigen::Matrix4d> rings;
		detail::gatherDiameters(g.get(), rings, nullptr);
		ASSERT_EQ(rings.size(), 2u);
		// ref = sqrt(16 / 2); the largest value gets a ring of that diameter.
		EXPECT_NEAR(2 * radius(rings[0]), std::sqrt(8.0), 1e-5);
		EXPECT_TRUE(rings[1].allFinite()) << "a negative value gets no NaN ring";
		if (mode == Mode::Logarithmic)
		{
			EXPECT_EQ(radius(rings[1]), 0.0);
		}
	}
}

TEST(FeatureCircles, ChainsReduceToOneRingOnTheGraph)
{
	// Five nodes: one ring at node 3, direction 2 -> 4, the mean value.
	auto five = path({1.0, 2.0, 3.0, 6.0});
	circles(*five).simplifyLinearChains.setValue(true);
	auto records = detail::accumulateFeatureAndMidpoints(five.get(), [](const std::vector<double>& v) { double s = 0; for (double x : v) s += x; return s / v.size(); }, 0);
	ASSERT_EQ(records.size(), 1u);
	EXPECT_TRUE(records[0].centre.isApprox(Eigen::Vector3d(3, 0, 0)));
	EXPECT_TRUE(records[0].direction.isApprox(Eigen::Vector3d(1, 0, 0)));
	EXPECT_DOUBLE_EQ(records[0].value, 3.0);
	// Four nodes: centre between nodes 2 and 3.
	auto four = path({1.0, 1.0, 1.0});
	records = detail::accumulateFeatureAndMidpoints(four.get(), [](const std::vector<double>& v) { return v.front(); }, 0);
	ASSERT_EQ(records.size(), 1u);
	EXPECT_TRUE(records[0].centre.isApprox(Eigen::Vector3d(2.5, 0, 0)));

	// A star: centre 1 with three arms of two edges each. Every chain starts at the centre, so
	// each ring sits in the middle of its own arm (the walk jumps between arms).
	auto star = std::make_unique<Graph>(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	star->addNode(Graph::NodeInfo(Eigen::Vector3d(0, 0, 0), {}));
	const Eigen::Vector3d arms[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	for (const auto& a : arms)
	{
		const unsigned long mid = star->addNode(Graph::NodeInfo(a, {}));
		const unsigned long end = star->addNode(Graph::NodeInfo(2 * a, {}));
		star->addEdge(1, mid, Graph::EdgeInfo{{1.0}, {}});
		star->addEdge(mid, end, Graph::EdgeInfo{{1.0}, {}});
	}
	circles(*star).featureName.setValue(std::string("diameter"));
	circles(*star).simplifyLinearChains.setValue(true);
	std::vector<Eigen::Matrix4d> rings;
	detail::gatherDiameters(star.get(), rings, nullptr);
	ASSERT_EQ(rings.size(), 3u);
	for (const auto& m : rings)
	{
		const Eigen::Vector3d c = column(m, 3);
		bool onAnArm = false;
		for (const auto& a : arms)
			onAnArm = onAnArm || c.isApprox(a);
		EXPECT_TRUE(onAnArm) << "ring at " << c.transpose() << " is off the graph";
	}
}

TEST(FeatureCircles, LabelsShowTheValueWithItsSuffix)
{
	Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
	m.block(0, 0, 3, 1) = Eigen::Vector3d(0, 0.25, 0);
	m.block(0, 3, 3, 1) = Eigen::Vector3d(1, 2, 3);
	const double value = 2.5e3;
	auto [point, text] = detail::circleLabel(m, &value, "");
	EXPECT_EQ(text, "2.5e+03 ");
	EXPECT_TRUE(point.isApprox(Eigen::Vector3d(1, 2.25, 3)));
	std::tie(point, text) = detail::circleLabel(m, nullptr, "mm");
	EXPECT_EQ(text, "0.5 mm");
}
