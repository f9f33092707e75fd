// VesselDiameterMeasurementTest.cpp - the ray-wise vessel diameter: its trimmed mean, analytic
// cylinders, a junction, and the zero fill before smoothing.
#include "graph/ComputeCommonGraphFeaturesAlgorithm.h"
#include "graph/MeasuringFrame.h"
#include "graph/VesselDiameterMeasurement.h"
#include "graph/WidestBallBound.h"
#include "support/CylinderFixture.h"
#include "support/LabelImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

using namespace Tervanix;

namespace
{
	using Estimator = VesselRadiusEstimator<unsigned char>;

	std::vector<double> repeated(std::initializer_list<std::pair<double, int>> runs)
	{
		std::vector<double> v;
		for (auto [value, count] : runs)
			v.insert(v.end(), static_cast<std::size_t>(count), value);
		return v;
	}
}

TEST(VesselDiameterMeasurement, TrimmedMeanWidensItsUpperCutWithTheSpreadBeyondTheGrain)
{
	const double nan = std::numeric_limits<double>::quiet_NaN();
	struct Case
	{
		const char* name;
		std::vector<double> radii;
		double expected;
		double grain = 0.0;
	};
	const Case cases[] = {
		// n = 20: lower 1, spread 6 / 8.000001, upper 9: the mean of v[1] .. v[10].
		{"spread radii", repeated({{2, 5}, {4, 5}, {6, 5}, {8, 5}, {0, 16}}), 3.4},
		{"equal radii", repeated({{2.5, 36}}), 2.5},
		{"three rays", {1.0, 1.0, 1.0}, 1.0},
		{"no positive radius", repeated({{0, 36}}), 0.0},
		{"NaN and negative radii do not count", {nan, -4.0, 2.0, 2.0, nan}, 2.0},
		// A lumpy small section: spread 0.12 / 0.42 cuts 7 of the longer rays, 0.36 without them.
		{"lumpy section", repeated({{0.3, 18}, {0.42, 18}}), (17 * 0.3 + 11 * 0.42) / 28},
		{"lumpy section within the grain", repeated({{0.3, 18}, {0.42, 18}}), 0.36, 0.125},
		// A side branch's long rays are cut all the same: spread (2 - 0.125) / 3 cuts 14.
		{"side branch beyond the grain", repeated({{1.0, 30}, {3.0, 6}}), 1.0, 0.125},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		EXPECT_NEAR(Estimator::trimmedMean(c.radii, c.grain), c.expected, 1e-12);
	}
}

TEST(VesselDiameterMeasurement, AnalyticCylindersAreMeasuredWithinOneStep)
{
	for (const CylinderCase& c : cylinderCases())
	{
		SCOPED_TRACE(c.name);
		CylinderFixture f(c);
		const int index = ComputeCommonGraphFeaturesAlgorithm::computeVesselDiameters(f.graph, *f.labels->get(-1), true, 3, false, 0.5);
		ASSERT_GE(index, 0);
		EXPECT_NEAR(f.feature(index), 2.0 * f.radius, f.step);
	}
}

