// LoadedPlugin.cpp - opening plug-in libraries through their exported entry points.
#include "host/LoadedPlugin.h"

#include "sdk/core/StringUtils.h"
#include "sdk/core/SystemMemory.h"
#include "sdk/lib/PluginBase.h"

#include <dlfcn.h>

#include <cstring>
#include <exception>
#include <stdexcept>

#ifndef TVX_DEFAULT_PLUGIN_DIR
// Without a build-time directory the default path is relative to the working directory, not to
// where the program lies.
#define TVX_DEFAULT_PLUGIN_DIR "."
#endif

namespace Tervanix::Host
{
	namespace
	{
		[[noreturn]] void fail(const std::string& path, const std::string& what)
		{
			throw std::runtime_error("cannot load plug-in '" + path + "': " + what);
		}

		std::string dlText()
		{
			const char* text = dlerror();
			return text ? text : "unknown error";
		}

		/// Major and minor of "4.5.0"; nothing for a text that does not start with two numbers.
		std::optional<std::pair<int, int>> majorMinor(const std::string& version)
		{
			// "4.5.0" splits into "4", "5", "0" and gives (4, 5); "4" alone gives nothing; "4x.5"
			// fails the check that stoi used the whole part.
			const std::vector<std::string> parts = String::split(version, ".");
			if (parts.size() < 2)
				return std::nullopt;
			try
			{
				std::size_t used = 0;
				const int major = std::stoi(parts[0], &used);
				if (used != parts[0].size())
					return std::nullopt;
				const int minor = std::stoi(parts[1], &used);
				if (used != parts[1].size())
					return std::nullopt;
				return std::make_pair(major, minor);
			}
			catch (const std::exception&)
			{
				// stoi throws on a part that is no number or does not fit an int; either gives
				// nothing too.
				return std::nullopt;
			}
		}
	}

	std::string LoadedPlugin::defaultPath()
	{
		return std::string(TVX_DEFAULT_PLUGIN_DIR) + "/libTervanixGraph.so";
	}

	// Accepts the marker alone (no fields) or the marker, '|' and key=value fields split on '|'; a
	// field without '=' or with an empty key rejects the whole text, while empty values are kept:
	// marker + "|hostversion=4.5|x=" gives (hostversion, 4.5) and (x, "").
	std::optional<std::vector<std::pair<std::string, std::string>>> LoadedPlugin::parseDescriptor(const char* text)
	{
		if (!text)
			return std::nullopt;
		const std::string descriptor(text);
		const std::string marker(descriptorMarker);
		if (descriptor.compare(0, marker.size(), marker) != 0)
			return std::nullopt;
		std::string rest = descriptor.substr(marker.size());
		std::vector<std::pair<std::string, std::string>> fields;
		if (rest.empty())
			return fields;
		if (rest.front() != '|')
			return std::nullopt;
		for (const std::string& field : String::split(rest.substr(1), "|"))
		{
			const std::size_t equals = field.find('=');
			if (equals == std::string::npos || equals == 0)
				return std::nullopt;
			fields.emplace_back(field.substr(0, equals), field.substr(equals + 1));
		}
		return fields;
	}

	std::unique_ptr<LoadedPlugin> LoadedPlugin::load(const std::string& path)
	{
		// Clears any earlier loader error, so the text read after a failure is this call's.
		dlerror();
		// Never closed: the factories, handlers and file plug-ins that init() registers run its code.
		void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
		if (!handle)
		{
			// The loader's words when mmap finds no room for the library, or for its zeroed data.
			const std::string text = dlText();
			const bool noRoom = text.find("failed to map segment") != std::string::npos || text.find("cannot map zero-fill pages") != std::string::npos;
			fail(path, noRoom ? text + "; " + SystemMemory::ranOut("loading it") : text);
		}

		auto* descriptorSymbol = static_cast<const char* const*>(dlsym(handle, "tervanixPluginDescriptor"));
		if (!descriptorSymbol || !*descriptorSymbol)
			fail(path, "it exports no tervanixPluginDescriptor, so it is no Tervanix plug-in");
		const auto fields = parseDescriptor(*descriptorSymbol);
		if (!fields)
			fail(path, std::string("its descriptor does not start with the marker ") + descriptorMarker + " followed by key=value fields");
		std::string builtFor;
		// With a repeated hostversion field, the last one counts.
		for (const auto& [key, value] : *fields)
			if (key == "hostversion")
				builtFor = value;
		const auto ours = majorMinor(hostVersion);
		const auto theirs = majorMinor(builtFor);
		if (!theirs)
			fail(path, "its descriptor names no readable host version (hostversion='" + builtFor + "')");
		// Same major and a minor no greater than the host's: against a host of 4.5, a plug-in
		// built for 4.3 loads, one for 4.6 or 5.0 does not.
		if (theirs->first != ours->first || theirs->second > ours->second)
			fail(path, "it was built for host version " + builtFor + ", this host is " + hostVersion);

		using CreateFunction = PluginBase* (*)();
		using IdFunction = const char* (*)();
		auto create = reinterpret_cast<CreateFunction>(dlsym(handle, "tervanixCreatePlugin"));
		auto id = reinterpret_cast<IdFunction>(dlsym(handle, "tervanixPluginId"));
		if (!create)
			fail(path, "it exports no tervanixCreatePlugin");
		// A null id string is refused as though the function were absent.
		if (!id || !id())
			fail(path, "it exports no tervanixPluginId");

		std::unique_ptr<LoadedPlugin> loaded(new LoadedPlugin());
		loaded->m_path = path;
		loaded->m_id = id();
		loaded->m_descriptor = *descriptorSymbol;
		loaded->m_fields = *fields;
		loaded->m_plugin.reset(create());
		if (!loaded->m_plugin)
			fail(path, "tervanixCreatePlugin returned no plug-in");
		int result = 0;
		try
		{
			// init() runs after all checks; an exception from it and a non-zero result are both
			// turned into a load failure that names the path.
			result = loaded->m_plugin->init();
		}
		catch (const std::exception& e)
		{
			fail(path, std::string("init() failed: ") + e.what());
		}
		if (result != 0)
			fail(path, "init() returned " + std::to_string(result));
		return loaded;
	}

	LoadedPlugin::~LoadedPlugin() = default;
}
