// GlStartup.cpp - the host program's headless context.
#include "host/GlStartup.h"

#include "sdk/core/SystemMemory.h"
#include "sdk/gl/wrap/Context.h"
#include "sdk/gl/wrap/VersionInfo.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>

#include <sched.h>

namespace Tervanix::Host
{
	namespace
	{
		std::string s_reason = "not started";
	}

	bool startGl()
	{
		std::string reason;
		if (!GL::Context::makeSharedCurrent(&reason))
		{
			s_reason = reason;
			return false;
		}
		s_reason.clear();
		return true;
	}

	namespace
	{
		bool s_disabled = false;
	}

	void disableGl(const std::string& reason)
	{
		s_disabled = true;
		s_reason = reason;
	}

	bool makeGlCurrent()
	{
		return !s_disabled && GL::Context::makeSharedCurrent();
	}

	std::string glStatus()
	{
		const GL::VersionInfo info = GL::versionInfo();
		if (!info.isValid())
			return "OpenGL: none (" + s_reason + "); GPU paths run on the CPU";
		return "OpenGL: " + info.versionString + "; renderer: " + info.renderer + "; vendor: " + info.vendor + "; GLSL " + info.shadingLanguage;
	}

	namespace
	{
		// Measured with the software renderer (Mesa's llvmpipe): its display and a context map
		// about 290 MB, and each of its threads 150 MB more (a stack and a malloc arena). Where a
		// mapping fails on the way it crashes (SIGSEGV) or gives up with EGL_NOT_INITIALIZED or
		// EGL_BAD_ALLOC, so the whole is asked for before it starts.
		constexpr double rendererBytes = 300e6;
		constexpr double threadBytes = 155e6;

		/// The threads the software renderer starts: as many as the process may run on, none on one.
		int rendererThreads()
		{
			if (const char* set = std::getenv("LP_NUM_THREADS"); set && *set)
				return std::atoi(set);
			cpu_set_t cpus;
			const int count = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : static_cast<int>(std::thread::hardware_concurrency());
			return count > 1 ? count : 0;
		}
	}

	std::string glMemoryRefusal(double otherBytes, int contexts)
	{
		const SystemMemory::AddressSpace space = SystemMemory::addressSpace();
		if (!space.isLimited())
			return {};
		const double left = space.room() - otherBytes - rendererBytes;
		if (left < 0.0)
			return SystemMemory::ranOut("for the OpenGL renderer, which needs about " + SystemMemory::megabytes(rendererBytes + otherBytes) + " beside the " + SystemMemory::megabytes(space.used) + " in use");
		// Fewer threads draw the same picture, a little slower.
		if (const int fit = static_cast<int>(std::min(left / (threadBytes * contexts), 1024.0)); rendererThreads() > fit)
			::setenv("LP_NUM_THREADS", std::to_string(fit).c_str(), 1);
		return {};
	}
}
