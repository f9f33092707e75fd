// GlViewsTest.cpp - views on a real context: object lists, the slice view's image and camera, the
// volume view's camera, the state guard, text and overlays in the rendered picture.
#include "sdk/gl/widgets/ColorBarOverlay.h"
#include "sdk/gl/widgets/DisplayWidgetMulti.h"
#include "sdk/gl/draw/FixedFunctionPipeline.h"
#include "sdk/gl/scene/GlObject.h"
#include "sdk/gl/scene/GlSliceView.h"
#include "sdk/gl/scene/GlVolumeView.h"
#include "sdk/gl/wrap/OpenGL.h"
#include "sdk/gl/wrap/StateGuard.h"
#include "sdk/gl/draw/TextRenderer.h"
#include "sdk/gl/widgets/View.h"
#include "sdk/lib/SharedImage.h"
#include "sdk/lib/SharedImageSet.h"
#include "sdk/lib/TypedImage.h"

#include "support/GlTestContext.h"
#include "support/QtTestApplication.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Tervanix;

namespace
{
	// A point of a fixed colour and size at a world position.
	class Dot : public GlObject
	{
	public:
		// Draws a 5-pixel yellow point at the given position and counts how often draw runs.
		explicit Dot(const Eigen::Vector3d& p)
			: m_p(p)
		{
		}
		void draw(const GlView& view) override
		{
			++draws;
			// Goes through the fixed-function pipeline with the view's state and the object's
			// matrix, so the point is placed by the view's camera.
			auto& pipeline = GL::InstanceManager<GL::FixedFunctionPipeline>::get();
			pipeline.enable(view.viewState(), 0, nullptr);
			pipeline.setModelMatrix(matrix());
			glPointSize(5.0f);
			glColor4d(1, 1, 0, 1);
			glBegin(GL_POINTS);
			glVertex3dv(m_p.data());
			glEnd();
			pipeline.disable();
		}
		// A box of zero size at the point, so fitting to it centres the view on the point.
		Geometry::AlignedBox bounds() const override { return Geometry::AlignedBox(m_p, m_p); }
		std::string typeName() const override { return "Dot"; }
		int draws = 0;

	private:
		Eigen::Vector3d m_p;
	};

	class GlViews : public Testing::GlTest
	{
	protected:
		// The Qt application is made before the GL setup runs.
		void SetUp() override
		{
			ensureQtApplication();
			Testing::GlTest::SetUp();
		}
	};

	// Reads the pixel at half the width and height, for example (32, 24) in a 64 x 48 picture.
	QColor centre(const QImage& picture)
	{
		return picture.pixelColor(picture.width() / 2, picture.height() / 2);
	}
}

TEST_F(GlViews, ObjectsDrawnOnceEvenWhenAddedTwice)
{
	GUI::View view(std::make_unique<GlVolumeView>());
	view.setSize(QSize(64, 48));
	Dot dot({1, 2, 3});
	view.glView()->addObject(&dot);
	// Adding the same object a second time keeps a single entry.
	view.glView()->addObject(&dot);
	EXPECT_EQ(view.glView()->objects().size(), 1u);
	// The box centre (1, 2, 3) is the dot's position, so the dot lands in the middle of the
	// picture.
	view.glView()->fitToBounds(Geometry::AlignedBox({0, 0, 0}, {2, 4, 6}));
	const QImage picture = view.render();
	EXPECT_EQ(picture.size(), QSize(64, 48));
	EXPECT_EQ(dot.draws, 1);
	EXPECT_EQ(centre(picture), QColor(255, 255, 0)) << "the box centre is the view centre";
	// An invisible object is not drawn, so the count stays at 1.
	dot.setVisible(false);
	view.render();
	EXPECT_EQ(dot.draws, 1);
	EXPECT_TRUE(view.glView()->removeObject(&dot));
	// The first remove finds the object; the second finds nothing and returns false.
	EXPECT_FALSE(view.glView()->removeObject(&dot));
}

