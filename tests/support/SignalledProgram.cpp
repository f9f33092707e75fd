// SignalledProgram.cpp - fork, exec, poll, stop, signal, continue, reap.
#include "support/SignalledProgram.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Tervanix
{
	SignalledOutcome signalAtMoment(const std::string& program, const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
		const std::function<bool()>& atTheMoment, int signal)
	{
		std::vector<char*> argv;
		argv.push_back(const_cast<char*>(program.c_str()));
		for (const std::string& a : arguments)
			argv.push_back(const_cast<char*>(a.c_str()));
		argv.push_back(nullptr);
		const pid_t child = ::fork();
		if (child < 0)
			return {"cannot fork"};
		// The child discards stdout and stderr, turns core files off, applies the environment
		// edits in order and then runs the program; if execv returns, exit code 127 reports that.
		if (child == 0)
		{
			const int quiet = ::open("/dev/null", O_WRONLY);
			::dup2(quiet, 1);
			::dup2(quiet, 2);
			const rlimit noCore{0, 0};
			::setrlimit(RLIMIT_CORE, &noCore);
			for (const std::string& change : environment)
				if (const std::size_t eq = change.find('='); eq == std::string::npos)
					::unsetenv(change.c_str());
				else
					::setenv(change.substr(0, eq).c_str(), change.substr(eq + 1).c_str(), 1);
			::execv(program.c_str(), argv.data());
			::_exit(127);
		}
		// A failed wait below leaves no stopped program behind.
		struct Reaper
		{
			// Any return before reaped is set kills the child with SIGKILL and waits for it, so no
			// stopped or running program is left behind.
			pid_t pid;
			bool reaped = false;
			~Reaper()
			{
				if (!reaped)
				{
					::kill(pid, SIGKILL);
					::waitpid(pid, nullptr, 0);
				}
			}
		} reaper{child};
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
		SignalledOutcome outcome;
		pid_t ended = 0;
		bool came = false;
		// The moment is checked first, then the one-minute deadline, then a non-blocking wait that
		// leaves ended at 0 while the child still runs; the loop polls every millisecond.
		while (!(came = atTheMoment()) && std::chrono::steady_clock::now() < deadline && (ended = ::waitpid(child, &outcome.status, WNOHANG)) == 0)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		reaper.reaped = ended == child;
		if (ended != 0)
			return {"the program ended before the moment came: status " + std::to_string(outcome.status)};
		if (!came)
			return {"the moment did not come within a minute"};
		::kill(child, SIGSTOP);
		// WUNTRACED returns once the child is stopped; if it ended first instead, that wait has
		// already reaped it.
		if (::waitpid(child, &outcome.status, WUNTRACED) != child || !WIFSTOPPED(outcome.status))
		{
			reaper.reaped = true;
			return {"the program ended before it was stopped: status " + std::to_string(outcome.status)};
		}
		// The child may have moved past the moment between the check and SIGSTOP; returning here
		// lets Reaper kill it.
		if (!atTheMoment())
			return {"the moment had passed when the program stopped"};
		::kill(child, signal);
		::kill(child, SIGCONT);
		// The signal sent while stopped is delivered once SIGCONT resumes the child, and this
		// blocking wait collects its final status.
		if (::waitpid(child, &outcome.status, 0) != child)
			return {"the program could not be waited for"};
		reaper.reaped = true;
		return outcome;
	}
}