TEST(VesselDiameterMeasurement, JunctionOfTwoVessels)
{
	// A main vessel of radius 5 along x and a branch of radius 3 along y from its axis, both in
	// one label image; the graph is the junction node with three arms.
	ImageDescriptor d(ImageDescriptor::UnsignedByte, 61, 45, 21);
	d.spacing = Eigen::Vector3d(1.0, 1.0, 1.0);
	const ImageDescriptorWorld geometry(d);
	auto image = paintLabelTubes(geometry, ImageDescriptor::UnsignedByte, {{{-100, 0, 0.2}, {100, 0, 0.2}, 5.0}, {{0, 0, 0.2}, {0, 100, 0.2}, 3.0}});

	struct Case
	{
		const char* name;
		// The branch arm's midpoint lies at armLength / 2 from the main axis: at 4 its plane still
		// cuts the main vessel, whose escaping rays the trimmed mean has to leave out.
		double armLength;
	};
	for (const Case& c : {Case{"midpoints clear of the other vessel", 16.0}, Case{"branch midpoint inside the junction region", 8.0}})
	{
		SCOPED_TRACE(c.name);
		Graph g(Graph::Type::Undirected, Graph::Dimension::ThreeD);
		const auto j = g.addNode({{0, 0, 0.2}, {}});
		const auto a = g.addNode({{-c.armLength, 0, 0.2}, {}});
		const auto b = g.addNode({{c.armLength, 0, 0.2}, {}});
		const auto branch = g.addNode({{0, c.armLength, 0.2}, {}});
		g.addEdge(j, a, {});
		g.addEdge(j, b, {});
		g.addEdge(j, branch, {});
		const int index = ComputeCommonGraphFeaturesAlgorithm::computeVesselDiameters(g, *image, true, 3, false, 0.5);
		EXPECT_NEAR(g.edge(j, a)->features[static_cast<std::size_t>(index)], 10.0, 1.0);
		EXPECT_NEAR(g.edge(j, b)->features[static_cast<std::size_t>(index)], 10.0, 1.0);
		EXPECT_NEAR(g.edge(j, branch)->features[static_cast<std::size_t>(index)], 6.0, 1.0);
	}
}

TEST(VesselDiameterMeasurement, ZerosAreFilledBeforeSmoothing)
{
	// A vessel of radius 4 along x with a gap of x = -6 to 6 between its round ends: an edge whose
	// middle lies in the gap measures 0. Without the fill it stays 0, also when its ends lie in the
	// vessel on either side (it read 7.8, measured at its ends as a diagonal wire's edges are).
	const ImageDescriptorWorld geometry(ImageDescriptor(ImageDescriptor::UnsignedByte, 61, 21, 21));
	auto image = paintLabelTubes(geometry, ImageDescriptor::UnsignedByte, {{{-100, 0, 0}, {-6, 0, 0}, 4.0}, {{6, 0, 0}, {100, 0, 0}, 4.0}});
	struct Case
	{
		std::string name;
		std::vector<double> xs;	// the nodes along the axis
		std::size_t gap;	// the edge from node gap to node gap + 1 has its middle in the gap
	};
	const std::vector<Case> cases = {
		{"edge within the gap", {-20.0, -10.0, -1.0, 1.0, 10.0, 20.0}, 2},
		{"edge across the gap from vessel to vessel", {-20.0, -10.0, 10.0, 20.0}, 1},
	};
	for (const Case& c : cases)
		for (bool fill : {false, true})
		{
			SCOPED_TRACE(c.name + (fill ? ", filled" : ", not filled"));
			Graph g(Graph::Type::Undirected, Graph::Dimension::ThreeD);
			std::vector<unsigned long> ids;
			for (double x : c.xs)
				ids.push_back(g.addNode({{x, 0, 0}, {}}));
			for (std::size_t i = 0; i + 1 < ids.size(); ++i)
				g.addEdge(ids[i], ids[i + 1], {});
			// No clamping and no window: only the fill can change the gap's value.
			const int index = ComputeCommonGraphFeaturesAlgorithm::computeVesselDiameters(g, *image, false, std::nullopt, fill, 0.5);
			const double gap = g.edge(ids[c.gap], ids[c.gap + 1])->features[static_cast<std::size_t>(index)];
			if (fill)
				EXPECT_NEAR(gap, 8.0, 1.0);
			else
				EXPECT_EQ(gap, 0.0);
			EXPECT_NEAR(g.edge(ids[0], ids[1])->features[static_cast<std::size_t>(index)], 8.0, 1.0);
		}
}

