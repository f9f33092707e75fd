// GlAnnotationTest.cpp - the editing tools' marks on a real context: a point of its pixel size and
// a circle whose radius is in pixels when its axes are the view's pixel steps.
#include "sdk/gl/scene/GlCircle.h"
#include "sdk/gl/scene/GlPoint.h"
#include "sdk/gl/scene/GlSliceView.h"
#include "sdk/gl/widgets/View.h"

#include "support/GlTestContext.h"
#include "support/QtTestApplication.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace Tervanix;

namespace
{
	class GlAnnotations : public Testing::GlTest
	{
	protected:
		void SetUp() override
		{
			ensureQtApplication();
			Testing::GlTest::SetUp();
		}
	};

	bool isGreen(const QColor& c)
	{
		return c.green() > 90 && c.red() < 60 && c.blue() < 60;
	}
}

TEST_F(GlAnnotations, CircleRadiusIsInPixelsAndPointHasItsSize)
{
	GUI::View view(std::make_unique<GlSliceView>(GlSliceView::Orientation::Axial, false));
	view.setSize(QSize(160, 120));
	// Four world units per pixel: a world-unit radius of 30 would be under 8 pixels.
	view.glView()->fitToBounds(Geometry::AlignedBox(Eigen::Vector3d(-320, -240, -1), Eigen::Vector3d(320, 240, 1)));
	const GL::ViewState& state = view.glView()->viewState();
	const Eigen::Vector3d centre = state.unproject(Eigen::Vector3d(80, 60, 0.5));

	GlCircle circle;
	circle.setColor(Eigen::Vector3d(0, 0.5, 0));
	circle.setCenter(centre);
	const auto [u, v] = state.unprojectPixelIncrement(centre);
	circle.setAxes(u, v);
	circle.setRadius(30.0);
	view.glView()->addObject(&circle);
	QImage picture = view.render();
	// Pictures run top down; the window point (80, 60) is the picture pixel (80, 59.5).
	int onRing = 0;
	for (int a = 0; a < 360; a += 15)
	{
		const double t = a * 3.14159265358979 / 180.0;
		const int x = static_cast<int>(std::lround(80 + 30 * std::cos(t)));
		const int y = static_cast<int>(std::lround(60 - 30 * std::sin(t)));
		bool found = false;
		for (int dy = -1; dy <= 1; ++dy)
			for (int dx = -1; dx <= 1; ++dx)
				found = found || isGreen(picture.pixelColor(x + dx, y + dy));
		onRing += found;
	}
	EXPECT_GE(onRing, 22) << "the ring lies 30 pixels from the centre";
	EXPECT_FALSE(isGreen(picture.pixelColor(80, 60)));
	EXPECT_FALSE(isGreen(picture.pixelColor(80 + 20, 60)));

	GlPoint point(centre);
	point.setColor(Eigen::Vector3d(0, 1, 0));
	view.glView()->removeObject(&circle);
	view.glView()->addObject(&point);
	picture = view.render();
	EXPECT_FALSE(isGreen(picture.pixelColor(80, 60))) << "point size 0 draws nothing";
	point.setPointSize(8.0);
	picture = view.render();
	EXPECT_TRUE(isGreen(picture.pixelColor(80, 59)));
	EXPECT_TRUE(isGreen(picture.pixelColor(82, 61)));
	EXPECT_FALSE(isGreen(picture.pixelColor(90, 59)));
	point.setVisible(false);
	picture = view.render();
	EXPECT_FALSE(isGreen(picture.pixelColor(80, 59)));
}
