// XServerTest.cpp - the GUI tests' X server: a real window gets an OpenGL context and what it
// draws can be read back.
#include "support/DisplayRequired.h"
#include "support/QtTestApplication.h"

#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>

#include <gtest/gtest.h>

namespace
{
	class ClearWidget : public QOpenGLWidget
	{
	protected:
		void paintGL() override
		{
			QOpenGLFunctions* f = context()->functions();
			f->glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
			f->glClear(GL_COLOR_BUFFER_BIT);
		}
	};
}

TEST(XServer, WindowWithOpenGLDrawsAndReadsBack)
{
	TVX_REQUIRE_DISPLAY();
	Tervanix::ensureQtApplication();
	ClearWidget widget;
	widget.resize(64, 48);
	widget.show();
	ASSERT_TRUE(widget.isValid()) << "no OpenGL context on the X server";
	const QImage picture = widget.grabFramebuffer();
	ASSERT_EQ(picture.size(), QSize(64, 48));
	EXPECT_EQ(picture.pixelColor(32, 24), QColor(0, 255, 0));
}
