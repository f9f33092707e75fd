// ViewStateTest.cpp - projection round trips, pixel increments and sizes of orthographic and
// perspective views.
#include "sdk/gl/draw/ViewState.h"

#include <gtest/gtest.h>

using namespace Tervanix;

TEST(ViewState, OrthographicProjectsWorldUnitsToPixels)
{
	// 100 world units tall over 200 pixels: half a unit per pixel, centre at (50, 50, 0).
	const GL::ViewState vs = GL::ViewState::orthographic({50, 50, 10}, {50, 50, 0}, {0, 1, 0}, 100.0, 300, 200, 50.0);
	EXPECT_TRUE(vs.isOrthographic());
	const Eigen::Vector3d centre = vs.project({50, 50, 0});
	// The target maps to the middle of the 300 by 200 viewport, (150, 100).
	EXPECT_NEAR(centre.x(), 150.0, 1e-9);
	EXPECT_NEAR(centre.y(), 100.0, 1e-9);
	const Eigen::Vector3d right = vs.project({60, 50, 0});
	// At half a unit per pixel, 10 units to the right is 20 pixels.
	EXPECT_NEAR(right.x() - centre.x(), 20.0, 1e-9);
	EXPECT_NEAR(vs.pixelSize(Eigen::Vector3d(50, 50, 0)), 0.5, 1e-9);
	EXPECT_NEAR(vs.pixelSize(), 0.5, 1e-9);
	// An orthographic view has the same per-pixel world step everywhere, 0.5 along x and 0.5 along
	// y, whatever the window position.
	const auto j = vs.unprojectPixelIncrement({20, 70, 3});
	EXPECT_TRUE(j[0].isApprox(Eigen::Vector3d(0.5, 0, 0), 1e-9));
	EXPECT_TRUE(j[1].isApprox(Eigen::Vector3d(0, 0.5, 0), 1e-9));
	// The eye sits at z = 10 above the target at z = 0, so zDir points along +z.
	EXPECT_TRUE(vs.zDir().isApprox(Eigen::Vector3d(0, 0, 1)));
}

TEST(ViewState, UnprojectInvertsProject)
{
	const GL::ViewState views[] = {
		GL::ViewState::orthographic({5, -20, 8}, {1, 2, 3}, {0, 0, 1}, 40.0, 640, 480, 60.0),
		GL::ViewState::perspective({30, -40, 25}, {0, 0, 0}, {0, 0, 1}, 30.0, 800, 600, 1.0, 200.0),
	};
	for (const auto& vs : views)
		for (const Eigen::Vector3d& p : {Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(3, -2, 7), Eigen::Vector3d(-5, 4, 1)})
		{
			const Eigen::Vector3d w = vs.project(p);
			// Projecting to window coordinates and back must return each point to within 1e-7 in
			// both view kinds.
			EXPECT_LT((vs.unproject(w) - p).norm(), 1e-7) << p.transpose();
		}
}

TEST(ViewState, PerspectivePixelsGrowWithDistance)
{
	const GL::ViewState vs = GL::ViewState::perspective({0, 0, 10}, {0, 0, 0}, {0, 1, 0}, 45.0, 400, 400, 0.5, 100.0);
	EXPECT_FALSE(vs.isOrthographic());
	const double near = vs.pixelSize(Eigen::Vector3d(0, 0, 5));
	const double far = vs.pixelSize(Eigen::Vector3d(0, 0, -10));
	// With the eye at z = 10, the point at z = 5 is 5 away and the point at z = -10 is 20 away, so
	// pixel size grows by a factor of 4.
	EXPECT_NEAR(far / near, 4.0, 1e-6);
	// At distance 10 the view is 2*10*tan(22.5 deg) units tall.
	EXPECT_NEAR(vs.pixelSize(Eigen::Vector3d(0, 0, 0)), 2 * 10 * std::tan(22.5 * M_PI / 180) / 400, 1e-9);
}
