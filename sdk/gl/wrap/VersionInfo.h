// VersionInfo.h - what the current OpenGL context offers: version, vendor, renderer, profile.
#pragma once

#include <compare>
#include <string>

namespace Tervanix
{
	namespace Utils
	{
		/// A major.minor version; compares as the pair (major, minor).
		struct Version
		{
			int major = 0;
			int minor = 0;

			auto operator<=>(const Version&) const = default;
			std::string toString() const;
		};
	}

	namespace GL
	{
		struct VersionInfo
		{
			/// 0.0 when no context is current.
			Utils::Version version;
			/// The driver's texts (GL_VERSION, GL_VENDOR, GL_RENDERER, GL_SHADING_LANGUAGE_VERSION).
			std::string versionString;
			std::string vendor;
			std::string renderer;
			std::string shadingLanguage;
			bool compatibilityProfile = false;

			bool isValid() const { return version.major > 0; }
			/// True when the context offers at least major.minor.
			bool atLeast(int major, int minor) const { return version >= Utils::Version{major, minor}; }
		};

		/// The version information of the context current on this thread; an invalid (0.0) record
		/// when there is none.
		VersionInfo versionInfo();

		/// Utils::Version comparisons need nothing else; this spares callers the field access.
		inline bool operator>=(const VersionInfo& info, const Utils::Version& version) { return info.version >= version; }
	}
}
