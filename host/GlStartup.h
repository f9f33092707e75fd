// GlStartup.h - the host program's OpenGL context: made headless at start-up unless --no-gl, so
// that GPU paths run from the command line too.
#pragma once

#include <string>

namespace Tervanix::Host
{
	/// Makes the process's headless context current on the main thread. False, with the reason
	/// kept for glStatus(), when none can be made; the program then runs on the CPU.
	bool startGl();
	/// Remembers that no context is to be made, and why (--no-gl by default).
	void disableGl(const std::string& reason = "disabled by --no-gl");
	/// Makes the context current on the calling thread, unless disableGl() was called; false
	/// without one, when the GPU paths take the CPU.
	bool makeGlCurrent();
	/// One line on the GL state: version and renderer, or why there is no context.
	std::string glStatus();
}
