// GlFramebufferTest.cpp - offscreen rendering with colour and depth, read back.
#include "sdk/gl/wrap/Error.h"
#include "sdk/gl/wrap/Framebuffer.h"
#include "sdk/gl/wrap/OpenGL.h"

#include "support/GlTestContext.h"

namespace Tervanix
{
	class GlFramebuffer : public Testing::GlTest
	{
	};

	TEST_F(GlFramebuffer, ColourAndDepthAreReadBackAndBindingsRestored)
	{
		GL::Framebuffer outer(4, 4);
		outer.bind();
		{
			GL::Framebuffer fb(16, 8);
			fb.bind();
			GLint viewport[4];
			glGetIntegerv(GL_VIEWPORT, viewport);
			EXPECT_EQ(viewport[2], 16);
			EXPECT_EQ(viewport[3], 8);
			glClearColor(0, 0, 1, 1);
			glClearDepth(1.0);
			glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
			glEnable(GL_DEPTH_TEST);
			glMatrixMode(GL_PROJECTION);
			glLoadIdentity();
			glMatrixMode(GL_MODELVIEW);
			glLoadIdentity();
			// A wide line at depth 0 (window depth 0.5) through the centres of row 4.
			glLineWidth(3.0f);
			glColor4f(1, 1, 0, 1);
			glBegin(GL_LINES);
			glVertex3f(-1, 0.125f, 0);
			glVertex3f(1, 0.125f, 0);
			glEnd();
			glDisable(GL_DEPTH_TEST);
			fb.release();

			GLint bound = 0;
			glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
			EXPECT_EQ(static_cast<unsigned>(bound), outer.id());

			const std::vector<std::uint8_t> colour = fb.readColor();
			ASSERT_EQ(colour.size(), 16u * 8u * 4u);
			auto at = [&](int x, int y, int c) { return colour[(static_cast<std::size_t>(y) * 16 + x) * 4 + c]; };
			EXPECT_EQ(at(5, 0, 2), 255);	// blue background
			EXPECT_EQ(at(5, 4, 0), 255);	// yellow line
			EXPECT_EQ(at(5, 4, 1), 255);
			EXPECT_EQ(at(5, 4, 2), 0);
			// The line is 3 pixels wide: rows 3 to 5 hold it, rows 1 and 7 do not.
			EXPECT_EQ(at(5, 3, 0), 255);
			EXPECT_EQ(at(5, 5, 0), 255);
			EXPECT_EQ(at(5, 1, 0), 0);
			EXPECT_EQ(at(5, 7, 0), 0);

			const std::vector<float> depth = fb.readDepth();
			ASSERT_EQ(depth.size(), 16u * 8u);
			EXPECT_NEAR(depth[4 * 16 + 5], 0.5f, 1e-3);
			EXPECT_FLOAT_EQ(depth[0], 1.0f);
			EXPECT_THROW(fb.pixel(16, 0), GL::Error);
		}
		outer.release();
		EXPECT_THROW(GL::Framebuffer(0, 4), GL::Error);
	}
}
