// SyntheticEvents.h - Qt input events made by hand, for driving views and manipulators in tests.
#pragma once

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <memory>

namespace Tervanix::Events
{
	inline std::unique_ptr<QMouseEvent> press(QPoint at, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
	{
		return std::make_unique<QMouseEvent>(QEvent::MouseButtonPress, QPointF(at), button, button, modifiers);
	}

	inline std::unique_ptr<QMouseEvent> release(QPoint at, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
	{
		return std::make_unique<QMouseEvent>(QEvent::MouseButtonRelease, QPointF(at), button, Qt::NoButton, modifiers);
	}

	/// A move with the given buttons held.
	inline std::unique_ptr<QMouseEvent> move(QPoint at, Qt::MouseButtons held = Qt::NoButton, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
	{
		return std::make_unique<QMouseEvent>(QEvent::MouseMove, QPointF(at), Qt::NoButton, held, modifiers);
	}

	/// One wheel notch is an angle delta of 120.
	inline std::unique_ptr<QWheelEvent> wheel(QPoint at, int angleDeltaY, Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
	{
		return std::make_unique<QWheelEvent>(QPointF(at), QPointF(at), QPoint(), QPoint(0, angleDeltaY), Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
	}

	inline std::unique_ptr<QKeyEvent> key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
	{
		return std::make_unique<QKeyEvent>(QEvent::KeyPress, key, modifiers);
	}
}
