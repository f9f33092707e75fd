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
		// 0: not holding; -1: holding, nothing caught; n > 0: holding, signal n caught. One word, so
		// that a signal caught on another thread while the hold ends is either acted on by the
		// handler or left for the end of the hold, never lost between the two.
		std::atomic<int> s_state{0};
		static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

		void end(int number)
		{
			TemporaryPath::removeAll();
			::signal(number, SIG_DFL);
			::raise(number);
		}
	}

	HeldSignals::HeldSignals()
	{
		s_state = -1;
	}

	HeldSignals::~HeldSignals()
	{
		if (const int number = s_state.exchange(0); number > 0)
			end(number);
	}

	bool HeldSignals::isFault(int number)
	{
		return number == SIGSEGV || number == SIGBUS || number == SIGILL || number == SIGFPE || number == SIGTRAP || number == SIGSYS || number == SIGABRT;
	}

	std::vector<int> HeldSignals::endingSignals()
	{
		std::vector<int> numbers = {SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM,
			SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS};
		for (int number = SIGRTMIN; number <= SIGRTMAX; ++number)
			numbers.push_back(number);
		return numbers;
	}

	void HeldSignals::onSignal(int number)
	{
		if (!isFault(number))
		{
			int holding = -1;
			// Caught while holding: kept for the end of the hold. Held already: the first one stands.
			if (s_state.compare_exchange_strong(holding, number) || holding > 0)
				return;
		}
		end(number);
	}
}
