// ThinningTest.cpp - the skeleton keeps the topology of tubes that common thinnings break: even
// widths, axes on voxel corners, rings, corner contacts, borders, single slices; rough surfaces
// lose no branch point and grow nothing but spurs.
#include "sdk/lib/Thinning.h"

#include "sdk/lib/MorphologicalOperationsAlgorithm.h"
#include "sdk/lib/SharedImageSet.h"
#include "support/LabelImages.h"
#include "support/VoxelTopology.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <map>
#include <numbers>
#include <set>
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
	// among threads, in a volume large enough for the setup and the write-back to be shared too;
	// the result must not depend on them.
	auto image = TypedImage<unsigned char>::zeros({136, 136, 136});
	for (std::int64_t z = 0; z < 136; ++z)
		for (std::int64_t y = 0; y < 136; ++y)
			for (std::int64_t x = 0; x < 136; ++x)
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

namespace
{
	/// The skeleton's voxels as a voxel curve: 26-neighbour counts, end points and lengths.
	struct VoxelCurve
	{
		std::vector<Vector3i64> voxels;
		std::vector<int> neighbours;	// per voxel
		std::vector<Vector3i64> ends;	// voxels with one neighbour
		int maxNeighbours = 0;
		/// Sum of the steps between 26-neighbours, a diagonal step counted only where the two
		/// voxels are not also joined through a common neighbour (as the skeleton graph keeps them).
		double length = 0.0;
		/// Four voxels on the corners of a unit square: a curve is thicker than one voxel there.
		int squares = 0;
	};

	VoxelCurve voxelCurve(const TypedImage<unsigned char>& image)
	{
		VoxelCurve c;
		auto on = [&](const Vector3i64& p) { return image.contains(p.x(), p.y(), p.z()) && image.value(p.x(), p.y(), p.z()) != 0; };
		for (std::int64_t z = 0; z < image.slices(); ++z)
			for (std::int64_t y = 0; y < image.height(); ++y)
				for (std::int64_t x = 0; x < image.width(); ++x)
				{
					const Vector3i64 p(x, y, z);
					if (!on(p))
						continue;
					int count = 0;
					for (int b = 0; b < 27; ++b)
					{
						const Vector3i64 step(b % 3 - 1, (b / 3) % 3 - 1, b / 9 - 1);
						if (b == 13 || !on(p + step))
							continue;
						++count;
						if (b < 13)
							continue;	// each pair once
						bool shortcut = false;
						for (int e = 0; e < 27 && !shortcut; ++e)
						{
							const Vector3i64 via(e % 3 - 1, (e / 3) % 3 - 1, e / 9 - 1);
							const Vector3i64 rest = step - via;
							shortcut = e != 13 && via != step && rest.cwiseAbs().maxCoeff() <= 1 && via.cwiseAbs().sum() < step.cwiseAbs().sum() &&
								rest.cwiseAbs().sum() < step.cwiseAbs().sum() && on(p + via);
						}
						if (!shortcut)
							c.length += step.cast<double>().norm();
					}
					for (int axis = 0; axis < 3; ++axis)
					{
						Vector3i64 e1 = Vector3i64::Zero(), e2 = Vector3i64::Zero();
						e1[(axis + 1) % 3] = 1;
						e2[(axis + 2) % 3] = 1;
						c.squares += on(p + e1) && on(p + e2) && on(p + e1 + e2);
					}
					c.voxels.push_back(p);
					c.neighbours.push_back(count);
					c.maxNeighbours = std::max(c.maxNeighbours, count);
					if (count == 1)
						c.ends.push_back(p);
				}
		return c;
	}

	/// How far a flat end may recede besides one voxel: thinning peels an end face as fast as the
	/// sides, until the last inscribed ball's centre, half the cross-section's width inside.
	double endAllowance(double width) { return 1.0 + 0.5 * width; }

	enum class Section
	{
		Round,
		Square
	};

	struct Tube
	{
		std::string name;
		std::unique_ptr<TypedImage<unsigned char>> image;
		int axis;
		double first, last;			// the end voxels' coordinate along the axis
		Eigen::Vector3d centroid;	// of the cross-section, with the axis coordinate 0
		double width;
	};

