// ProcessRunner.h - runs a shell command for a test and collects what it prints.
#pragma once

#include <filesystem>
#include <string>

namespace Tervanix
{
	struct ProcessResult
	{
		/// The exit code; -1 when the command could not run or ended by a signal.
		int exitCode = -1;
		/// Its standard output (append " 2>&1" to the command for standard error too).
		std::string output;
	};

	ProcessResult runProcess(const std::string& command);

	/// The build tree: TVX_BINARY_DIR, or two levels above the test program (build/tests/test_x).
	std::filesystem::path buildDirectory();
}
