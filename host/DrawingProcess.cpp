// DrawingProcess.cpp - fork, exec of /proc/self/exe, and the child's end read back.
#include "host/DrawingProcess.h"

#include "host/CommandError.h"
#include "host/HeldSignals.h"

#include "sdk/core/SystemMemory.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Tervanix::Host::DrawingProcess
{
	namespace
	{
		std::atomic<pid_t> s_child{0};
		static_assert(std::atomic<pid_t>::is_always_lock_free, "read in a signal handler");

		/// A signal sent to end the program ends the drawing first, which takes its temporaries
		/// away; this process then ends as the drawing did.
		void forward(int number)
		{
			if (const pid_t child = s_child.load(); child > 0)
				::kill(child, number);
		}

		/// The signals that end the program and are handled by `from` are handled by `to`: while
		/// the drawing runs they are forwarded to it, and once it is reaped they end this process
		/// again (its pid may then be another process's).
		void switchEndingSignals(void (*from)(int), void (*to)(int))
		{
			for (const int number : HeldSignals::endingSignals())
			{
				struct sigaction current {};
				if (HeldSignals::isFault(number) || ::sigaction(number, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != from)
					continue;
				struct sigaction action {};
				action.sa_handler = to;
				sigfillset(&action.sa_mask);
				::sigaction(number, &action, nullptr);
			}
		}

		std::string signalName(int number)
		{
			const char* abbreviation = ::sigabbrev_np(number);
			return abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(number);
		}
	}

	std::optional<int> run(const std::string& command, int argc, char** argv)
	{
		std::vector<char*> arguments = {argv[0], const_cast<char*>(marker)};
		arguments.insert(arguments.end(), argv + 1, argv + argc);
		arguments.push_back(nullptr);
		// Tells the waiting side whether the program started again: closed by a successful exec.
		int started[2];
		if (::pipe2(started, O_CLOEXEC) != 0)
			return std::nullopt;
		const pid_t parent = ::getpid();
		const pid_t child = ::fork();
		if (child < 0)
		{
			::close(started[0]);
			::close(started[1]);
			return std::nullopt;
		}
		if (child == 0)
		{
			// The drawing ends with this program (its handler then takes its temporaries away).
			::prctl(PR_SET_PDEATHSIG, SIGTERM);
			if (::getppid() == parent)
				::execv("/proc/self/exe", arguments.data());
			const int error = errno;
			[[maybe_unused]] const ssize_t written = ::write(started[1], &error, sizeof error);
			::_exit(ExitFailure);
		}
		::close(started[1]);
		int error = 0;
		ssize_t got = 0;
		do
			got = ::read(started[0], &error, sizeof error);
		while (got < 0 && errno == EINTR);
		::close(started[0]);
		int status = 0;
		if (got > 0)
		{
			// The program did not start again and the command runs here: its own handlers stay.
			while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
			{
			}
			return std::nullopt;
		}
		// Only once the drawing runs: until then a signal ends this process as ever, and the child
		// with it (its parent-death signal).
		s_child = child;
		switchEndingSignals(HeldSignals::onSignal, forward);
		while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
		{
		}
		switchEndingSignals(forward, HeldSignals::onSignal);
		s_child = 0;
		if (WIFEXITED(status))
			return WEXITSTATUS(status);
		const int number = WIFSIGNALED(status) ? WTERMSIG(status) : SIGKILL;
		if (!HeldSignals::isFault(number) && number != SIGKILL)
		{
			::signal(number, SIG_DFL);
			::raise(number);
			return 128 + number;
		}
		// The system ends a process with SIGKILL when the machine's memory runs out.
		const std::string ended = "its process ended with " + signalName(number);
		if (!SystemMemory::describeLimits().empty() || number == SIGKILL)
			std::cerr << "tervanix " << command << ": " << SystemMemory::ranOut("in the OpenGL renderer (" + ended + ")") << "; nothing more was drawn or written\n";
		else
			std::cerr << "tervanix " << command << ": the OpenGL renderer failed (" << ended << "); nothing more was drawn or written\n";
		return ExitFailure;
	}
}