	/// A straight tube of the given length (voxels) along the axis with flat ends, its cross-section
	/// of the given width centred at offset from a voxel centre; 2 voxels of background around it,
	/// or none, so that it touches the image border on every side.
	Tube straightTube(int axis, Section section, int width, const Eigen::Vector2d& offset, bool atBorder, int length)
	{
		const int plane = width + 4;
		const Eigen::Vector2d centre = Eigen::Vector2d::Constant(plane / 2) + offset;
		std::vector<Eigen::Vector2i> cross;
		for (int v = 0; v < plane; ++v)
			for (int u = 0; u < plane; ++u)
			{
				const Eigen::Vector2d d = Eigen::Vector2d(u, v) - centre;
				const bool inside = section == Section::Round ? d.squaredNorm() <= 0.25 * width * width
															 : (d.array() >= -0.5 * width).all() && (d.array() < 0.5 * width).all();
				if (inside)
					cross.emplace_back(u, v);
			}
		Tube t;
		t.axis = axis;
		t.width = width;
		t.name = std::string(section == Section::Round ? "round" : "square") + " width " + std::to_string(width) + " offset (" + std::to_string(offset.x()).substr(0, 3) +
			", " + std::to_string(offset.y()).substr(0, 3) + ") along " + "xyz"[axis] + (atBorder ? " at the border" : " free") + ", " + std::to_string(cross.size()) + " voxels across";
		if (cross.empty())
			return t;
		Eigen::Vector2i lo = cross.front(), hi = cross.front();
		for (const auto& c : cross)
		{
			lo = lo.cwiseMin(c);
			hi = hi.cwiseMax(c);
		}
		const int margin = atBorder ? 0 : 2;
		const int u = (axis + 1) % 3, v = (axis + 2) % 3;
		Vector3i64 dims;
		dims[axis] = length + 2 * margin;
		dims[u] = hi.x() - lo.x() + 1 + 2 * margin;
		dims[v] = hi.y() - lo.y() + 1 + 2 * margin;
		t.image = TypedImage<unsigned char>::zeros(dims);
		t.centroid.setZero();
		for (const auto& c : cross)
		{
			Vector3i64 p;
			p[u] = c.x() - lo.x() + margin;
			p[v] = c.y() - lo.y() + margin;
			t.centroid[u] += static_cast<double>(p[u]) / static_cast<double>(cross.size());
			t.centroid[v] += static_cast<double>(p[v]) / static_cast<double>(cross.size());
			for (int s = 0; s < length; ++s)
			{
				p[axis] = margin + s;
				t.image->at(p.x(), p.y(), p.z()) = 1;
			}
		}
		t.first = margin;
		t.last = margin + length - 1;
		return t;
	}

	/// The skeleton of a straight tube: one curve near the axis from end to end. Near an end,
	/// within its allowance, a flat face may leave a fork or a bend.
	void checkStraightSkeleton(const Tube& t)
	{
		const VoxelTopology topology = voxelTopology(*t.image);
		ASSERT_EQ(topology.components, 1);
		EXPECT_EQ(topology.cycles, 0);
		EXPECT_EQ(topology.simpleNonEndPoints, 0);
		const VoxelCurve curve = voxelCurve(*t.image);
		EXPECT_EQ(curve.squares, 0);
		const double allowance = endAllowance(t.width);
		double a = t.last, b = t.first, offAxis = 0.0;
		for (std::size_t k = 0; k < curve.voxels.size(); ++k)
		{
			const Vector3i64& p = curve.voxels[k];
			const double s = static_cast<double>(p[t.axis]);
			a = std::min(a, s);
			b = std::max(b, s);
			if (s - t.first <= allowance || t.last - s <= allowance)
				continue;
			EXPECT_EQ(curve.neighbours[k], 2) << p.transpose();
			Eigen::Vector3d off = p.cast<double>() - t.centroid;
			off[t.axis] = 0.0;
			offAxis = std::max(offAxis, off.norm());
		}
		EXPECT_LE(offAxis, 1.0);
		EXPECT_LE(a - t.first, allowance);
		EXPECT_LE(t.last - b, allowance);
		const double trueLength = t.last - t.first;
		EXPECT_GE(curve.length, trueLength - 2.0 * allowance);
		EXPECT_LE(curve.length, 1.05 * trueLength);
	}
}

