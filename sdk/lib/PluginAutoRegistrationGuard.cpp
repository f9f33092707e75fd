// PluginAutoRegistrationGuard.cpp - the process-wide list of loaded plug-in ids.
#include "sdk/lib/PluginAutoRegistrationGuard.h"

#include <algorithm>
#include <mutex>

namespace Tervanix
{
	namespace
	{
		// Holds one entry per recorded guard still alive, duplicates included; every access takes
		// the mutex.
		struct LoadedPlugins
		{
			std::mutex mutex;
			std::vector<std::string> ids;
		};

		// Never destroyed: guards of plug-in libraries may be destroyed after this library's statics.
		LoadedPlugins& loadedPlugins()
		{
			// The first call creates the list; a function-local static is initialised once even if
			// plug-ins load on several threads.
			static LoadedPlugins* list = new LoadedPlugins();
			return *list;
		}
	}

	PluginAutoRegistrationGuard::PluginAutoRegistrationGuard(IdFunction id)
	{
		// A null function or a null id leaves the guard unrecorded, so its destructor removes
		// nothing.
		const char* text = id ? id() : nullptr;
		if (!text)
			return;
		m_id = text;
		m_recorded = true;
		LoadedPlugins& list = loadedPlugins();
		std::lock_guard lock(list.mutex);
		list.ids.push_back(m_id);
	}

	PluginAutoRegistrationGuard::~PluginAutoRegistrationGuard()
	{
		if (!m_recorded)
			return;
		LoadedPlugins& list = loadedPlugins();
		std::lock_guard lock(list.mutex);
		// Only the first matching entry is erased, so two guards with the same id each remove one
		// copy.
		auto it = std::find(list.ids.begin(), list.ids.end(), m_id);
		if (it != list.ids.end())
			list.ids.erase(it);
	}

	std::vector<std::string> PluginAutoRegistrationGuard::loadedPluginIds()
	{
		LoadedPlugins& list = loadedPlugins();
		std::lock_guard lock(list.mutex);
		// The copy is taken under the lock, so callers can use it while guards are added or
		// removed.
		return list.ids;
	}
}