TEST(VesselDiameterMeasurement, SingleSliceIsCrossedInItsPlane)
{
	// Bands of a 2-D image along a slanted line: every ray of a ring around a flat edge reads the
	// slice along the line across the edge, so that the ring would stretch each ray by one over the
	// cosine of its angle and let the rays near the slice normal run on to the search bound. A
	// coronal slice (W x 1 x S) is such an image too, under a 3-D graph in its plane: measured as a
	// volume, its rays left the slice within a voxel.
	struct Case
	{
		const char* name;
		double radius;
		Eigen::Vector3d spacing;
		double angle;
		bool acrossY = false;
	};
	const Case cases[] = {
		{"narrow band, square pixels", 3.0, {1.0, 1.0, 1.0}, 0.5},
		{"wide band, square pixels", 8.0, {1.0, 1.0, 1.0}, 0.3},
		{"band on rectangular pixels", 4.0, {0.5, 0.8, 1.0}, 1.1},
		{"band in a slice across y", 3.0, {1.0, 1.0, 1.0}, 0.5, true},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		ImageDescriptor d(ImageDescriptor::UnsignedByte, static_cast<int>(80 / c.spacing.x()), static_cast<int>(80 / c.spacing.y()), 1);
		d.spacing = c.spacing;
		Eigen::Vector3d along(std::cos(c.angle), std::sin(c.angle), 0.0);
		// The slice's y is the plane's z.
		if (c.acrossY)
		{
			d.setDimensions(Vector3i64(d.width, 1, d.height));
			d.spacing = Eigen::Vector3d(c.spacing.x(), c.spacing.z(), c.spacing.y());
			along = Eigen::Vector3d(along.x(), 0.0, along.y());
		}
		const ImageDescriptorWorld geometry(d);
		auto image = paintLabelTubes(geometry, ImageDescriptor::UnsignedByte, {{-100.0 * along, 100.0 * along, c.radius}});
		Graph g(Graph::Type::Undirected, c.acrossY ? Graph::Dimension::ThreeD : Graph::Dimension::TwoD);
		const auto a = g.addNode({-10.0 * along, {}});
		const auto b = g.addNode({10.0 * along, {}});
		g.addEdge(a, b, {});
		const int index = ComputeCommonGraphFeaturesAlgorithm::computeVesselDiameters(g, *image, false, std::nullopt, false, 0.5);
		EXPECT_NEAR(g.edge(a, b)->features[static_cast<std::size_t>(index)], 2.0 * c.radius, c.spacing.minCoeff());
	}
}

TEST(VesselDiameterMeasurement, CentreOffTheAxisMeasuresAsOnIt)
{
	// A centerline through a vessel of even width lies half a voxel off its axis. From there the
	// rays on the far side are the longest, and the upper cut, widened by their spread, would drop
	// them: a vessel two voxels across would read a fifth narrower than from its axis.
	const ImageDescriptorWorld geometry(ImageDescriptor(ImageDescriptor::UnsignedByte, 41, 41, 41));
	const Eigen::Vector3d along = Eigen::Vector3d(0.3, 0.2, 1.0).normalized();
	const Eigen::Vector3d across = along.cross(Eigen::Vector3d::UnitX()).normalized();
	for (const double radius : {2.0, 3.0, 6.0})
	{
		auto image = paintLabelTubes(geometry, ImageDescriptor::UnsignedByte, {{-100.0 * along, 100.0 * along, radius}});
		const auto measure = [&](double offset) {
			Graph g(Graph::Type::Undirected, Graph::Dimension::ThreeD);
			const auto a = g.addNode({-8.0 * along + offset * across, {}});
			const auto b = g.addNode({8.0 * along + offset * across, {}});
			g.addEdge(a, b, {});
			const int index = ComputeCommonGraphFeaturesAlgorithm::computeVesselDiameters(g, *image, false, std::nullopt, false, 0.5);
			return g.edge(a, b)->features[static_cast<std::size_t>(index)];
		};
		const double onAxis = measure(0.0);
		EXPECT_NEAR(onAxis, 2.0 * radius, 1.0) << "radius " << radius;
		// Up to one voxel off, as far as a centerline on the voxels strays.
		for (const double offset : {0.5, 1.0})
			EXPECT_NEAR(measure(offset) / onAxis, 1.0, 0.02) << "radius " << radius << ", offset " << offset;
	}
}