TEST(Thinning, StraightTubesKeepACurveFromEndToEnd)
{
	// Free tubes with flat ends along an axis: a sub-iteration that sees a whole layer as its border
	// must not peel it voxel after voxel down the tube.
	const std::vector<Eigen::Vector2d> offsets = {{0.0, 0.0}, {0.5, 0.0}, {0.5, 0.5}, {0.3, 0.2}};
	const int length = 80;
	int tested = 0, failed = 0;
	for (int width = 1; width <= 24; ++width)
		for (Section section : {Section::Round, Section::Square})
			for (const Eigen::Vector2d& offset : offsets)
				for (int axis = 0; axis < 3; ++axis)
					for (bool atBorder : {false, true})
					{
						Tube t = straightTube(axis, section, width, offset, atBorder, length);
						if (!t.image)
							continue;	// a round section of width 1 off a voxel centre holds no voxel
						SCOPED_TRACE(t.name);
						++tested;
						Thinning::skeletonize(*t.image);
						const int before = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
						checkStraightSkeleton(t);
						failed += ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() > before;
					}
	EXPECT_EQ(failed, 0) << "of " << tested;
	EXPECT_GT(tested, 1100);
}
namespace
{
	/// A mask of the voxels whose centre lies within radius of one of the segments (flat ends, no
	/// caps) or of one of the balls.
	std::unique_ptr<TypedImage<unsigned char>> flatTubes(const Vector3i64& dims, const std::vector<LabelTube>& segments, const std::vector<Eigen::Vector3d>& balls)
	{
		auto image = TypedImage<unsigned char>::zeros(dims);
		for (std::int64_t z = 0; z < dims.z(); ++z)
			for (std::int64_t y = 0; y < dims.y(); ++y)
				for (std::int64_t x = 0; x < dims.x(); ++x)
				{
					const Eigen::Vector3d p(x, y, z);
					bool inside = false;
					for (const LabelTube& s : segments)
					{
						const Eigen::Vector3d d = s.b - s.a;
						const double t = (p - s.a).dot(d) / d.squaredNorm();
						inside = inside || (t >= 0.0 && t <= 1.0 && (p - s.a - t * d).norm() <= s.radius);
					}
					for (const Eigen::Vector3d& c : balls)
						inside = inside || (p - c).norm() <= segments.front().radius;
					image->at(x, y, z) = inside;
				}
		return image;
	}

	/// Axis i of a shape drawn along (x, y, z) put along axis (i + turn) % 3.
	Eigen::Vector3d turned(const Eigen::Vector3d& p, int turn)
	{
		Eigen::Vector3d q;
		for (int i = 0; i < 3; ++i)
			q[(i + turn) % 3] = p[i];
		return q;
	}

	Vector3i64 turned(const Vector3i64& p, int turn)
	{
		Vector3i64 q;
		for (int i = 0; i < 3; ++i)
			q[(i + turn) % 3] = p[i];
		return q;
	}
}

TEST(Thinning, RingsKeepOneClosedCurve)
{
	// Tori of major radius 14 voxels in each axis plane, on and off the grid.
	const double major = 14.0;
	for (double minor : {1.0, 2.0, 3.5, 5.0})
		for (int turn = 0; turn < 3; ++turn)
			for (const Eigen::Vector3d& shift : {Eigen::Vector3d(0.0, 0.0, 0.0), Eigen::Vector3d(0.3, 0.2, 0.4)})
			{
				SCOPED_TRACE("minor radius " + std::to_string(minor) + " turned " + std::to_string(turn) + (shift.isZero() ? " on the grid" : " off the grid"));
				const int size = static_cast<int>(2.0 * (major + minor)) + 6;
				const Vector3i64 flat(size, size, static_cast<int>(2.0 * minor) + 6);
				const Eigen::Vector3d centre = 0.5 * (flat.cast<double>() - Eigen::Vector3d::Ones()) + shift;
				auto image = TypedImage<unsigned char>::zeros(turned(flat, turn));
				for (std::int64_t z = 0; z < flat.z(); ++z)
					for (std::int64_t y = 0; y < flat.y(); ++y)
						for (std::int64_t x = 0; x < flat.x(); ++x)
						{
							const Eigen::Vector3d d = Eigen::Vector3d(x, y, z) - centre;
							const double fromCircle = std::hypot(std::hypot(d.x(), d.y()) - major, d.z());
							const Vector3i64 p = turned(Vector3i64(x, y, z), turn);
							image->at(p.x(), p.y(), p.z()) = fromCircle <= minor;
						}
				Thinning::skeletonize(*image);
				const VoxelTopology topology = voxelTopology(*image);
				EXPECT_EQ(topology.components, 1);
				EXPECT_EQ(topology.cycles, 1);
				EXPECT_EQ(topology.simpleNonEndPoints, 0);
				const VoxelCurve curve = voxelCurve(*image);
				EXPECT_EQ(curve.squares, 0);
				EXPECT_EQ(*std::min_element(curve.neighbours.begin(), curve.neighbours.end()), 2);
				EXPECT_EQ(curve.maxNeighbours, 2);
				double off = 0.0;
				for (const Vector3i64& v : curve.voxels)
				{
					const Eigen::Vector3d d = turned(Eigen::Vector3d(v.cast<double>()), 3 - turn) - centre;
					off = std::max(off, std::hypot(std::hypot(d.x(), d.y()) - major, d.z()));
				}
				EXPECT_LE(off, 1.5);
				// Voxel steps measure a circle long: 6 % for the shortest chain of steps of 1 and
				// the square root of 2, more for the jogs a thinned surface leaves.
				const double trueLength = 2.0 * std::numbers::pi * major;
				EXPECT_GE(curve.length, 0.97 * trueLength);
				EXPECT_LE(curve.length, 1.25 * trueLength);
			}
}

