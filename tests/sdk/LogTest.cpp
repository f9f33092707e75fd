// LogTest.cpp - the logger's gate (global level, filters, captured categories) and its sinks.
#include "sdk/core/Log.h"

#include <gtest/gtest.h>

using namespace Tervanix;

namespace
{
	/// Restores the global level a test changes.
	struct GlobalLevel
	{
		int saved = Log::g_globalLevel;
		explicit GlobalLevel(int level) { Log::g_globalLevel = level; }
		~GlobalLevel() { Log::g_globalLevel = saved; }
	};
}

TEST(Log, GlobalLevelRefusedLevelsAndCategories)
{
	GlobalLevel level(Log::Info);
	Log::Capture capture;
	capture.refuseLevel(Log::Warning);
	capture.refuseCategory("Noisy");

	struct Case
	{
		const char* name;
		int level;
		const char* category;
		bool accepted;
	};
	const Case cases[] = {
		{"below the global level", Log::Debug, "", false},
		{"at the global level", Log::Info, "", true},
		{"refused level", Log::Warning, "", false},
		{"refused category", Log::Error, "Noisy", false},
		{"category is matched whole", Log::Error, "Noisy.Sub", true},
		{"error with empty category", Log::Error, "", true},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		EXPECT_EQ(Log::isAccepted(c.level, c.category), c.accepted);
	}
}

TEST(Log, CaptureRecordsWhatIsLoggedAndStopsWhenDestroyed)
{
	{
		Log::Capture capture;
		Log::log(Log::Error, "Cat", "first message", "", -1);
		Log::log(Log::Info, "", "second", "file.cpp", 12);
		ASSERT_EQ(capture.messages().size(), 2u);
		EXPECT_EQ(capture.messages()[0].category, "Cat");
		EXPECT_EQ(capture.messages()[1].file, "file.cpp");
		EXPECT_EQ(capture.messages()[1].line, 12);
		EXPECT_TRUE(capture.contains(Log::Error, "first message"));
		EXPECT_FALSE(capture.contains(Log::Info, "first message"));
		EXPECT_EQ(capture.count("message"), 1);
		capture.clear();
		EXPECT_TRUE(capture.messages().empty());

		// Two captures see the same messages; each filter can refuse on its own.
		Log::Capture inner;
		inner.refuseCategory("Cat");
		EXPECT_FALSE(Log::isAccepted(Log::Error, "Cat"));
		Log::log(Log::Error, "", "both", "", -1);
		EXPECT_EQ(capture.count("both"), 1);
		EXPECT_EQ(inner.count("both"), 1);
	}
	// No capture left: its filter no longer refuses anything.
	EXPECT_TRUE(Log::isAccepted(Log::Error, "Cat"));
}

// One style for every log line the program prints, with and without a sink.
TEST(Log, OneLineStyle)
{
	EXPECT_EQ(Log::format({Log::Warning, "Graph.X", "text\n\n", "", -1}), "warning: [Graph.X] text");
	EXPECT_EQ(Log::format({Log::Info, "", "Imported", "", -1}), "info: Imported");
	EXPECT_EQ(Log::format({Log::Error, "", "", "", -1}), "error: ");
	testing::internal::CaptureStderr();
	Log::log(Log::Error, "Graph.Y", "went wrong", "", -1);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: [Graph.Y] went wrong\n");
}
