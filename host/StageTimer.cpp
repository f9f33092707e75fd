// StageTimer.cpp - stage lines and their fractions, in place on a terminal, plain lines elsewhere.
#include "host/StageTimer.h"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace Tervanix::Host
{
	StageTimer::StageTimer(std::ostream& out, bool inPlace)
		: m_out(out)
		, m_inPlace(inPlace)
		, m_start(Clock::now())
	{
	}

	StageTimer::~StageTimer()
	{
		std::lock_guard lock(m_mutex);
		if (m_lineOpen)
			m_out << "\n" << std::flush;
	}

	void StageTimer::setProgress(double fraction, const std::string& step)
	{
		Progress::setProgress(fraction, step);
		std::lock_guard lock(m_mutex);
		if (!step.empty())
		{
			if (step == m_current)
				return;
			if (step == "Done")
				finishLocked();
			else
				beginLocked(step);
			return;
		}
		if (m_current.empty() || !(fraction > 0.0))
			return;
		const double done = std::min(fraction, 1.0);
		if (m_inPlace)
		{
			const int percent = static_cast<int>(std::floor(done * 100.0));
			if (percent <= m_shown)
				return;
			m_shown = percent;
			// The stage's own line is complete, so that messages logged meanwhile start a line of
			// their own; the percentage goes on a line below it, rewritten in place.
			m_out << (m_lineOpen ? "\r" : "") << "  ... " << m_current << " " << percent << "%" << std::flush;
			m_lineOpen = true;
			return;
		}
		const int tenth = static_cast<int>(std::floor(done * 10.0));
		if (tenth <= m_shown)
			return;
		m_shown = tenth;
		m_out << "  ... " << m_current << " " << tenth * 10 << "%\n" << std::flush;
	}

	void StageTimer::begin(const std::string& step)
	{
		std::lock_guard lock(m_mutex);
		beginLocked(step);
	}

	void StageTimer::finish()
	{
		std::lock_guard lock(m_mutex);
		finishLocked();
	}

	std::vector<std::pair<std::string, double>> StageTimer::stages() const
	{
		std::lock_guard lock(m_mutex);
		return m_stages;
	}

	void StageTimer::beginLocked(const std::string& step)
	{
		finishLocked();
		m_current = step;
		m_start = Clock::now();
		m_shown = 0;
		m_out << "  ... " << step << "\n" << std::flush;
	}

	void StageTimer::finishLocked()
	{
		if (m_lineOpen)
		{
			m_out << "\n" << std::flush;
			m_lineOpen = false;
		}
		if (!m_current.empty())
			m_stages.emplace_back(m_current, std::chrono::duration<double>(Clock::now() - m_start).count());
		m_current.clear();
	}
}