TEST(Thinning, YKeepsItsThreeBranches)
{
	// A stem along an axis and two branches at 35 degrees to it, flat ends, a ball at the fork.
	for (double radius : {1.0, 2.0, 3.5, 5.0})
		for (int turn = 0; turn < 3; ++turn)
		{
			SCOPED_TRACE("radius " + std::to_string(radius) + " turned " + std::to_string(turn));
			const double stem = 30.0, branch = 32.0, angle = 35.0 * std::numbers::pi / 180.0;
			const Eigen::Vector3d fork(branch * std::sin(angle) + radius + 3.3, radius + 3.2, stem + 2.4);
			const std::vector<Eigen::Vector3d> flatEnds = {fork - Eigen::Vector3d(0.0, 0.0, stem), fork + branch * Eigen::Vector3d(std::sin(angle), 0.0, std::cos(angle)),
														   fork + branch * Eigen::Vector3d(-std::sin(angle), 0.0, std::cos(angle))};
			const Vector3i64 flat(static_cast<std::int64_t>(2.0 * fork.x()) + 1, static_cast<std::int64_t>(2.0 * fork.y()) + 1,
								  static_cast<std::int64_t>(flatEnds[1].z() + radius + 3.0));
			std::vector<LabelTube> segments;
			std::vector<Eigen::Vector3d> ends;
			for (const Eigen::Vector3d& e : flatEnds)
			{
				segments.push_back({turned(fork, turn), turned(e, turn), radius});
				ends.push_back(turned(e, turn));
			}
			auto image = flatTubes(turned(flat, turn), segments, {turned(fork, turn)});
			Thinning::skeletonize(*image);
			const VoxelTopology topology = voxelTopology(*image);
			EXPECT_EQ(topology.components, 1);
			EXPECT_EQ(topology.cycles, 0);
			EXPECT_EQ(topology.simpleNonEndPoints, 0);
			const VoxelCurve curve = voxelCurve(*image);
			EXPECT_EQ(curve.squares, 0);
			const double allowance = endAllowance(2.0 * radius);
			// Each branch ends near its flat end; every end and fork of the skeleton lies near a
			// flat end or near the fork.
			for (const Eigen::Vector3d& e : ends)
			{
				double nearest = 1e9;
				for (const Vector3i64& v : curve.ends)
					nearest = std::min(nearest, (v.cast<double>() - e).norm());
				EXPECT_LE(nearest, allowance) << e.transpose();
			}
			for (std::size_t k = 0; k < curve.voxels.size(); ++k)
			{
				if (curve.neighbours[k] == 2)
					continue;
				const Eigen::Vector3d v = curve.voxels[k].cast<double>();
				double nearest = (v - turned(fork, turn)).norm() - (radius + 1.0);
				for (const Eigen::Vector3d& e : ends)
					nearest = std::min(nearest, (v - e).norm() - allowance);
				EXPECT_LE(nearest, 0.0) << curve.voxels[k].transpose() << " with " << curve.neighbours[k] << " neighbours";
			}
			const double trueLength = stem + 2.0 * branch;
			EXPECT_GE(curve.length, trueLength - 3.0 * allowance);
			EXPECT_LE(curve.length, 1.08 * trueLength);
		}
}

