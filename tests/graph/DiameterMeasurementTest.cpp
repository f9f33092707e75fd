// DiameterMeasurementTest.cpp - the ring search of computeDiameters: analytic cylinders, image bounds,
// broken geometry, degenerate edges and label types.
#include "graph/ComputeCommonGraphFeaturesAlgorithm.h"
#include "graph/DiameterMeasurement.h"
#include "sdk/core/Log.h"
#include "sdk/lib/TypedImage.h"
#include "support/CylinderFixture.h"
#include "support/LabelImages.h"

#include <Eigen/Geometry>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace Tervanix;

namespace
{
	std::shared_ptr<SharedImage> filledImage(const Vector3i64& dims, const Eigen::Vector3d& spacing, unsigned char value)
	{
		auto mem = TypedImage<unsigned char>::zeros(dims, 1);
		mem->fill(value);
		mem->setSpacing(spacing);
		return std::make_shared<SharedImage>(std::shared_ptr<MemImage>(std::move(mem)));
	}

	/// A graph with one edge from a to b, in the image's frame (identity matrices).
	Graph oneEdge(const Eigen::Vector3d& a, const Eigen::Vector3d& b)
	{
		Graph g(Graph::Type::Undirected, Graph::Dimension::ThreeD);
		const auto i = g.addNode({a, {}});
		const auto j = g.addNode({b, {}});
		g.addEdge(i, j, {});
		return g;
	}

	double onlyDiameter(const Graph& g, int index)
	{
		double d = std::numeric_limits<double>::quiet_NaN();
		g.forEachEdge([&](const Graph::EdgeInfo& e, unsigned long, unsigned long) { d = e.features.at(static_cast<std::size_t>(index)); });
		return d;
	}
}

TEST(DiameterMeasurement, AnalyticCylindersAreMeasuredWithinOneVoxel)
{
	// The tolerance is one voxel along the coarsest axis: with isotropic spacing that is the
	// sampling step; with anisotropic spacing the cross-section is resolved no finer than that.
	for (const CylinderCase& c : cylinderCases())
	{
		SCOPED_TRACE(c.name);
		CylinderFixture f(c);
		const int index = ComputeCommonGraphFeaturesAlgorithm::computeDiameters(f.graph, *f.labels->get(-1), false, 0.5);
		ASSERT_GE(index, 0);
		EXPECT_NEAR(f.feature(index), 2.0 * f.radius, c.spacing.maxCoeff());
	}
}

TEST(DiameterMeasurement, ImageBoundsEndTheSearch)
{
	const Vector3i64 dims(21, 21, 21);
	const ImageDescriptorWorld geometry(ImageDescriptor(ImageDescriptor::UnsignedByte, dims, 1));
	auto at = [&](double x, double y, double z) { return geometry.pixelToImage(Eigen::Vector3d(x, y, z)); };

	struct Case
	{
		const char* name;
		unsigned char fill;
		Eigen::Vector3d a, b;
		double diameter;
	};
	const Case cases[] = {
		// Rings of radius 10 still lie inside; ray 0 of ring 11 (along -y) leaves the image.
		{"foreground everywhere, centred edge", 1, at(10, 10, 9), at(10, 10, 11), 20.0},
		{"foreground everywhere, edge near the low y border", 1, at(10, 3, 9), at(10, 3, 11), 6.0},
		{"centre inside, first ray outside", 1, at(10, 0.4, 9), at(10, 0.4, 11), 0.0},
		{"background everywhere", 0, at(10, 10, 9), at(10, 10, 11), 0.0},
		{"edge outside the image", 1, at(40, 10, 9), at(40, 10, 11), 0.0},
		// Without a direction there is no cross-section to measure (the rings would otherwise grow
		// to the image's diagonal around a single point).
		{"zero-length edge", 1, at(10, 10, 10), at(10, 10, 10), 0.0},
	};
	auto labels = filledImage(dims, Eigen::Vector3d::Ones(), 0);
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		labels->typedMem<unsigned char>()->fill(c.fill);
		Graph g = oneEdge(c.a, c.b);
		const int index = ComputeCommonGraphFeaturesAlgorithm::computeDiameters(g, *labels, false, 0.5);
		EXPECT_DOUBLE_EQ(onlyDiameter(g, index), c.diameter);
	}
}

