// PluginAutoRegistrationGuard.h - a library-level object that records a loaded plug-in's id for
// as long as the plug-in library stays loaded.
#pragma once

#include <string>
#include <vector>

namespace Tervanix
{
	class PluginAutoRegistrationGuard
	{
	public:
		using IdFunction = const char* (*)();

		/// Records the id that the function returns; a null function or id records nothing.
		explicit PluginAutoRegistrationGuard(IdFunction id);
		/// Removes the recorded id again (one entry, when the same id was recorded twice).
		~PluginAutoRegistrationGuard();
		PluginAutoRegistrationGuard(const PluginAutoRegistrationGuard&) = delete;
		PluginAutoRegistrationGuard& operator=(const PluginAutoRegistrationGuard&) = delete;

		/// Ids of the plug-in libraries loaded right now, in load order.
		static std::vector<std::string> loadedPluginIds();

	private:
		std::string m_id;
		bool m_recorded = false;
	};
}