namespace
{
	/// A binary tree of the given depth from root along direction (voxel coordinates): each piece
	/// forks into two at 35 degrees to it, in planes turned by 90 degrees from one level to the
	/// next, and narrows by 0.85 down to minRadius. Its forks lie well apart: 2^depth - 1 branch
	/// points.
	void growTree(std::vector<LabelTube>& pieces, const Eigen::Vector3d& root, const Eigen::Vector3d& direction, const Eigen::Vector3d& side, double length, double radius, double minRadius, int depth)
	{
		const Eigen::Vector3d end = root + length * direction;
		pieces.push_back({root, end, radius});
		if (depth == 0)
			return;
		const double angle = 35.0 * std::numbers::pi / 180.0;
		const Eigen::Vector3d next = direction.cross(side).normalized();
		for (double sign : {-1.0, 1.0})
			growTree(pieces, end, (std::cos(angle) * direction + sign * std::sin(angle) * side).normalized(), next, 0.85 * length, std::max(minRadius, 0.85 * radius), minRadius, depth - 1);
	}

	/// A mask of the pieces (voxel coordinates, unit spacing) with about a voxel of noise on their
	/// boundary, within +-noise voxels, closed with a ball of radius 2 as the extraction closes
	/// before thinning: that fills the pits and tunnels the noise makes inside the surface.
	std::unique_ptr<TypedImage<unsigned char>> roughLabel(const std::vector<LabelTube>& pieces, double noise, std::uint64_t seed)
	{
		Eigen::Vector3d lo = Eigen::Vector3d::Constant(1e9), hi = -lo;
		for (const LabelTube& p : pieces)
		{
			lo = lo.cwiseMin(p.a.cwiseMin(p.b) - Eigen::Vector3d::Constant(p.radius));
			hi = hi.cwiseMax(p.a.cwiseMax(p.b) + Eigen::Vector3d::Constant(p.radius));
		}
		const Vector3i64 dims = ((hi - lo).array() + 12.0).ceil().cast<std::int64_t>();
		// The image frame is centred on the volume; the pieces keep 6 voxels from its sides.
		const Eigen::Vector3d shift = -lo + Eigen::Vector3d::Constant(6.0) - 0.5 * (dims.cast<double>() - Eigen::Vector3d::Ones());
		std::vector<LabelTube> placed;
		for (const LabelTube& p : pieces)
			placed.push_back({p.a + shift, p.b + shift, p.radius});
		SharedImageSet set(paintRoughLabelTubes(ImageDescriptorWorld(ImageDescriptor(ImageDescriptor::UnsignedByte, dims)), placed, noise, seed));
		MorphologicalOperationsAlgorithm closing(set, true);
		closing.setMode(MorphologicalOperationsAlgorithm::Closing);
		closing.setOperationSize(2);
		closing.compute();
		EXPECT_EQ(closing.status(), Algorithm::Success);
		return set.get()->typedMem<unsigned char>()->clone();
	}

	struct Branching
	{
		int branchPoints = 0;	// clusters of voxels with three or more neighbours
		int endPoints = 0;
	};

