// Manipulator.h - something that reacts to the mouse and keyboard events of the views it is
// installed in (through an InteractiveObject).
#pragma once

class QEvent;
class QPoint;

namespace Tervanix
{
	class GlView;

	class Manipulator
	{
	public:
		Manipulator() = default;
		Manipulator(const Manipulator&) = delete;
		Manipulator& operator=(const Manipulator&) = delete;
		virtual ~Manipulator();

		/// A raw input event of the widget, before the host knows which view it belongs to; true
		/// when used. Nothing is used by default.
		virtual bool handleInputEvent(QEvent* event);
		/// A mouse, wheel or key event of a view, with positions in that view's own pixels (origin
		/// top left, as Qt gives them); true when used, and then the view does not handle it.
		/// Nothing is used by default.
		virtual bool sceneEvent(QEvent* event, const GlView& view);
		/// Whether the view should take the keyboard focus while the manipulator is installed.
		virtual bool requiresFocus() const;
		/// Offered a context menu request at a global position; true when it opened one.
		virtual bool openContextMenu(const QPoint& globalPosition, const GlView& view);
	};
}
