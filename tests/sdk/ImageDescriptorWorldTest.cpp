// ImageDescriptorWorldTest.cpp - the pixel-centre convention, world round trips and the safe voxel look-up.
#include "sdk/lib/ImageDescriptorWorld.h"

#include <Eigen/Geometry>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Tervanix;

namespace
{
	/// Rotation about a skew axis, a translation and a mild shear: nothing lines up by accident.
	Eigen::Matrix4d skewMatrix()
	{
		Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
		m.topLeftCorner<3, 3>() = Eigen::AngleAxisd(0.7, Eigen::Vector3d(1, 2, 3).normalized()).toRotationMatrix();
		m(0, 1) += 0.15;
		m.topRightCorner<3, 1>() = Eigen::Vector3d(12.5, -3.0, 40.25);
		return m;
	}
}

TEST(ImageDescriptor, SizesAndTypes)
{
	struct Case
	{
		int type;
		int bytes;
	};
	for (auto [type, bytes] : {Case{0x1400, 1}, Case{0x1401, 1}, Case{0x1402, 2}, Case{0x1403, 2}, Case{0x1404, 4}, Case{0x1405, 4}, Case{0x1406, 4}, Case{0x140A, 8}, Case{0x1407, 0}})
	{
		SCOPED_TRACE(type);
		EXPECT_EQ(ImageDescriptor::typeSize(type), bytes);
		const ImageDescriptor d(type, 5, 4, 3, 2);
		EXPECT_EQ(d.numPixels(), 60);
		EXPECT_EQ(d.byteSize(), 60 * 2 * bytes);
		EXPECT_EQ(d.isValid(), bytes > 0);
	}

	ImageDescriptor d(ImageDescriptor::Float, 10, 20, 1);
	d.spacing = Eigen::Vector3d(0.5, 2.0, 3.0);
	EXPECT_EQ(d.dimension(), 2);
	EXPECT_EQ(d.extent(), Eigen::Vector3d(5.0, 40.0, 3.0));
	d.setDimensions(Vector3i64(10, 20, 2), 0);
	EXPECT_EQ(d.dimension(), 3);
	EXPECT_EQ(d.channels, 1);

	// Sizes beyond 64 bits are refused rather than wrapped.
	const ImageDescriptor huge(ImageDescriptor::Double, 1ll << 40, 1ll << 20, 1ll << 10);
	EXPECT_EQ(huge.numPixels(), 0);
	EXPECT_EQ(huge.byteSize(), 0);
	EXPECT_FALSE(huge.isValid());
	const ImageDescriptor negative(ImageDescriptor::Float, -3, 4, 5);
	EXPECT_EQ(negative.width, 0);
	EXPECT_FALSE(negative.isValid());
}

TEST(ImageDescriptorWorld, VoxelCentresAreCentredOnTheImageOrigin)
{
	ImageDescriptor d(ImageDescriptor::UnsignedByte, 5, 4, 3);
	d.spacing = Eigen::Vector3d(1.0, 0.5, 2.0);
	const ImageDescriptorWorld g(d);

	// The middle of the volume is the image origin; the first and last voxel centres are symmetric.
	EXPECT_TRUE(g.pixelToImage(Eigen::Vector3d(2.0, 1.5, 1.0)).isZero(1e-15));
	EXPECT_TRUE(g.pixelToImage(Eigen::Vector3d(0, 0, 0)).isApprox(Eigen::Vector3d(-2.0, -0.75, -2.0)));
	EXPECT_TRUE(g.pixelToImage(Eigen::Vector3d(4, 3, 2)).isApprox(Eigen::Vector3d(2.0, 0.75, 2.0)));

	// The outer voxel corners span exactly the extent.
	Eigen::Vector3d lo, hi;
	g.cornerBounds(lo, hi);
	EXPECT_TRUE((hi - lo).isApprox(d.extent()));
	EXPECT_TRUE((hi + lo).isZero(1e-12));

	// Moving the image is the translation of its matrix alone: the centre lands on it.
	Eigen::Matrix4d m = skewMatrix();
	const ImageDescriptorWorld moved(d, m);
	EXPECT_TRUE(moved.pixelToWorld(Eigen::Vector3d(2.0, 1.5, 1.0)).isApprox(m.topRightCorner<3, 1>()));
}

TEST(ImageDescriptorWorld, WorldAndPixelRoundTripThroughASkewMatrix)
{
	ImageDescriptor d(ImageDescriptor::Float, 64, 33, 17);
	d.spacing = Eigen::Vector3d(0.3, 0.7, 2.5);
	const ImageDescriptorWorld g(d, skewMatrix());

	EXPECT_TRUE((g.worldToPixelMatrix() * g.pixelToWorldMatrix()).isIdentity(1e-12));
	EXPECT_TRUE((g.imageToPixelMatrix() * g.pixelToImageMatrix()).isIdentity(1e-15));
	for (const Eigen::Vector3d& p : {Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(63, 32, 16), Eigen::Vector3d(10.25, -3.5, 7.75)})
	{
		const Eigen::Vector3d w = g.pixelToWorld(p);
		EXPECT_LT((g.worldToPixel(w) - p).norm(), 1e-11) << p.transpose();
		// Neighbouring voxels are one spacing apart in the world (the matrix's linear part is
		// applied to the spacing step).
		const Eigen::Vector3d wz = g.pixelToWorld(p + Eigen::Vector3d(0, 0, 1));
		EXPECT_NEAR((wz - w).norm(), (skewMatrix().topLeftCorner<3, 3>() * Eigen::Vector3d(0, 0, 2.5)).norm(), 1e-12);
	}
}

TEST(ImageDescriptorWorld, NearestVoxelRefusesWhatIsNotInside)
{
	const Vector3i64 dims(4, 3, 1);
	const double inf = std::numeric_limits<double>::infinity();
	const double nan = std::numeric_limits<double>::quiet_NaN();
	struct Case
	{
		const char* name;
		Eigen::Vector3d pixel;
		bool inside;
		Vector3i64 index;
	};
	const Case cases[] = {
		{"centre", {1, 2, 0}, true, {1, 2, 0}},
		{"rounds to nearest centre", {1.49, 0.51, 0.2}, true, {1, 1, 0}},
		{"lower half voxel", {-0.5, -0.5, -0.5}, true, {0, 0, 0}},
		{"just below the lower half voxel", {-0.5000001, 0, 0}, false, {}},
		{"upper half voxel is outside", {3.5, 0, 0}, false, {}},
		{"just inside the upper edge", {3.4999999, 2.4999, 0.4999}, true, {3, 2, 0}},
		{"between -1 and 0 is not voxel 0 when nearer outside", {-0.7, 0, 0}, false, {}},
		{"NaN", {nan, 0, 0}, false, {}},
		{"NaN in z", {0, 0, nan}, false, {}},
		{"+inf", {inf, 0, 0}, false, {}},
		{"-inf", {0, -inf, 0}, false, {}},
		{"beyond int64", {1e300, 0, 0}, false, {}},
		{"far negative", {-1e19, 0, 0}, false, {}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		Vector3i64 index(-7, -7, -7);
		EXPECT_EQ(ImageDescriptorWorld::nearestVoxel(c.pixel, dims, index), c.inside);
		if (c.inside)
			EXPECT_EQ(index, c.index);
		else
			EXPECT_EQ(index, Vector3i64(-7, -7, -7));
	}
}