TEST(VesselDiameterMeasurement, NoDiameterExceedsTheWidestBallOfTheLabel)
{
	// A checkerboard of 0.5 mm voxels: rays along its diagonals pass set voxel after set voxel and
	// read diameters of several millimetres, where no ball wider than a voxel fits. A tube of
	// radius 3 is the control: its ball is its own section, and its diameter is not cut.
	ImageDescriptor d(ImageDescriptor::UnsignedByte, 16, 16, 16);
	d.spacing = Eigen::Vector3d::Constant(0.5);
	auto board = std::make_shared<SharedImage>(ImageDescriptorWorld(d));
	auto& mem = *board->typedMem<unsigned char>();
	for (int z = 0; z < 16; ++z)
		for (int y = 0; y < 16; ++y)
			for (int x = 0; x < 16; ++x)
				mem.at(x, y, z) = (x + y + z) % 2 == 0;
	ImageDescriptor t(ImageDescriptor::UnsignedByte, 41, 21, 21);
	auto tube = paintLabelTubes(ImageDescriptorWorld(t), ImageDescriptor::UnsignedByte, {{{-100, 0, 0}, {100, 0, 0}, 3.0}});
	EXPECT_NEAR(largestInscribedRadius(mem, 0.5), 0.5, 1e-6);
	EXPECT_NEAR(largestInscribedRadius(*tube->typedMem<unsigned char>(), 0.5), 3.0, 0.5);

	struct Case
	{
		const char* name;
		std::shared_ptr<SharedImage> labels;
		Eigen::Vector3d a, b;
		double low, high;
	};
	// The board's edge runs along a diagonal through its middle, in graph (voxel-placed world) units.
	const Case cases[] = {
		{"checkerboard", board, {1.0, 1.0, 1.0}, {6.5, 6.5, 6.5}, 0.0, 2.0 * (0.5 + 0.5)},
		{"tube of radius 3", tube, {-6.0, 0.0, 0.0}, {6.0, 0.0, 0.0}, 5.0, 7.0},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		Graph g(Graph::Type::Undirected, Graph::Dimension::ThreeD);
		const auto a = g.addNode({c.a, {}});
		const auto b = g.addNode({c.b, {}});
		g.addEdge(a, b, {});
		const int index = ComputeCommonGraphFeaturesAlgorithm::computeVesselDiameters(g, *c.labels, false, std::nullopt, false, 0.5);
		ASSERT_GE(index, 0);
		const double diameter = g.edge(a, b)->features[static_cast<std::size_t>(index)];
		EXPECT_GE(diameter, c.low);
		EXPECT_LE(diameter, c.high);
	}
}

