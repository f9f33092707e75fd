// ThinningTest.cpp - the skeleton keeps the topology of tubes that common thinnings break: even
// widths, axes on voxel corners, rings, corner contacts, borders, single slices.
#include "sdk/lib/Thinning.h"

#include "support/LabelImages.h"
#include "support/VoxelTopology.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

using namespace Tervanix;

namespace
{
	/// A label mask of the given size (unit spacing, identity placement) painted with capsules
	/// given in voxel coordinates.
	std::unique_ptr<TypedImage<unsigned char>> tubes(const Vector3i64& dims, const std::vector<LabelTube>& voxelTubes)
	{
		ImageDescriptorWorld g(ImageDescriptor(ImageDescriptor::UnsignedByte, dims));
		// Voxel coordinates to the image frame, which is centred on the volume.
		const Eigen::Vector3d centre = (dims.cast<double>() - Eigen::Vector3d::Ones()) * 0.5;
		std::vector<LabelTube> world;
		for (const LabelTube& t : voxelTubes)
			world.push_back({t.a - centre, t.b - centre, t.radius});
		auto image = paintLabelTubes(g, ImageDescriptor::UnsignedByte, world);
		auto* typed = image->typedMem<unsigned char>();
		return typed->clone();
	}

	/// A box of voxels [lo, hi] inclusive.
	void box(TypedImage<unsigned char>& image, const Vector3i64& lo, const Vector3i64& hi)
	{
		for (std::int64_t z = lo.z(); z <= hi.z(); ++z)
			for (std::int64_t y = lo.y(); y <= hi.y(); ++y)
				for (std::int64_t x = lo.x(); x <= hi.x(); ++x)
					image.at(x, y, z) = 1;
	}

	std::vector<LabelTube> ring(const Eigen::Vector3d& centre, double major, double minor, int pieces)
	{
		std::vector<LabelTube> result;
		for (int i = 0; i < pieces; ++i)
		{
			const double a0 = 2.0 * std::numbers::pi * i / pieces, a1 = 2.0 * std::numbers::pi * (i + 1) / pieces;
			result.push_back({centre + major * Eigen::Vector3d(std::cos(a0), std::sin(a0), 0.0), centre + major * Eigen::Vector3d(std::cos(a1), std::sin(a1), 0.0), minor});
		}
		return result;
	}

	struct Case
	{
		std::string name;
		std::unique_ptr<TypedImage<unsigned char>> image;
		int components;
		int cycles;
		/// The skeleton's voxel count at least (end points are kept, so tubes keep most of their length).
		int minVoxels;
	};

	std::vector<Case> cases()
	{
		std::vector<Case> c;
		for (int width = 1; width <= 4; ++width)
		{
			auto image = TypedImage<unsigned char>::zeros({30, 10, 10});
			box(*image, {3, 3, 3}, {26, 3 + width - 1, 3 + width - 1});
			c.push_back({"square tube of width " + std::to_string(width), std::move(image), 1, 0, 20});
		}
		// Radius 2 around an axis through voxel corners: a cross-section of even width.
		c.push_back({"tube on a voxel corner", tubes({32, 12, 12}, {{{4.0, 5.5, 5.5}, {27.0, 5.5, 5.5}, 2.0}}), 1, 0, 20});
		c.push_back({"tube on a voxel centre", tubes({32, 12, 12}, {{{4.0, 5.0, 6.0}, {27.0, 5.0, 6.0}, 2.6}}), 1, 0, 20});
		c.push_back({"oblique tube", tubes({32, 32, 32}, {{{5.0, 6.0, 7.0}, {26.0, 25.0, 24.0}, 2.5}}), 1, 0, 20});
		c.push_back({"ring", tubes({40, 40, 12}, ring({19.5, 19.5, 5.5}, 12.0, 3.0, 48)), 1, 1, 50});
		c.push_back({"two separate tubes", tubes({32, 20, 12}, {{{4.0, 5.0, 5.0}, {27.0, 5.0, 5.0}, 2.0}, {{4.0, 14.0, 6.0}, {27.0, 14.0, 6.0}, 2.0}}), 2, 0, 36});
		c.push_back({"tube through the image border", tubes({24, 12, 12}, {{{-5.0, 5.5, 5.0}, {30.0, 5.5, 5.0}, 2.5}}), 1, 0, 22});
		{
			auto image = TypedImage<unsigned char>::zeros({24, 14, 14});
			box(*image, {1, 2, 2}, {10, 5, 5});
			box(*image, {11, 6, 6}, {22, 9, 9});	// touches the first box at one corner only
			c.push_back({"boxes touching at a corner", std::move(image), 1, 0, 12});
		}
		{
			auto image = TypedImage<unsigned char>::zeros({30, 30, 1});
			for (std::int64_t y = 0; y < 30; ++y)
				for (std::int64_t x = 0; x < 30; ++x)
				{
					const double r = std::hypot(x - 14.5, y - 14.5);
					if (r >= 7.0 && r <= 11.0)
						image->at(x, y, 0) = 1;
				}
			c.push_back({"2-D annulus", std::move(image), 1, 1, 40});
		}
		{
			auto image = TypedImage<unsigned char>::zeros({30, 10, 1});
			box(*image, {2, 3, 0}, {27, 4, 0});
			c.push_back({"2-D bar of width 2", std::move(image), 1, 0, 24});
		}
		return c;
	}
}