	/// Branch and end points of a skeleton as its graph has them: neighbours are 26-neighbours,
	/// but a diagonal step is no edge where the two voxels are also joined through a common
	/// neighbour by shorter steps; touching voxels of three or more edges make one branch point.
	Branching branching(const TypedImage<unsigned char>& image)
	{
		auto on = [&](const Vector3i64& p) { return image.contains(p.x(), p.y(), p.z()) && image.value(p.x(), p.y(), p.z()) != 0; };
		std::map<std::array<std::int64_t, 3>, int> degree;
		for (std::int64_t z = 0; z < image.slices(); ++z)
			for (std::int64_t y = 0; y < image.height(); ++y)
				for (std::int64_t x = 0; x < image.width(); ++x)
				{
					const Vector3i64 p(x, y, z);
					if (!on(p))
						continue;
					int edges = 0;
					for (int b = 0; b < 27; ++b)
					{
						const Vector3i64 step(b % 3 - 1, (b / 3) % 3 - 1, b / 9 - 1);
						if (b == 13 || !on(p + step))
							continue;
						const std::int64_t length = step.cwiseAbs().sum();
						bool shortcut = false;
						for (int e = 0; e < 27 && !shortcut && length > 1; ++e)
						{
							const Vector3i64 via(e % 3 - 1, (e / 3) % 3 - 1, e / 9 - 1);
							const Vector3i64 rest = step - via;
							shortcut = e != 13 && via != step && rest.cwiseAbs().maxCoeff() <= 1 && via.cwiseAbs().sum() < length && rest.cwiseAbs().sum() < length && on(p + via);
						}
						edges += !shortcut;
					}
					degree[{x, y, z}] = edges;
				}
		Branching result;
		std::set<std::array<std::int64_t, 3>> seen;
		for (const auto& [voxel, edges] : degree)
		{
			result.endPoints += edges == 1;
			if (edges < 3 || !seen.insert(voxel).second)
				continue;
			++result.branchPoints;
			std::vector<std::array<std::int64_t, 3>> stack = {voxel};
			while (!stack.empty())
			{
				const auto v = stack.back();
				stack.pop_back();
				for (int b = 0; b < 27; ++b)
				{
					const std::array<std::int64_t, 3> n = {v[0] + b % 3 - 1, v[1] + (b / 3) % 3 - 1, v[2] + b / 9 - 1};
					if (const auto it = degree.find(n); it != degree.end() && it->second >= 3 && seen.insert(n).second)
						stack.push_back(n);
				}
			}
		}
		return result;
	}
}

TEST(Thinning, RoughSurfacesKeepEveryBranchPointAndGrowOnlySpurs)
{
	// The thinning keeps every end point, also one that a bump of the surface made: a rough surface
	// may grow spurs, which the extraction removes by their shape, but it must never lose a branch
	// point nor grow anything but a spur. Tubes and trees, smooth and with about a voxel of noise on
	// their boundary (ten seeds): the smooth ones give exactly the true branch and end points; in
	// the rough ones every false branch point comes with an end point of its own.
	struct Case
	{
		std::string name;
		std::vector<LabelTube> pieces;
		Branching truth;
	};
	std::vector<Case> cases;
	const Eigen::Vector3d oblique = Eigen::Vector3d(1.0, 0.3, 0.2).normalized();
	for (double radius : {2.0, 2.5, 3.0, 4.0})
		cases.push_back({"tube of radius " + std::to_string(radius).substr(0, 3), {{Eigen::Vector3d::Zero(), 60.0 * oblique, radius}}, {0, 2}});
	cases.push_back({"tree of radius 2.1 to 1.5", {}, {7, 9}});
	growTree(cases.back().pieces, Eigen::Vector3d::Zero(), Eigen::Vector3d::UnitX(), Eigen::Vector3d::UnitY(), 16.0, 2.1, 1.5, 3);
	cases.push_back({"tree of radius 3 to 2", {}, {7, 9}});
	growTree(cases.back().pieces, Eigen::Vector3d::Zero(), Eigen::Vector3d::UnitX(), Eigen::Vector3d::UnitZ(), 20.0, 3.0, 2.0, 3);
	int roughRuns = 0, falseBranches = 0;
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		auto smooth = roughLabel(c.pieces, 0.0, 0);
		Thinning::skeletonize(*smooth);
		const Branching exact = branching(*smooth);
		EXPECT_EQ(exact.branchPoints, c.truth.branchPoints);
		EXPECT_EQ(exact.endPoints, c.truth.endPoints);
		for (std::uint64_t seed = 1; seed <= 10; ++seed)
		{
			SCOPED_TRACE("seed " + std::to_string(seed));
			auto image = roughLabel(c.pieces, 0.75, seed);
			// A tunnel the noise made, which the closing left, keeps a loop: two branch points more.
			const int loops = voxelTopology(*image).cycles;
			Thinning::skeletonize(*image);
			const Branching found = branching(*image);
			++roughRuns;
			const int extra = found.branchPoints - c.truth.branchPoints - 2 * loops;
			falseBranches += extra;
			EXPECT_GE(extra, 0);
			EXPECT_GE(found.endPoints - c.truth.endPoints, extra);
		}
	}
	std::cout << falseBranches << " spurs in " << roughRuns << " rough skeletons\n";
}
