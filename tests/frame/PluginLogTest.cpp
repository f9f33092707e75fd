// PluginLogTest.cpp - a refused message is never built; an accepted one goes out without a source place.
#include "frame/PluginLog.h"

#include <gtest/gtest.h>

using namespace Tervanix;

TEST(PluginLog, RefusedMessagesAreNeverBuilt)
{
	// The loop overwrites the global level, so its value is kept here and put back at the end.
	const int savedLevel = Log::g_globalLevel;
	Log::Capture capture;
	capture.refuseLevel(Log::Debug);
	capture.refuseCategory("Graph.Quiet");
	int builds = 0;
	const auto build = [&] {
		++builds;
		return std::string("built");
	};

	struct Case
	{
		const char* name;
		int globalLevel;
		int level;
		const char* category;
		bool accepted;
	};
	// A message goes out only if its level is not below the global level and the capture refuses
	// neither its level nor its category. For example, Error against a global Error is accepted,
	// while Warning against Error is dropped.
	const Case cases[] = {
		{"global level above the message", Log::Error, Log::Warning, "", false},
		{"level refused by the logger", Log::Trace, Log::Debug, "", false},
		{"category refused by the logger", Log::Trace, Log::Error, "Graph.Quiet", false},
		{"accepted", Log::Info, Log::Warning, "Core.Parameter", true},
		{"accepted at the global level itself", Log::Error, Log::Error, "", true},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		Log::g_globalLevel = c.globalLevel;
		builds = 0;
		capture.clear();
		// logLazy calls build only for an accepted message. logFormat fills "{} {}" into
		// "formatted 42".
		logLazy(c.level, c.category, build);
		logFormat(c.level, c.category, "{} {}", "formatted", 42);
		EXPECT_EQ(builds, c.accepted ? 1 : 0);
		const auto messages = capture.messages();
		ASSERT_EQ(messages.size(), c.accepted ? 2u : 0u);
		if (c.accepted)
		{
			EXPECT_EQ(messages[0].text, "built");
			EXPECT_EQ(messages[0].category, c.category);
			// Neither call records a source file or line.
			EXPECT_EQ(messages[0].file, "");
			EXPECT_EQ(messages[0].line, -1);
			EXPECT_EQ(messages[1].text, "formatted 42");
			EXPECT_EQ(messages[1].level, c.level);
		}
	}
	Log::g_globalLevel = savedLevel;
}
