// SignalledProgram.h - runs a program until a chosen moment (a file appears), stops it there and
// sends it a signal, for tests of what a signal leaves behind.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Tervanix
{
	struct SignalledOutcome
	{
		/// Empty when the signal came at the moment; otherwise why it did not (and nothing was sent).
		std::string problem;
		/// The wait status after the signal.
		int status = 0;
	};

	/// Runs `program` with `arguments` (output discarded, no core file) in an environment changed by
	/// `environment` ("NAME=value" sets, "NAME" removes). Once `atTheMoment()` holds the program is
	/// stopped, `atTheMoment()` is asked again (the program may have gone on meanwhile), and then
	/// `signal` is sent and the program continued; returns once it ended.
	SignalledOutcome signalAtMoment(const std::string& program, const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
		const std::function<bool()>& atTheMoment, int signal);
}
