// DrawingProcess.h - commands that draw with OpenGL run in a process of their own, the program
// running itself: the software renderer ends its process where its memory runs out (a SIGSEGV, an
// abort), and this one then says why instead of vanishing.
#pragma once

#include <optional>
#include <string>

namespace Tervanix::Host::DrawingProcess
{
	/// The private argument that marks a process as the drawing one.
	inline constexpr const char* marker = "--drawing-process";

	/// Runs this program again with its arguments and the marker, with the same streams and
	/// limits, and waits for it. Its exit code; where it ended by a fault (or SIGKILL) the memory
	/// message naming the limits in force, or the fault without any, and 1; where by a signal
	/// sent to end it, this process ends by that signal too. Nothing when no process could be
	/// started: the command then runs here.
	std::optional<int> run(const std::string& command, int argc, char** argv);
}
