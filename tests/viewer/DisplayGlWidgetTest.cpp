// DisplayGlWidgetTest.cpp - the views in a real window: each view's mouse, wheel and key events
// reach the interactive objects installed in it, in the view's own pixels.
#include "sdk/gl/widgets/DisplayGlWidget.h"
#include "sdk/gl/widgets/DisplayWidgetMulti.h"
#include "sdk/gl/scene/GlSliceView.h"
#include "sdk/gl/scene/InteractiveObject.h"
#include "sdk/gl/scene/Manipulator.h"
#include "sdk/gl/widgets/View.h"
#include "support/DisplayRequired.h"
#include "support/QtTestApplication.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tervanix;

namespace
{
	struct Seen
	{
		QEvent::Type type;
		QPoint position;
		const GlView* view;
	};

	class Recorder : public Manipulator
	{
	public:
		explicit Recorder(bool uses)
			: m_uses(uses)
		{
		}
		bool sceneEvent(QEvent* event, const GlView& view) override
		{
			QPoint position;
			if (auto* mouse = dynamic_cast<QMouseEvent*>(event))
				position = mouse->pos();
			else if (auto* wheel = dynamic_cast<QWheelEvent*>(event))
				position = wheel->position().toPoint();
			seen.push_back({event->type(), position, &view});
			return m_uses;
		}
		std::vector<Seen> seen;

	private:
		bool m_uses;
	};

	void send(QWidget& widget, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::NoButton, Qt::MouseButtons held = Qt::NoButton)
	{
		QMouseEvent event(type, QPointF(at), widget.mapToGlobal(at), button, held, Qt::NoModifier);
		QApplication::sendEvent(&widget, &event);
	}
}

TEST(DisplayGlWidget, ViewEventsReachTheObjectsOfTheViewUnderTheCursor)
{
	TVX_REQUIRE_DISPLAY();
	ensureQtApplication();
	DisplayWidgetMulti display;
	auto* layout = new QVBoxLayout(&display);
	auto* widget = new DisplayGlWidget(display, &display);
	layout->setContentsMargins(0, 0, 0, 0);
	layout->addWidget(widget);
	display.resize(402, 302);
	display.show();
	QApplication::processEvents();
	ASSERT_TRUE(widget->isValid());

	// Four views in a 2 x 2 grid: 3-D, axial / coronal, sagittal.
	GUI::View* axial = display.sliceView(0);
	GUI::View* coronal = display.sliceView(1);
	const QRect axialRect = widget->viewRect(axial);
	ASSERT_EQ(axialRect.topLeft(), QPoint(widget->width() / 2 + 1, 0));
	EXPECT_EQ(widget->viewAt(axialRect.center()), axial);

	Recorder passOn(false);
	Recorder uses(true);
	InteractiveObject first(nullptr, &passOn, false);
	InteractiveObject second(nullptr, &uses, false);
	display.addObject(&first, axial);
	display.addObject(&second, axial);

	const QPoint inAxial = axialRect.topLeft() + QPoint(10, 20);
	send(*widget, QEvent::MouseMove, inAxial);
	ASSERT_EQ(uses.seen.size(), 1u);
	EXPECT_EQ(passOn.seen.size(), 1u) << "offered in the order of the view's objects";
	EXPECT_EQ(uses.seen[0].position, QPoint(10, 20)) << "in the view's own pixels";
	EXPECT_EQ(uses.seen[0].view, axial->glView());

	// A press keeps the mouse in its view until the release, also outside it.
	send(*widget, QEvent::MouseButtonPress, inAxial, Qt::LeftButton, Qt::LeftButton);
	const QPoint inCoronal = widget->viewRect(coronal).center();
	send(*widget, QEvent::MouseMove, inCoronal, Qt::NoButton, Qt::LeftButton);
	send(*widget, QEvent::MouseButtonRelease, inCoronal, Qt::LeftButton, Qt::NoButton);
	ASSERT_EQ(uses.seen.size(), 4u);
	EXPECT_EQ(uses.seen[2].view, axial->glView());
	EXPECT_EQ(uses.seen[2].position, inCoronal - axialRect.topLeft());
	// Afterwards the coronal view, which has no objects, gets the moves.
	send(*widget, QEvent::MouseMove, inCoronal);
	EXPECT_EQ(uses.seen.size(), 4u);

	// Keys go to the view of the last mouse event; the wheel to the view under the cursor.
	send(*widget, QEvent::MouseMove, inAxial);
	QKeyEvent key(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
	QApplication::sendEvent(widget, &key);
	ASSERT_EQ(uses.seen.size(), 6u);
	EXPECT_EQ(uses.seen.back().type, QEvent::KeyPress);
	QWheelEvent wheel(QPointF(inAxial), QPointF(widget->mapToGlobal(inAxial)), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
	QApplication::sendEvent(widget, &wheel);
	ASSERT_EQ(uses.seen.size(), 7u);
	EXPECT_EQ(uses.seen.back().position, QPoint(10, 20));

	// Unused wheel turns in a slice view page through the slices.
	display.removeObject(&second, axial);
	const double slice = display.glSliceView(0)->slicePosition();
	QWheelEvent page(QPointF(inAxial), QPointF(widget->mapToGlobal(inAxial)), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
	QApplication::sendEvent(widget, &page);
	EXPECT_EQ(display.glSliceView(0)->slicePosition(), slice + 1.0);

	// A hidden interactive object passes every event on.
	display.addObject(&second, axial);
	second.setVisible(false);
	send(*widget, QEvent::MouseMove, inAxial);
	EXPECT_EQ(uses.seen.size(), 7u);
	display.removeObject(&first, axial);
	display.removeObject(&second, axial);
}
