// DisplayBase.h - the host's display: what shows the views and draws a new frame on request.
#pragma once

namespace Tervanix::GUI
{
	class DisplayBase
	{
	public:
		DisplayBase();
		DisplayBase(const DisplayBase&) = delete;
		DisplayBase& operator=(const DisplayBase&) = delete;
		virtual ~DisplayBase();

		/// Asks for a new frame; frames are drawn when the host renders next.
		virtual void requestRedraw();
		/// Redraw requests since construction (the host renders once for any number of them).
		int redrawRequests() const { return m_redrawRequests; }

	private:
		int m_redrawRequests = 0;
	};
}
