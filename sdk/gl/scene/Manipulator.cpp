// Manipulator.cpp - the defaults: use nothing.
#include "sdk/gl/scene/Manipulator.h"

namespace Tervanix
{
	// Every default declines, so a manipulator that overrides nothing leaves each event and each
	// menu request to the host and its views.
	Manipulator::~Manipulator() = default;

	bool Manipulator::handleInputEvent(QEvent*)
	{
		return false;
	}

	bool Manipulator::sceneEvent(QEvent*, const GlView&)
	{
		return false;
	}

	bool Manipulator::requiresFocus() const
	{
		return false;
	}

	bool Manipulator::openContextMenu(const QPoint&, const GlView&)
	{
		return false;
	}
}
