// VersionInfo.cpp - reads the current context's version and identification.
#include "sdk/gl/wrap/VersionInfo.h"

#include "sdk/gl/wrap/Context.h"
#include "sdk/gl/wrap/OpenGL.h"

#include <fmt/format.h>

namespace Tervanix
{
	std::string Utils::Version::toString() const
	{
		// Major and minor joined by a dot, e.g. 4.6.
		return fmt::format("{}.{}", major, minor);
	}

	GL::VersionInfo GL::versionInfo()
	{
		VersionInfo info;
		// Without a current context no GL call is made and the record stays 0.0, so isValid is
		// false.
		if (!Context::hasCurrent())
			return info;
		auto text = [](GLenum name) {
			// glGetString can return null; that becomes an empty string instead of being passed to
			// the std::string constructor.
			const GLubyte* s = glGetString(name);
			return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
		};
		glGetIntegerv(GL_MAJOR_VERSION, &info.version.major);
		glGetIntegerv(GL_MINOR_VERSION, &info.version.minor);
		info.versionString = text(GL_VERSION);
		info.vendor = text(GL_VENDOR);
		info.renderer = text(GL_RENDERER);
		info.shadingLanguage = text(GL_SHADING_LANGUAGE_VERSION);
		// Starts at 0 so that a query that writes nothing reads as no compatibility profile.
		GLint mask = 0;
		glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
		info.compatibilityProfile = (mask & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT) != 0;
		return info;
	}
}