TEST(DiameterMeasurement, WideSearchesPassSolidRingsWithTheSameAnswer)
{
	// Beyond the first rings, rings lying wholly in solid blocks are passed without sampling; the
	// answers must be those of ring-by-ring sampling.
	const Vector3i64 dims(61, 61, 61);
	auto labels = filledImage(dims, Eigen::Vector3d::Ones(), 1);
	const ImageDescriptorWorld geometry = labels->descriptorWorld();
	auto at = [&](double x, double y, double z) { return geometry.pixelToImage(Eigen::Vector3d(x, y, z)); };
	for (auto [y, expected] : {std::pair{30.0, 60.0}, std::pair{20.0, 40.0}, std::pair{45.0, 30.0}})
	{
		Graph g = oneEdge(at(30, y, 29), at(30, y, 31));
		EXPECT_DOUBLE_EQ(onlyDiameter(g, ComputeCommonGraphFeaturesAlgorithm::computeDiameters(g, *labels, false, 0.5)), expected) << y;
	}

	// A vessel wider than the rings that are always sampled.
	const ImageDescriptorWorld wide(ImageDescriptor(ImageDescriptor::UnsignedByte, dims, 1));
	const Eigen::Vector3d axis = Eigen::Vector3d(0.3, 1.0, 0.2).normalized();
	const Eigen::Vector3d centre(0.4, -0.3, 0.1);
	auto vessel = paintLabelTubes(wide, ImageDescriptor::UnsignedByte, {{centre - 1e3 * axis, centre + 1e3 * axis, 24.0}});
	Graph g = oneEdge(centre - axis, centre + axis);
	EXPECT_NEAR(onlyDiameter(g, ComputeCommonGraphFeaturesAlgorithm::computeDiameters(g, *vessel, false, 0.5)), 48.0, 1.0);
}

TEST(DiameterMeasurement, PositionsThatAreNotNumbersMeasureZero)
{
	const double nan = std::numeric_limits<double>::quiet_NaN();
	const double inf = std::numeric_limits<double>::infinity();
	auto labels = filledImage(Vector3i64(9, 9, 9), Eigen::Vector3d::Ones(), 1);
	for (const auto& [a, b] : {std::pair{Eigen::Vector3d(nan, 0, 0), Eigen::Vector3d(0, 0, 1)}, std::pair{Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(inf, 0, 1)},
			 std::pair{Eigen::Vector3d(-inf, 0, 0), Eigen::Vector3d(inf, 0, 0)}, std::pair{Eigen::Vector3d(1e300, 0, 0), Eigen::Vector3d(1e300, 0, 1)}})
	{
		Graph g = oneEdge(a, b);
		const int index = ComputeCommonGraphFeaturesAlgorithm::computeDiameters(g, *labels, false, 0.5);
		EXPECT_EQ(onlyDiameter(g, index), 0.0) << a.transpose() << " / " << b.transpose();
	}
}

TEST(DiameterMeasurement, UnsearchableSpacingGivesZeroAndAWarning)
{
	const double nan = std::numeric_limits<double>::quiet_NaN();
	const double inf = std::numeric_limits<double>::infinity();
	for (const Eigen::Vector3d& spacing : {Eigen::Vector3d(0, 1, 1), Eigen::Vector3d(1, -1, 1), Eigen::Vector3d(nan, 1, 1), Eigen::Vector3d(1, 1, inf), Eigen::Vector3d(1e-7, 1, 1)})
	{
		SCOPED_TRACE(::testing::Message() << spacing.transpose());
		auto labels = filledImage(Vector3i64(9, 9, 9), spacing, 1);
		Graph g = oneEdge({0, 0, -1}, {0, 0, 1});
		g.editEachEdge([](Graph::EdgeInfo& e, unsigned long, unsigned long) { e.features[0] = 7.0; });
		Log::Capture log;
		const int index = ComputeCommonGraphFeaturesAlgorithm::computeDiameters(g, *labels, true, 0.5);
		ASSERT_EQ(index, 0);
		EXPECT_EQ(onlyDiameter(g, index), 0.0);
		EXPECT_EQ(log.count("Cannot measure diameters in the label image"), 1);
	}
}

