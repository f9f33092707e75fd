// SystemThreads.h - how many more threads the system lets this process start, and the limits that
// say so, for starting no more than can run and naming the limit when none can.
#pragma once

#include <string>

namespace Tervanix::SystemThreads
{
	/// How many of `wanted` more threads can be started now, found by starting them (on small
	/// stacks) and letting them go again: a limit on a user's threads (ulimit -u) or a container's
	/// tasks (pids.max) counts threads of every process, so no figure of this process tells.
	int startable(int wanted);

	/// The limits set on the number of threads, as a user sets them: "the limit of 8 processes and
	/// threads for this user (ulimit -u 8)", a control group's "pids.max of 50 tasks"; empty when
	/// neither is set.
	std::string describeLimits();

	/// What a thread that could not be started tells a user, with the system's `error`: the
	/// thread limit it met and what to do; without one, the memory message (no room for its stack).
	std::string cannotStart(const std::string& error);
}
