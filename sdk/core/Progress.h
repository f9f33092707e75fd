// Progress.h - a progress reporter that long computations update and may be asked to cancel by.
#pragma once

#include <atomic>
#include <string>

namespace Tervanix
{
	class Progress
	{
	public:
		virtual ~Progress() = default;

		/// Sets the fraction done, 0 to 1, and the text of the current step.
		virtual void setProgress(double fraction, const std::string& step = {})
		{
			m_fraction = fraction;
			m_step = step;
		}
		double fraction() const { return m_fraction; }
		const std::string& step() const { return m_step; }

		void requestCancel() { m_cancel = true; }
		bool wasCanceled() const { return m_cancel; }

	private:
		double m_fraction = 0.0;
		std::string m_step;
		std::atomic<bool> m_cancel{false};
	};
}