TEST(DiameterMeasurement, ForegroundEverywhereStaysBoundedByTheImage)
{
	// 128^3 voxels, every one inside: each search ends where its rings leave the image.
	const Vector3i64 dims(128, 128, 128);
	auto labels = filledImage(dims, Eigen::Vector3d(0.5, 0.5, 0.5), 1);
	const ImageDescriptorWorld geometry = labels->descriptorWorld();
	Graph g(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	unsigned long previous = g.addNode({geometry.pixelToImage(Eigen::Vector3d(20, 64, 64)), {}});
	for (int i = 1; i <= 20; ++i)
	{
		const unsigned long next = g.addNode({geometry.pixelToImage(Eigen::Vector3d(20 + 4 * i, 64 + (i % 3), 64 - (i % 5))), {}});
		g.addEdge(previous, next, {});
		previous = next;
	}
	const int index = ComputeCommonGraphFeaturesAlgorithm::computeDiameters(g, *labels, false, 0.5);
	g.forEachEdge([&](const Graph::EdgeInfo& e, const Graph::NodeInfo& a, const Graph::NodeInfo& b) {
		const double d = e.features[static_cast<std::size_t>(index)];
		// A ring nearer than the closest face lies inside the image; one beyond the farthest
		// corner cannot. The search ends between the two.
		const Eigen::Vector3d centre = geometry.imageToPixel(0.5 * (a.position + b.position));
		const Eigen::Vector3d toLow = (centre.array() + 0.5) * 0.5;
		const Eigen::Vector3d toHigh = (dims.cast<double>().array() - 0.5 - centre.array()) * 0.5;
		EXPECT_GE(d, 2.0 * (toLow.cwiseMin(toHigh).minCoeff() - 0.5));
		EXPECT_LE(d, 2.0 * toLow.cwiseMax(toHigh).norm());
	});
}

TEST(DiameterMeasurement, SingleSliceImageMeasuresTheInPlaneWidth)
{
	// A band of half-width 4 voxels along x in a single-slice image, the edge along its middle.
	ImageDescriptor d(ImageDescriptor::UnsignedByte, 40, 31, 1);
	const ImageDescriptorWorld geometry(d);
	auto labels = paintLabelTubes(geometry, ImageDescriptor::UnsignedByte, {{{-1e3, 0.3, 0}, {1e3, 0.3, 0}, 4.0}});
	Graph g = oneEdge({-1, 0.3, 0}, {1, 0.3, 0});
	const int index = ComputeCommonGraphFeaturesAlgorithm::computeDiameters(g, *labels, false, 0.5);
	EXPECT_NEAR(onlyDiameter(g, index), 8.0, 1.0);
}

TEST(DiameterMeasurement, EveryLabelPixelTypeIsMeasuredAlike)
{
	// Labels come in every integer and float type an image file holds; each must give the 8-bit answer.
	const ImageDescriptorWorld geometry(ImageDescriptor(ImageDescriptor::UnsignedByte, 21, 21, 9));
	const std::vector<LabelTube> tube = {{{0.0, 0.0, -1e3}, {0.0, 0.0, 1e3}, 4.0}};
	auto measure = [&](int pixelType) {
		const auto labels = paintLabelTubes(geometry, pixelType, tube);
		Graph rings = oneEdge({0, 0, -1}, {0, 0, 1});
		Graph rays = rings;
		const double ring = onlyDiameter(rings, ComputeCommonGraphFeaturesAlgorithm::computeDiameters(rings, *labels, false, 0.5));
		const double vessel = onlyDiameter(rays, ComputeCommonGraphFeaturesAlgorithm::computeVesselDiameters(rays, *labels, false, std::nullopt, false, 0.5));
		return std::pair{ring, vessel};
	};
	const auto expected = measure(ImageDescriptor::UnsignedByte);
	EXPECT_NEAR(expected.first, 8.0, 1.0);
	EXPECT_NEAR(expected.second, 8.0, 1.0);
	for (int type : {ImageDescriptor::Byte, ImageDescriptor::Short, ImageDescriptor::UnsignedShort, ImageDescriptor::Int, ImageDescriptor::UnsignedInt, ImageDescriptor::Float, ImageDescriptor::Double})
	{
		SCOPED_TRACE(type);
		EXPECT_EQ(measure(type), expected);
	}
}

TEST(DiameterMeasurement, LabelsThatCannotBeMeasuredChangeNothing)
{
	Graph g = oneEdge({0, 0, -1}, {0, 0, 1});
	g.editEachEdge([](Graph::EdgeInfo& e, unsigned long, unsigned long) { e.features[0] = 7.0; });
	const Graph before = g;

	// A pixel type no label file holds.
	SharedImage halves(ImageDescriptorWorld(ImageDescriptor(ImageDescriptor::HalfFloat, 9, 9, 9)));
	EXPECT_EQ(ComputeCommonGraphFeaturesAlgorithm::computeDiameters(g, halves, true, 0.5), -1);
	EXPECT_EQ(ComputeCommonGraphFeaturesAlgorithm::computeVesselDiameters(g, halves, true, 3, true, 0.5), -1);
	// An image without CPU memory.
	SharedImage noMemory(std::shared_ptr<GlImage>(), ImageDescriptor(ImageDescriptor::UnsignedByte, 9, 9, 9), {});
	EXPECT_EQ(ComputeCommonGraphFeaturesAlgorithm::computeDiameters(g, noMemory, true, 0.5), -1);

	EXPECT_EQ(onlyDiameter(g, 0), 7.0);
	EXPECT_EQ(g.edgeFeatureDescriptors(), before.edgeFeatureDescriptors());
}

TEST(DiameterMeasurement, NaNLabelValuesAreOutside)
{
	auto mem = std::make_shared<TypedImage<float>>(Vector3i64(15, 15, 15), 1);
	mem->fill(std::numeric_limits<float>::quiet_NaN());
	SharedImage labels(mem);
	Graph g = oneEdge({0, 0, -1}, {0, 0, 1});
	EXPECT_EQ(onlyDiameter(g, ComputeCommonGraphFeaturesAlgorithm::computeDiameters(g, labels, false, 0.5)), 0.0);
}
