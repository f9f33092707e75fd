// HostProgram.h - running the tervanix program of the build tree as a user does, for the host tests.
#pragma once

#include "tests/support/ProcessRunner.h"

#include <string>

namespace Tervanix::Testing
{
	struct ProgramOutcome
	{
		int code = -1;
		std::string out;  ///< standard output and standard error together
	};

	inline std::string hostBinaryDir()
	{
		return buildDirectory().string();
	}

	/// Runs "tervanix ARGUMENTS" through the shell and collects its output and exit code.
	inline ProgramOutcome runTervanix(const std::string& arguments)
	{
		const ProcessResult r = runProcess(hostBinaryDir() + "/host/tervanix " + arguments + " 2>&1");
		return {r.exitCode, r.output};
	}
}
