// HostProgram.h - running the tervanix program of the build tree as a user does, for the host tests.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace Tervanix::Testing
{
	struct ProgramOutcome
	{
		int code = -1;
		std::string out;  ///< standard output and standard error together
	};

	/// The build tree: TVX_BINARY_DIR, or two levels above the test (build/tests/test_host).
	inline std::string hostBinaryDir()
	{
		if (const char* dir = std::getenv("TVX_BINARY_DIR"))
			return dir;
		std::error_code error;
		const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
		return error ? std::string() : self.parent_path().parent_path().string();
	}

	/// Runs "tervanix ARGUMENTS" through the shell and collects its output and exit code.
	inline ProgramOutcome runTervanix(const std::string& arguments)
	{
		ProgramOutcome result;
		const std::string command = hostBinaryDir() + "/host/tervanix " + arguments + " 2>&1";
		FILE* pipe = popen(command.c_str(), "r");
		if (!pipe)
			return result;
		std::array<char, 4096> buffer;
		std::size_t n = 0;
		while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
			result.out.append(buffer.data(), n);
		const int status = pclose(pipe);
		result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
		return result;
	}
}
