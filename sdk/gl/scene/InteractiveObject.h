// InteractiveObject.h - a GL object that views draw and whose manipulator gets the views' mouse
// and keyboard events: it pairs an optional GL object with a manipulator.
#pragma once

#include "sdk/gl/scene/GlObject.h"

class QEvent;

namespace Tervanix
{
	class Manipulator;

	class InteractiveObject : public GlObject
	{
	public:
		/// With takeOwnership the interactive object deletes the object and the manipulator when
		/// it is destroyed; otherwise both stay their owners'. Either may be null.
		InteractiveObject(GlObject* object, Manipulator* manipulator, bool takeOwnership);
		~InteractiveObject() override;

		GlObject* glObject() const { return m_object; }
		Manipulator* manipulator() const { return m_manipulator; }
		bool ownsParts() const { return m_owns; }

		/// Offers a raw input event to the manipulator; false without one.
		virtual bool handleInputEvent(QEvent* event);
		/// Offers a view event to the manipulator (positions in the view's pixels, origin top
		/// left); false without one or while the object is hidden.
		virtual bool sceneEvent(QEvent* event, const GlView& view);
		/// Asks the object to bring its content into view; nothing to do by default.
		virtual bool goTo(GlView& view);

		/// Draws the paired object, if any.
		void draw(const GlView& view) override;
		Geometry::AlignedBox bounds() const override;
		std::string typeName() const override { return "InteractiveObject"; }

	private:
		GlObject* m_object;
		Manipulator* m_manipulator;
		bool m_owns;
	};

	/// The typed face of an interactive object, for a GL object class and a manipulator class.
	template <typename Object, typename M>
	class Interactive : public InteractiveObject
	{
	public:
		Interactive(Object* object, M* manipulator, bool takeOwnership)
			: InteractiveObject(object, manipulator, takeOwnership)
		{
		}
		~Interactive() override = default;

		Object* object() const { return static_cast<Object*>(glObject()); }
		M* typedManipulator() const { return static_cast<M*>(manipulator()); }
	};
}
