// StageTimer.h - the progress of a long command on standard error: the current stage and the
// fraction of it done, with the time spent in each stage kept for the summary.
#pragma once

#include "sdk/core/Progress.h"

#include <chrono>
#include <iosfwd>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Tervanix::Host
{
	/// A step text starts a stage ("Done" ends the last one) with a line of its own; an update
	/// without a text is the fraction of the current stage, which algorithms report from any
	/// thread. On a terminal the percentage is one line under the stage's, rewritten in place as
	/// it grows; otherwise (a log, a pipe) a plain line is added at every tenth, so that a long
	/// stage is never silent.
	class StageTimer : public Progress
	{
	public:
		using Clock = std::chrono::steady_clock;

		StageTimer(std::ostream& out, bool inPlace);
		~StageTimer() override;

		void setProgress(double fraction, const std::string& step) override;

		/// Starts a stage of the caller's own (measuring, saving).
		void begin(const std::string& step);
		/// Ends the current stage, if any.
		void finish();

		/// Every finished stage with its seconds, in order.
		std::vector<std::pair<std::string, double>> stages() const;

	private:
		void beginLocked(const std::string& step);
		void finishLocked();

		std::ostream& m_out;
		const bool m_inPlace;
		mutable std::mutex m_mutex;
		std::string m_current;
		Clock::time_point m_start;
		/// What was shown of the current stage: a percentage (in place) or a tenth (plain lines).
		int m_shown = 0;
		bool m_lineOpen = false;
		std::vector<std::pair<std::string, double>> m_stages;
	};
}
