// HostBaseClassSignaturesTest.cpp - classes written against the host's virtual signatures (clip
// plane, order-independent transparency) override them, and the defaults hold for those that don't.
#include "sdk/gl/scene/GlObject.h"
#include "sdk/gl/scene/GlPointBasedAnnotation.h"
#include "sdk/gl/scene/GlView.h"
#include "sdk/lib/Plane.h"

#include <gtest/gtest.h>

#include <optional>
#include <type_traits>

using namespace Tervanix;

namespace
{
	// Overrides only draw and typeName, so the clip plane and transparency behaviour comes from
	// the base defaults.
	class PlainObject : public GlObject
	{
	public:
		void draw(const GlView&) override {}
		std::string typeName() const override { return "PlainObject"; }
	};

	// Keeps the plane it is given.
	class ClippedObject : public PlainObject
	{
	public:
		// Returns the stored plane; setting nullopt clears it.
		std::optional<Geometry::Plane> clipPlane() const override { return m_plane; }
		bool setClipPlane(std::optional<Geometry::Plane> plane) override
		{
			m_plane = plane;
			return true;
		}

	private:
		std::optional<Geometry::Plane> m_plane;
	};

	class PlainView : public GlView
	{
	public:
		int kind() const override { return Volume; }
		void fitToBounds(const Geometry::AlignedBox&) override {}
	};

	class TransparentView : public PlainView
	{
	public:
		// Returns whatever pointer the test stored in transparency.
		GL::OrderIndependentTransparency* orderIndependentTransparency() const override { return transparency; }
		GL::OrderIndependentTransparency* transparency = nullptr;
	};

	// Pins the exact setter signatures taking float; any other parameter or return type fails to
	// compile.
	static_assert(std::is_same_v<decltype(&GlPointBasedAnnotation::setLineWidth), void (GlPointBasedAnnotation::*)(float)>);
	static_assert(std::is_same_v<decltype(&GlPointBasedAnnotation::setPointSize), void (GlPointBasedAnnotation::*)(float)>);
}

TEST(HostBaseClassSignatures, ClipPlaneDefaultIgnoresAndOverrideKeeps)
{
	// The plane passes through z = 2 with normal along z, so it has unit normal z and distance 2,
	// and the point (5, 5, 3) is 1 above it.
	const Geometry::Plane plane = Geometry::Plane::throughPoint(Eigen::Vector3d(0, 0, 2), Eigen::Vector3d(0, 0, 4));
	EXPECT_EQ(plane.normal(), Eigen::Vector3d::UnitZ());
	EXPECT_EQ(plane.distance(), 2.0);
	EXPECT_EQ(plane.signedDistance(Eigen::Vector3d(5, 5, 3)), 1.0);

	PlainObject plain;
	GlObject& asPlain = plain;
	// The base setClipPlane refuses, and no plane is kept afterwards.
	EXPECT_FALSE(asPlain.setClipPlane(plane));
	EXPECT_FALSE(asPlain.clipPlane());

	ClippedObject clipped;
	GlObject& asClipped = clipped;
	EXPECT_TRUE(asClipped.setClipPlane(plane));
	ASSERT_TRUE(asClipped.clipPlane());
	EXPECT_EQ(*asClipped.clipPlane(), plane);
	EXPECT_TRUE(asClipped.setClipPlane(std::nullopt));
	EXPECT_FALSE(asClipped.clipPlane());
}

TEST(HostBaseClassSignatures, ViewGivesItsTransparencyObject)
{
	PlainView plain;
	EXPECT_EQ(static_cast<const GlView&>(plain).orderIndependentTransparency(), nullptr);
	TransparentView transparent;
	int marker = 0;
	// The address of a local int serves only as a distinct non-null pointer to compare; it is
	// never used as a transparency object.
	transparent.transparency = reinterpret_cast<GL::OrderIndependentTransparency*>(&marker);
	EXPECT_EQ(static_cast<const GlView&>(transparent).orderIndependentTransparency(), transparent.transparency);
}
