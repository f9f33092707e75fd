// HeldSignals.cpp - a flag the signal handler reads, on whichever thread the signal lands.
#include "host/HeldSignals.h"

#include "sdk/core/TemporaryPath.h"

#include <atomic>
#include <csignal>

#include <signal.h>

namespace Tervanix::Host
{
	namespace
	{
		std::atomic<bool> s_holding{false};
		std::atomic<int> s_held{0};
		static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free, "read in a signal handler");

		/// A fault returns to the instruction that raised it: it cannot wait.
		bool isFault(int number)
		{
			return number == SIGSEGV || number == SIGBUS || number == SIGILL || number == SIGFPE || number == SIGTRAP || number == SIGSYS || number == SIGABRT;
		}

		void end(int number)
		{
			TemporaryPath::removeAll();
			::signal(number, SIG_DFL);
			::raise(number);
		}
	}

	HeldSignals::HeldSignals()
	{
		s_holding = true;
	}

	HeldSignals::~HeldSignals()
	{
		s_holding = false;
		if (const int number = s_held.exchange(0); number != 0)
			end(number);
	}

	void HeldSignals::onSignal(int number)
	{
		if (s_holding.load() && !isFault(number))
		{
			int none = 0;
			s_held.compare_exchange_strong(none, number);
			return;
		}
		end(number);
	}
}
