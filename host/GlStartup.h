// GlStartup.h - the host program's OpenGL context: made headless at start-up unless --no-gl, so
// that GPU paths run from the command line too.
#pragma once

#include <string>

namespace Tervanix::Host
{
	/// Makes the process's headless context current on the main thread, its renderer told to start
	/// no more threads than may start. False, with the reason kept for glStatus(), when none can be
	/// made; the program then runs on the CPU.
	bool startGl();
	/// Remembers that no context is to be made, and why (--no-gl by default).
	void disableGl(const std::string& reason = "disabled by --no-gl");
	/// Makes the context current on the calling thread, unless disableGl() was called; false
	/// without one, when the GPU paths take the CPU.
	bool makeGlCurrent();
	/// One line on the GL state: version and renderer, or why there is no context.
	std::string glStatus();
	/// Under an address-space limit, why the software renderer cannot start in the room left with
	/// `otherBytes` more to come (the pictures it draws): the memory message, with the limit and
	/// what to change. Empty without a limit or when it fits; it is then told to start no more
	/// threads than fit and than the system lets start. Asked before a context is made: the
	/// renderer crashes when its memory runs out, and waits forever for a thread it could not start.
	/// `contexts` counts the contexts that draw at once, each with threads of its own.
	std::string glMemoryRefusal(double otherBytes = 0.0, int contexts = 1);
}
