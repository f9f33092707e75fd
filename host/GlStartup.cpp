// GlStartup.cpp - the host program's headless context.
#include "host/GlStartup.h"

#include "sdk/core/SystemMemory.h"
#include "sdk/core/SystemThreads.h"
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
		/// The renderer starts no more threads than this, whatever LP_NUM_THREADS asks.
		constexpr int rendererThreadCap = 32;

		/// The threads the software renderer starts for a context, LP_NUM_THREADS read as it reads
		/// it: a number in C's notation ("0x10" is 16), its default (as many as the process may
		/// run on, none on one) without one ("abc"), and a negative one taken as unsigned, so the cap.
		int rendererThreads()
		{
			cpu_set_t cpus;
			const int count = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : static_cast<int>(std::thread::hardware_concurrency());
			const int fallback = std::min(count > 1 ? count : 0, rendererThreadCap);
			const char* set = std::getenv("LP_NUM_THREADS");
			if (!set)
				return fallback;
			char* end = nullptr;
			const long asked = std::strtol(set, &end, 0);
			if (end == set)
				return fallback;
			return asked < 0 || asked > rendererThreadCap ? rendererThreadCap : static_cast<int>(asked);
		}

		/// Sets LP_NUM_THREADS to the threads each of `contexts` contexts may start: no more than it
		/// asks, `fit` allows, and half of what the system lets start, the rest left to the
		/// program's own pools. Each context starts that many twice (rasteriser and compute
		/// threads). A thread the renderer cannot start is one it waits for forever; with none it
		/// draws on the calling thread. Written as a plain number, so that the renderer reads what
		/// was counted.
		void fitRendererThreads(int fit, int contexts)
		{
			const int asked = rendererThreads();
			const int startable = SystemThreads::startable(4 * asked * contexts) / (4 * contexts);
			::setenv("LP_NUM_THREADS", std::to_string(std::min({asked, fit, startable})).c_str(), 1);
		}
	}

	bool startGl()
	{
		fitRendererThreads(rendererThreadCap, 1);
		std::string reason;
		if (!GL::Context::makeSharedCurrent(&reason))
		{
			s_reason = reason;
			return false;
		}
		s_reason.clear();
		return true;
	}

	std::string glMemoryRefusal(double otherBytes, int contexts)
	{
		int fit = rendererThreadCap;
		const SystemMemory::AddressSpace space = SystemMemory::addressSpace();
		if (space.isLimited())
		{
			const double left = space.room() - otherBytes - rendererBytes;
			if (left < 0.0)
				return SystemMemory::ranOut("for the OpenGL renderer, which needs about " + SystemMemory::megabytes(rendererBytes + otherBytes) + " beside the " + SystemMemory::megabytes(space.used) + " in use");
			// Fewer threads draw the same picture, a little slower.
			fit = static_cast<int>(std::min(left / (threadBytes * contexts), static_cast<double>(rendererThreadCap)));
		}
		fitRendererThreads(fit, contexts);
		return {};
	}
}
