// PluginAutoRegistrationGuardTest.cpp - the list of loaded plug-in ids follows the guards' lives.
#include "sdk/lib/PluginAutoRegistrationGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace Tervanix;

namespace
{
	// The guard is given this function, and the id it returns is what gets recorded.
	const char* firstId()
	{
		return "Test.First";
	}
	// Returns a null id, which the guard must ignore just like a null function.
	const char* nullId()
	{
		return nullptr;
	}

	// Counts entries instead of testing membership, because two live guards with the same id each
	// add one.
	long countOf(const std::string& id)
	{
		const auto ids = PluginAutoRegistrationGuard::loadedPluginIds();
		return std::count(ids.begin(), ids.end(), id);
	}
}

TEST(PluginAutoRegistrationGuard, RecordsWhileAliveAndRemovesOneEntryEach)
{
	// Other guards may already be alive in the test binary, so the list is compared to this
	// snapshot instead of to an empty list.
	const auto before = PluginAutoRegistrationGuard::loadedPluginIds();
	{
		PluginAutoRegistrationGuard a(&firstId);
		EXPECT_EQ(countOf("Test.First"), 1);
		{
			PluginAutoRegistrationGuard b(&firstId);
			EXPECT_EQ(countOf("Test.First"), 2);
		}
		EXPECT_EQ(countOf("Test.First"), 1);
	}
	EXPECT_EQ(countOf("Test.First"), 0);
	EXPECT_EQ(PluginAutoRegistrationGuard::loadedPluginIds(), before);
}

TEST(PluginAutoRegistrationGuard, NullFunctionOrIdRecordsNothing)
{
	const auto before = PluginAutoRegistrationGuard::loadedPluginIds();
	{
		PluginAutoRegistrationGuard a(nullptr);
		PluginAutoRegistrationGuard b(&nullId);
		EXPECT_EQ(PluginAutoRegistrationGuard::loadedPluginIds(), before);
	}
	EXPECT_EQ(PluginAutoRegistrationGuard::loadedPluginIds(), before);
}
