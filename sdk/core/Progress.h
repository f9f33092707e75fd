// Progress.h - a progress reporter that long computations update and may be asked to cancel by.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <string>

namespace Tervanix
{
	/// Updated by the computation (possibly from worker threads) and read by whoever shows it, so
	/// every member may be used from any thread.
	class Progress
	{
	public:
		virtual ~Progress() = default;

		/// Sets the fraction done, clamped to 0 to 1 (a NaN keeps the previous fraction), and the
		/// text of the current step.
		virtual void setProgress(double fraction, const std::string& step = {})
		{
			if (!std::isnan(fraction))
				m_fraction = std::clamp(fraction, 0.0, 1.0);
			std::lock_guard lock(m_mutex);
			m_step = step;
		}
		double fraction() const { return m_fraction; }
		std::string step() const
		{
			std::lock_guard lock(m_mutex);
			return m_step;
		}

		void requestCancel() { m_cancel = true; }
		bool wasCanceled() const { return m_cancel; }

	private:
		std::atomic<double> m_fraction{0.0};
		mutable std::mutex m_mutex;
		std::string m_step;
		std::atomic<bool> m_cancel{false};
	};
}
