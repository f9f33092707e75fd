// DisplayBase.cpp - counting redraw requests.
#include "sdk/gl/widgets/DisplayBase.h"

namespace Tervanix::GUI
{
	DisplayBase::DisplayBase() = default;

	DisplayBase::~DisplayBase() = default;

	void DisplayBase::requestRedraw()
	{
		// Only counts; no frame is drawn here, and the count is never reset.
		++m_redrawRequests;
	}
}