TEST(Thinning, KeepsComponentsAndCyclesAndIsThin)
{
	for (Case& c : cases())
	{
		SCOPED_TRACE(c.name);
		const VoxelTopology before = voxelTopology(*c.image);
		ASSERT_EQ(before.components, c.components);
		ASSERT_EQ(before.cycles, c.cycles);
		Thinning::skeletonize(*c.image);
		const VoxelTopology after = voxelTopology(*c.image);
		EXPECT_EQ(after.components, c.components);
		EXPECT_EQ(after.cycles, c.cycles);
		EXPECT_GE(after.voxels, c.minVoxels);
		EXPECT_EQ(after.simpleNonEndPoints, 0);
		for (std::int64_t i = 0; i < c.image->numElements(); ++i)
			ASSERT_LE(c.image->pointer()[i], 1);
	}
}

TEST(Thinning, SkeletonOfATubeLiesOnItsAxis)
{
	auto image = tubes({40, 16, 16}, {{{4.0, 7.5, 7.5}, {35.0, 7.5, 7.5}, 3.0}});
	Thinning::skeletonize(*image);
	int count = 0;
	for (std::int64_t z = 0; z < 16; ++z)
		for (std::int64_t y = 0; y < 16; ++y)
			for (std::int64_t x = 0; x < 40; ++x)
				if (image->value(x, y, z))
				{
					++count;
					EXPECT_LE(std::hypot(y - 7.5, z - 7.5), 1.0) << x << " " << y << " " << z;
				}
	EXPECT_GE(count, 28);
}

TEST(Thinning, SingleVoxelsAndEmptyImagesStay)
{
	auto image = TypedImage<unsigned char>::zeros({5, 5, 5});
	Thinning::skeletonize(*image);
	EXPECT_EQ(voxelTopology(*image).voxels, 0);
	image->at(2, 2, 2) = 7;
	Thinning::skeletonize(*image);
	EXPECT_EQ(image->value(2, 2, 2), 1);
	box(*image, {0, 0, 0}, {4, 4, 4});	// a solid block shrinks to a point, never to nothing
	Thinning::skeletonize(*image);
	const VoxelTopology t = voxelTopology(*image);
	EXPECT_EQ(t.components, 1);
	EXPECT_EQ(t.cycles, 0);
}

TEST(Thinning, SimplePointTest)
{
	// Bits (dz+1)*9 + (dy+1)*3 + (dx+1).
	auto bit = [](int dx, int dy, int dz) { return 1u << ((dz + 1) * 9 + (dy + 1) * 3 + (dx + 1)); };
	EXPECT_FALSE(Thinning::isSimple(0));										 // isolated
	EXPECT_TRUE(Thinning::isSimple(bit(-1, 0, 0)));							 // end of a line
	EXPECT_FALSE(Thinning::isSimple(bit(-1, 0, 0) | bit(1, 0, 0)));			 // middle of a line
	EXPECT_TRUE(Thinning::isSimple(bit(-1, 0, 0) | bit(-1, 1, 0) | bit(0, 1, 0)));	 // corner of a square
	std::uint32_t full = 0;
	for (int b = 0; b < 27; ++b)
		full |= 1u << b;
	EXPECT_FALSE(Thinning::isSimple(full));									 // interior
	EXPECT_FALSE(Thinning::isSimple(full & ~bit(0, 0, 1) & ~bit(0, 0, -1)));	 // would open a cavity's two sides... a tunnel
}

TEST(Thinning, NewImageFormReadsChannelZeroAndAgreesWithInPlace)
{
	for (Case& c : cases())
	{
		SCOPED_TRACE(c.name);
		// Channel 0 holds the object with values other than 1; channel 1 holds noise to be ignored.
		const Vector3i64 dims = c.image->dimensions();
		TypedImage<unsigned char> twoChannels(dims, 2);
		twoChannels.setSpacing({0.5, 0.75, 2.0});
		for (std::int64_t i = 0; i < c.image->numElements(); ++i)
		{
			twoChannels.pointer()[2 * i] = static_cast<unsigned char>(c.image->pointer()[i] * 200);
			twoChannels.pointer()[2 * i + 1] = static_cast<unsigned char>(i % 3);
		}
		const std::vector<unsigned char> before(twoChannels.pointer(), twoChannels.pointer() + twoChannels.numElements());
		const auto fresh = Thinning::skeleton(twoChannels);
		Thinning::skeletonize(*c.image);
		EXPECT_TRUE(std::equal(before.begin(), before.end(), twoChannels.pointer())) << "the mask changed";
		ASSERT_EQ(fresh->dimensions(), dims);
		EXPECT_EQ(fresh->channels(), 1);
		EXPECT_EQ(fresh->descriptor().spacing, twoChannels.descriptor().spacing);
		EXPECT_TRUE(std::equal(c.image->pointer(), c.image->pointer() + c.image->numElements(), fresh->pointer()));
	}
}

TEST(Thinning, ParallelSearchGivesTheOneThreadSkeleton)
{
	// A sheet with a large surface, so that the candidate search of the first passes is shared
	// among threads; the result must not depend on them.
	auto image = TypedImage<unsigned char>::zeros({96, 96, 96});
	for (std::int64_t z = 0; z < 96; ++z)
		for (std::int64_t y = 0; y < 96; ++y)
			for (std::int64_t x = 0; x < 96; ++x)
			{
				const double a = 0.3 * x, b = 0.3 * y, c = 0.3 * z;
				image->at(x, y, z) = std::abs(std::sin(a) * std::cos(b) + std::sin(b) * std::cos(c) + std::sin(c) * std::cos(a)) < 0.6 ? 1 : 0;
			}
	const int maximum = omp_get_max_threads();
	omp_set_num_threads(1);
	const auto one = Thinning::skeleton(*image);
	omp_set_num_threads(std::max(maximum, 4));
	const auto many = Thinning::skeleton(*image);
	omp_set_num_threads(maximum);
	EXPECT_TRUE(std::equal(one->pointer(), one->pointer() + one->numElements(), many->pointer()));
	EXPECT_GT(std::count(one->pointer(), one->pointer() + one->numElements(), 1), 1000);
}
