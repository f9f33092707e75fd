// PluginLog.h - logging as the plug-in does it: the text is built only when the message is accepted.
#pragma once

#include "sdk/core/Log.h"

#include <fmt/format.h>

#include <string>
#include <utility>

namespace Tervanix
{
	/// Logs the text that buildText() returns, calling it only when the logger takes the message.
	template <typename BuildText>
	void logLazy(int level, const std::string& category, BuildText&& buildText)
	{
		if (Log::g_globalLevel > level)
			return;
		if (!Log::isAccepted(level, category))
			return;
		Log::log(level, category, std::string(buildText()), "", -1);
	}

	/// fmt-style form: the arguments are formatted only when the message is accepted.
	template <typename... Args>
	void logFormat(int level, const std::string& category, fmt::format_string<Args...> format, Args&&... args)
	{
		if (Log::g_globalLevel > level)
			return;
		if (!Log::isAccepted(level, category))
			return;
		Log::log(level, category, fmt::format(format, std::forward<Args>(args)...), "", -1);
	}
}
