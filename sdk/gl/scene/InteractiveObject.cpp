// InteractiveObject.cpp - forwarding drawing and events.
#include "sdk/gl/scene/InteractiveObject.h"

#include "sdk/gl/scene/Manipulator.h"

namespace Tervanix
{
	InteractiveObject::InteractiveObject(GlObject* object, Manipulator* manipulator, bool takeOwnership)
		: m_object(object)
		, m_manipulator(manipulator)
		, m_owns(takeOwnership)
	{
	}

	InteractiveObject::~InteractiveObject()
	{
		// Deletes only when owning, the manipulator before the object; either may be null.
		if (m_owns)
		{
			delete m_manipulator;
			delete m_object;
		}
	}

	bool InteractiveObject::handleInputEvent(QEvent* event)
	{
		return m_manipulator && m_manipulator->handleInputEvent(event);
	}

	bool InteractiveObject::sceneEvent(QEvent* event, const GlView& view)
	{
		// A hidden object gets no view events, while handleInputEvent offers events regardless of
		// visibility.
		return m_manipulator && visible() && m_manipulator->sceneEvent(event, view);
	}

	bool InteractiveObject::goTo(GlView&)
	{
		return false;
	}

	void InteractiveObject::draw(const GlView& view)
	{
		// Checks the paired object's own flag; GlView::render has already checked this wrapper's
		// flag.
		if (m_object && m_object->visible())
			m_object->draw(view);
	}

	Geometry::AlignedBox InteractiveObject::bounds() const
	{
		// Without a paired object the bounds are a default box.
		return m_object ? m_object->bounds() : Geometry::AlignedBox();
	}
}
