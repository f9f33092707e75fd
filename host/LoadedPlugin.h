// LoadedPlugin.h - a plug-in library opened by the host: descriptor checked, plug-in object
// created through the exported entry points and initialised.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Tervanix
{
	class PluginBase;
}

namespace Tervanix::Host
{
	class LoadedPlugin
	{
	public:
		/// The host version plug-ins are checked against.
		static constexpr const char* hostVersion = "4.5.0";
		static constexpr const char* descriptorMarker = "__TERVANIX_PLUGIN_V2_MAGIC_STRING__";

		/// Opens the library, checks its descriptor, creates the plug-in and runs init(). Throws
		/// std::runtime_error naming the path and what went wrong.
		static std::unique_ptr<LoadedPlugin> load(const std::string& path);
		/// The plug-in built beside the host program.
		static std::string defaultPath();

		/// The descriptor's fields (key, value) in order, or nothing when the text does not start
		/// with the marker or a field has no "=".
		static std::optional<std::vector<std::pair<std::string, std::string>>> parseDescriptor(const char* text);

		/// Destroys the plug-in object. The library stays loaded: what init() registered holds its code.
		~LoadedPlugin();
		LoadedPlugin(const LoadedPlugin&) = delete;
		LoadedPlugin& operator=(const LoadedPlugin&) = delete;

		const std::string& path() const { return m_path; }
		const std::string& id() const { return m_id; }
		const std::string& descriptor() const { return m_descriptor; }
		const std::vector<std::pair<std::string, std::string>>& descriptorFields() const { return m_fields; }
		PluginBase& plugin() const { return *m_plugin; }

	private:
		LoadedPlugin() = default;

		std::string m_path;
		std::string m_id;
		std::string m_descriptor;
		std::vector<std::pair<std::string, std::string>> m_fields;
		std::unique_ptr<PluginBase> m_plugin;
	};
}
