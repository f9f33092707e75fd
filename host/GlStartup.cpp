// GlStartup.cpp - the host program's headless context.
#include "host/GlStartup.h"

#include "sdk/gl/wrap/Context.h"
#include "sdk/gl/wrap/VersionInfo.h"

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
}
