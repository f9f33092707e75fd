// VesselSectionTest.cpp - the middle of a vessel's section: whole sections of the vessel at hand only.
#include "algorithms/VesselSection.h"

#include "sdk/lib/TypedImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace Tervanix;

namespace
{
	struct Rod
	{
		Eigen::Vector3d a, b;
		double radius;
	};

	/// 1 inside the rods, 0 elsewhere, on voxels of 1 mm whose centres are the graph positions.
	TypedImage<float> paint(const Vector3i64& dims, const std::vector<Rod>& rods)
	{
		TypedImage<float> image(dims, 1);
		for (std::int64_t z = 0; z < dims[2]; ++z)
			for (std::int64_t y = 0; y < dims[1]; ++y)
				for (std::int64_t x = 0; x < dims[0]; ++x)
				{
					const Eigen::Vector3d p = Eigen::Vector3d(double(x), double(y), double(z));
					float value = 0.0f;
					for (const Rod& rod : rods)
					{
						const Eigen::Vector3d d = rod.b - rod.a;
						const double t = std::clamp((p - rod.a).dot(d) / d.squaredNorm(), 0.0, 1.0);
						if ((p - rod.a - t * d).norm() <= rod.radius)
							value = 1.0f;
					}
					image.at(x, y, z) = value;
				}
		return image;
	}
}

TEST(VesselSection, ConnectedCentreIsTheMiddleOfOneWholeSection)
{
	// A rod of radius 4 along x through (20, 20, 20); the section is taken 1.5 voxels off its axis.
	const Rod rod{Eigen::Vector3d(0.0, 20.0, 20.0), Eigen::Vector3d(40.0, 20.0, 20.0), 4.0};
	const Eigen::Matrix4d identity = Eigen::Matrix4d::Identity();
	const Eigen::Vector3d off(20.0, 21.5, 20.0), along = Eigen::Vector3d::UnitX();
	const SectionBox everywhere{identity, Eigen::Vector3d::Constant(-std::numeric_limits<double>::infinity()), Eigen::Vector3d::Constant(std::numeric_limits<double>::infinity())};
	struct Case
	{
		std::string name;
		std::vector<Rod> rods;
		SectionBox within;
		bool whole;
	};
	const std::vector<Case> cases = {
		{"alone", {rod}, everywhere, true},
		// A vessel beside it, two voxels clear, within the disc: another section.
		{"beside another vessel", {rod, {Eigen::Vector3d(0.0, 28.0, 20.0), Eigen::Vector3d(40.0, 28.0, 20.0), 1.5}}, everywhere, true},
		// A parent crossing the slab: the section runs on beyond the disc.
		{"on a parent", {rod, {Eigen::Vector3d(20.0, 20.0, 0.0), Eigen::Vector3d(20.0, 20.0, 40.0), 3.0}}, everywhere, false},
		// The image's face lies through the section.
		{"cut by a face", {rod}, SectionBox{identity, Eigen::Vector3d::Constant(-std::numeric_limits<double>::infinity()), Eigen::Vector3d(100.0, 22.0, 100.0)}, false},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		const TypedImage<float> distance = paint(Vector3i64(41, 41, 41), c.rods);
		const std::optional<Eigen::Vector3d> centre = connectedSectionCentre(distance, identity, off, along, 9.0, 3.0, c.within);
		ASSERT_EQ(centre.has_value(), c.whole);
		if (centre)
		{
			EXPECT_LE((*centre - Eigen::Vector3d(20.0, 20.0, 20.0)).norm(), 0.2) << centre->transpose();
			EXPECT_NEAR(centre->x(), off.x(), 1e-9);	// in the plane through `off`
		}
	}
	// Outside the label there is no section to take.
	EXPECT_FALSE(connectedSectionCentre(paint(Vector3i64(41, 41, 41), {rod}), identity, Eigen::Vector3d(20.0, 30.0, 20.0), along, 9.0, 3.0, everywhere));
}
