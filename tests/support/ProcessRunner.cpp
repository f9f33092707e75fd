// ProcessRunner.cpp - popen with the whole output and the exit code.
#include "tests/support/ProcessRunner.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace Tervanix
{
	ProcessResult runProcess(const std::string& command)
	{
		ProcessResult result;
		FILE* pipe = ::popen(command.c_str(), "r");
		if (!pipe)
			return result;
		std::array<char, 4096> buffer;
		std::size_t n = 0;
		// fread returns 0 only at end of output or on a read error, so the loop collects the
		// command's whole standard output in pieces of up to 4096 bytes.
		while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
			result.output.append(buffer.data(), n);
		const int status = ::pclose(pipe);
		// pclose gives a wait status, and only a normal exit yields a code; a failed pclose or
		// death by a signal leaves -1.
		result.exitCode = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
		return result;
	}

	std::filesystem::path buildDirectory()
	{
		if (const char* dir = std::getenv("TVX_BINARY_DIR"))
			return dir;
		std::error_code error;
		const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
		// For a test program at build/tests/test_x this gives build; if the link cannot be read,
		// the result is an empty path.
		return error ? std::filesystem::path() : self.parent_path().parent_path();
	}
}