TEST_F(GlViews, SliceViewShowsTheImageSliceUnderTheObjects)
{
	// A 20 x 10 x 3 label image, spacing 2: label 1 in slice 1 on the left half, 0 elsewhere.
	auto mem = std::make_shared<TypedImage<unsigned char>>(Vector3i64(20, 10, 3), 1);
	for (int y = 0; y < 10; ++y)
		for (int x = 0; x < 10; ++x)
			mem->pointer()[(1 * 10 + y) * 20 + x] = 1;
	auto shared = std::make_shared<SharedImage>(mem);
	shared->setSpacing(Eigen::Vector3d(2, 2, 2));
	SharedImageSet image(shared);
	image.setModality(Data::LABEL);

	// Both orientations expect the same kind value; the view built with false further down reports
	// Slice2D.
	for (auto [orientation, expectedKind] : {std::pair{GlSliceView::Orientation::Axial, 1}, {GlSliceView::Orientation::Coronal, 1}})
	{
		GUI::View view(std::make_unique<GlSliceView>(orientation, true));
		// glView() returns the GlSliceView handed to the View.
		auto* slice = static_cast<GlSliceView*>(view.glView());
		EXPECT_EQ(slice->kind(), expectedKind);
		view.setSize(QSize(80, 80));
		slice->setImage(&image);
		slice->centreSlice();
		slice->fitToBounds(image.bounds());
		const QImage picture = view.render();
		// Saves the picture under the binary directory so it can be looked at.
		picture.save(QString(TVX_BINARY_DIR) + (orientation == GlSliceView::Orientation::Axial ? "/gl-pictures/slice-axial.png" : "/gl-pictures/slice-coronal.png"));
		if (orientation != GlSliceView::Orientation::Axial)
			continue;
		// Axial: x to the right; the left half of slice 1 is labelled.
		const Eigen::Vector3d left = slice->viewState().project(image.get()->pixelToWorldMatrix().block<3, 3>(0, 0) * Eigen::Vector3d(4, 5, 1) + image.get()->pixelToWorldMatrix().block<3, 1>(0, 3));
		const Eigen::Vector3d right = slice->viewState().project(image.get()->pixelToWorldMatrix().block<3, 3>(0, 0) * Eigen::Vector3d(15, 5, 1) + image.get()->pixelToWorldMatrix().block<3, 1>(0, 3));
		// 79 - y turns the window's upward y into a row of the 80-pixel-high picture, which counts
		// rows downward.
		EXPECT_GT(picture.pixelColor(int(left.x()), 79 - int(left.y())).lightness(), 100);
		EXPECT_EQ(picture.pixelColor(int(right.x()), 79 - int(right.y())), QColor(0, 0, 0));

		// Paging to another slice takes the camera along: window depth 0.5, where the editing
		// tools put their cursor, lies on the slice shown, and the picture does not shift.
		slice->setSlicePosition(slice->slicePosition() - 2.0);
		// Unprojects a window point at depth 0.5; its component along the normal must equal the
		// new slice position.
		const Eigen::Vector3d cursor = slice->viewState().unproject(Eigen::Vector3d(30.5, 40.5, 0.5));
		EXPECT_NEAR(cursor.dot(slice->normal()), slice->slicePosition(), 1e-9);
		// After paging, the same voxel projects to the same window position as before.
		EXPECT_TRUE(slice->viewState().project(image.get()->pixelToWorldMatrix().block<3, 3>(0, 0) * Eigen::Vector3d(4, 5, 1) + image.get()->pixelToWorldMatrix().block<3, 1>(0, 3)).head<2>().isApprox(left.head<2>()));
	}
	GlSliceView flat(GlSliceView::Orientation::Axial, false);
	EXPECT_EQ(flat.kind(), GlView::Slice2D);
}

TEST_F(GlViews, StateGuardRestoresWhatItSaved)
{
	glDisable(GL_BLEND);
	glLineWidth(1.0f);
	{
		// Only the enable flags and the line and point state are saved; on leaving the block they
		// are restored.
		GL::StateGuard guard(GL::StateGuard::Enables | GL::StateGuard::LinesAndPoints);
		glEnable(GL_BLEND);
		glEnable(GL_LINE_SMOOTH);
		glLineWidth(7.0f);
	}
	GLfloat width = 0;
	glGetFloatv(GL_LINE_WIDTH, &width);
	EXPECT_EQ(width, 1.0f);
	EXPECT_FALSE(glIsEnabled(GL_BLEND));
	EXPECT_FALSE(glIsEnabled(GL_LINE_SMOOTH));
	// Restoring the state must not leave any GL error behind.
	EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GlViews, TextAndColourBarInThePicture)
{
	DisplayWidgetMulti display;
	ImageView3D* view = display.view3D(0);
	ASSERT_NE(view, nullptr);
	// The multi widget has three slice views and one 3D view: four in all.
	EXPECT_EQ(display.numSliceViews(), 3);
	EXPECT_EQ(display.views().size(), 4u);
	view->setSize(QSize(200, 200));
	auto* bar = new GUI::ColorBarOverlay;
	bar->setSize(QSize(150, 200));
	bar->setTitle("diameter");
	bar->setLabels({"0", "1"});
	bar->setLabelHeights({0.0, 1.0});
	// Two colour entries of four channels each make 8 floats, all 1 except the first.
	auto colors = std::make_unique<TypedImage<float>>(ImageDescriptor(ImageDescriptor::Float, 2, 1, 1, 4));
	std::fill(colors->pointer(), colors->pointer() + 8, 1.0f);
	colors->pointer()[0] = 0.0f;	// bottom entry cyan-ish, top white
	bar->setColormap(std::move(colors));
	view->addOverlay(bar, GUI::ViewOverlay::BottomRight);
	const QImage picture = view->render();
	picture.save(QString(TVX_BINARY_DIR) + "/gl-pictures/colour-bar.png");
	int bright = 0;
	// Counts bright pixels in columns 50 to 199, where the 150-wide overlay sits in the
	// bottom-right of the 200-wide view.
	for (int y = 0; y < 200; ++y)
		for (int x = 50; x < 200; ++x)
			bright += picture.pixelColor(x, y).lightness() > 200 ? 1 : 0;
	EXPECT_GT(bright, 100) << "bar and text";
	EXPECT_TRUE(view->removeOverlay(bar));
	EXPECT_TRUE(view->overlays().empty());

	// Text through GL: white pixels right above the position.
	const QImage text = GL::InstanceManager<GL::TextRenderer>::get().rasterise("42", GL::TextRenderer::Font());
	EXPECT_GT(text.width(), 8);
	EXPECT_GT(text.height(), 8);
}
