// CommandError.h - the program's exit codes, and the one failure that carries one: thrown anywhere
// in a command, printed and turned into the exit code by main().
#pragma once

#include <stdexcept>
#include <string>

namespace Tervanix::Host
{
	/// Exit codes of the program.
	enum ExitCode : int
	{
		ExitSuccess = 0,
		ExitFailure = 1,  ///< the work failed (plug-in not loadable, data not made, ...)
		ExitUsage = 2,	  ///< wrong command line
	};

	/// Ends the running command with `code` after "tervanix COMMAND: " and the message. The
	/// command's usage follows when `showUsage` is set (a command line that could not be read at
	/// all); otherwise a wrong command line (ExitUsage) is followed by where the usage is shown.
	struct CommandError : std::runtime_error
	{
		CommandError(int code, const std::string& what, bool showUsage = false)
			: std::runtime_error(what)
			, code(code)
			, showUsage(showUsage)
		{
		}
		int code;
		bool showUsage;
	};
}
