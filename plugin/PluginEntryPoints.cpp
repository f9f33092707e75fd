// PluginEntryPoints.cpp - the three symbols the host looks up by name, and the guard that records
// the plug-in while its library is loaded.
#include "plugin/GraphPlugin.h"
#include "sdk/lib/PluginAutoRegistrationGuard.h"

#define TVX_PLUGIN_EXPORT __attribute__((visibility("default")))

namespace
{
	Tervanix::PluginAutoRegistrationGuard g_tervanixPluginLoaderGuard(&Tervanix::GraphPlugin::id);
}

extern "C"
{
	/// Marker, host version the plug-in was built for, build flags and an empty plug-in version.
	/// A host may compare the whole text, so it stays fixed; the program's --version names the build.
	TVX_PLUGIN_EXPORT const char* tervanixPluginDescriptor = "__TERVANIX_PLUGIN_V2_MAGIC_STRING__|hostversion=4.5.0|buildflags=GLIBCXX_DEBUG:_GLIBCXX_DEBUG|pluginversion=";

	/// A new plug-in object, owned by the caller.
	TVX_PLUGIN_EXPORT Tervanix::PluginBase* tervanixCreatePlugin()
	{
		return new Tervanix::GraphPlugin();
	}

	TVX_PLUGIN_EXPORT const char* tervanixPluginId()
	{
		return Tervanix::GraphPlugin::id();
	}
}