TEST(VesselDiameterMeasurement, WidestBallFoundWithoutTheWholeTransformIsTheSame)
{
	// Labels whose widest ball lies away from the one already known: noise, two balls of different
	// size, a flat image, odd sizes that leave part cells at the border, unequal spacing.
	struct Case
	{
		const char* name;
		Vector3i64 size;
		Eigen::Vector3d spacing;
		double noise;
		std::vector<std::pair<Eigen::Vector3d, double>> balls; // centre in voxels, radius in voxels
	};
	const Case cases[] = {
		{"noise 30 %", {40, 37, 35}, Eigen::Vector3d::Constant(0.5), 0.3, {}},
		{"noise 80 %", {31, 32, 33}, Eigen::Vector3d::Constant(0.5), 0.8, {}},
		{"two balls", {61, 40, 38}, Eigen::Vector3d::Constant(0.25), 0.0, {{{10, 12, 14}, 4.0}, {{40, 20, 19}, 11.5}}},
		{"two balls in noise, unequal spacing", {50, 44, 23}, {0.4, 0.4, 0.8}, 0.1, {{{8, 9, 6}, 3.0}, {{33, 25, 11}, 9.0}}},
		{"flat", {70, 53, 1}, Eigen::Vector3d::Constant(1.0), 0.05, {{{20, 20, 0}, 6.0}, {{50, 30, 0}, 14.0}}},
		{"ball at the border", {34, 34, 34}, Eigen::Vector3d::Constant(0.5), 0.0, {{{33, 16, 16}, 10.0}}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		ImageDescriptor d(ImageDescriptor::UnsignedByte, c.size.x(), c.size.y(), c.size.z());
		d.spacing = c.spacing;
		TypedImage<unsigned char> image(d);
		std::uint32_t state = 12345;
		for (std::int64_t z = 0; z < c.size.z(); ++z)
			for (std::int64_t y = 0; y < c.size.y(); ++y)
				for (std::int64_t x = 0; x < c.size.x(); ++x)
				{
					state = state * 1664525u + 1013904223u;
					bool set = (state >> 8) / double(1u << 24) < c.noise;
					for (const auto& [centre, radius] : c.balls)
						set = set || (Eigen::Vector3d(double(x), double(y), double(z)) - centre).norm() <= radius;
					image.at(x, y, z) = set;
				}
		const double whole = largestInscribedRadius(image, 0.5);
		for (const double known : {0.0, 0.5 * whole, 0.9 * whole, whole})
			EXPECT_NEAR(largestInscribedRadiusAbove(image, 0.5, known), whole, 1e-6) << "known " << known;
	}
}

TEST(VesselDiameterMeasurement, CapIsTheWidestBallOfTheWholeLabel)
{
	// Rough tubes read wider than their widest ball, which holes next to the boundary shrink; a
	// smooth ball away from the measured edge may hold the widest ball. Every edge reads its own
	// measure or the cap from the whole label's ball, whichever is less.
	// A wide bound that the extraction left on the graph takes the place of the label's search when
	// it is for the label's box, and caps nothing; one for another box is not the label's, and one
	// narrower than a ball the label shows around the widest edge was left for another label.
	struct Case
	{
		const char* name;
		double tubeRadius, noise, ballRadius;
		std::uint64_t seed;
		bool capped; // whether some edge reads wider than the cap
		std::optional<double> boundShift = std::nullopt; // along x, of the bound's box
		double boundRadius = 20.0;
		bool boundIsBall = true; // false: a bound from a coarser grid than the label's
		double boundVoxel = 0.0; // the coarsest spacing of the label the bound was found in
		bool boundOfUnclosedSlice = false; // the ball of a slice that is measured closed
	};
	const Case cases[] = {
		{"rough tube", 2.5, 1.0, 0.0, 1, true},
		{"rough tube beside a ball wider than its own", 2.5, 1.2, 2.1, 2, true},
		{"rough tube beside a ball wider than it reads", 2.5, 1.0, 2.2, 1, false},
		{"rough thin tube", 1.2, 0.8, 0.0, 4, false},
		{"rough tube with a wide bound for its label", 2.5, 1.0, 0.0, 1, true, 0.0},
		{"rough tube with a wide bound for another box", 2.5, 1.0, 0.0, 1, true, 0.5},
		// As another label of the same box leaves it: it may not cut below the label's own ball.
		{"rough tube beside a wider ball, with a narrow bound for its box", 2.5, 1.2, 2.1, 2, true, 0.0, 0.5},
		// A coarser working grid only bounds the ball, a grid voxel wider (a retina's 0.16 mm vessels
		// on a grid of 0.167 mm read 0.61 mm under it): the ball is sought in the label.
		{"rough tube with a wide bound from a coarser grid", 2.5, 1.0, 0.0, 1, true, 0.0, 20.0, false},
		// Measured on voxels split from a label of 1 mm voxels: the ball of the split mask has the
		// label's voxel on each side, not a split one (an anisotropic tube read 0.93 of its width).
		{"rough tube on voxels split from a label of 1 mm voxels", 2.5, 1.0, 0.0, 1, false, 0.0, 20.0, false, 1.0},
		// A slice is measured closed, and the closing fills the corners of its forks with balls
		// wider than the label's (a 2-D tree of 0.16 mm vessels read 0.56 mm under a cap of 0.44):
		// the ball taken before the closing stands where the mask shows a wider one.
		{"rough tube beside a wider ball, with the narrow ball of the unclosed slice for its box", 2.5, 1.2, 2.1, 2, true, 0.0, 0.5, true, 0.0, true},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		ImageDescriptor d(ImageDescriptor::UnsignedByte, 60, 40, 24);
		d.spacing = Eigen::Vector3d::Constant(0.5);
		auto labels = paintRoughLabelTubes(ImageDescriptorWorld(d), {{{-100, -3, 0}, {100, -3, 0}, c.tubeRadius}}, c.noise, c.seed);
		auto& mem = *labels->typedMem<unsigned char>();
		for (int z = 0; z < 24; ++z)
			for (int y = 0; y < 40; ++y)
				for (int x = 0; x < 60; ++x)
					if (Eigen::Vector3d(0.5 * (x - 45), 0.5 * (y - 32), 0.5 * (z - 11.5)).norm() <= c.ballRadius)
						mem.at(x, y, z) = 1;
		const double cap = 2.0 * (largestInscribedRadius(mem, 0.5) + std::max(0.5, c.boundShift == 0.0 ? c.boundVoxel : 0.0));
		Graph g(Graph::Type::Undirected, Graph::Dimension::ThreeD);
		std::vector<decltype(g.addNode({}))> nodes;
		for (double x = -12.0; x <= 8.0; x += 2.0)
			nodes.push_back(g.addNode({{x, -3.0, 0.0}, {}}));
		for (std::size_t k = 1; k < nodes.size(); ++k)
			g.addEdge(nodes[k - 1], nodes[k], {});
		std::vector<double> own;
		{
			const MeasuringFrame<unsigned char> frame(*labels, g, 0.5);
			const VesselRadiusEstimator<unsigned char> estimate(frame);
			g.forEachEdge([&](const Graph::EdgeInfo&, const Graph::NodeInfo& a, const Graph::NodeInfo& b) {
				Eigen::Vector3d dir, m;
				MeasuringFrame<unsigned char>::edgeFrame(a.position, b.position, dir, m);
				own.push_back(2.0 * estimate(m, dir));
			});
		}
		if (c.boundShift)
		{
			Eigen::Vector3d lo, hi;
			labels->descriptorWorld().cornerBounds(lo, hi);
			const Eigen::Vector3d shift(*c.boundShift, 0.0, 0.0);
			g.components().add(std::make_unique<WidestBallBound>(c.boundRadius, lo + shift, hi + shift, c.boundIsBall, c.boundVoxel, c.boundOfUnclosedSlice));
		}
		const bool bounded = c.boundShift == 0.0 && c.boundIsBall && c.boundRadius > c.tubeRadius;
		const double noted = c.boundShift == 0.0 && c.boundOfUnclosedSlice ? 2.0 * (c.boundRadius + 0.5) : cap;
		const int index = ComputeCommonGraphFeaturesAlgorithm::computeVesselDiameters(g, *labels, false, std::nullopt, false, 0.5);
		ASSERT_GE(index, 0);
		std::size_t e = 0;
		int capped = 0;
		g.forEachEdge([&](const Graph::EdgeInfo& edge, const Graph::NodeInfo&, const Graph::NodeInfo&) {
			EXPECT_NEAR(edge.features[static_cast<std::size_t>(index)], bounded ? own[e] : std::min(own[e], noted), 1e-9) << "edge " << e;
			capped += own[e] > cap;
			++e;
		});
		EXPECT_EQ(capped > 0, c.capped);
	}
}
