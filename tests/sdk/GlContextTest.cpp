// GlContextTest.cpp - the headless context: version information, current-ness across threads.
#include "sdk/gl/wrap/Context.h"
#include "sdk/gl/wrap/VersionInfo.h"

#include "support/GlTestContext.h"

#include <thread>

namespace Tervanix
{
	TEST(GlContext, SharedContextIsCompatibilityProfileWithComputeShaders)
	{
		TVX_REQUIRE_GL();
		const GL::VersionInfo info = GL::versionInfo();
		ASSERT_TRUE(info.isValid());
		EXPECT_TRUE(info.atLeast(4, 3)) << info.versionString;
		EXPECT_TRUE((info >= Utils::Version{4, 3}));
		EXPECT_TRUE(info.compatibilityProfile) << info.versionString;
		EXPECT_FALSE(info.renderer.empty());
		EXPECT_FALSE(info.vendor.empty());
		EXPECT_FALSE(info.shadingLanguage.empty());
		EXPECT_TRUE(GL::Context::hasCurrent());
	}

	TEST(GlContext, OtherThreadsHaveNoContextUntilTheyMakeOneCurrent)
	{
		TVX_REQUIRE_GL();
		// Starts as true, so a false result can only come from the worker's own check.
		bool hadContext = true;
		GL::VersionInfo seen;
		bool ownWorked = false;
		std::thread worker([&] {
			hadContext = GL::Context::hasCurrent();
			// On a thread with no current context, versionInfo gives an invalid result whose
			// version is 0.0, and the main thread checks for exactly that.
			seen = GL::versionInfo();
			// A context of its own, sharing objects with the main one.
			auto own = GL::Context::createHeadless(GL::Context::shared());
			{
				// The guard makes the new context current only inside this block.
				GL::ContextGuard guard(*own);
				ownWorked = GL::versionInfo().isValid() && own->isCurrent();
			}
			// The guard restores "nothing current".
			ownWorked = ownWorked && !GL::Context::hasCurrent();
		});
		// The lambda writes the captured locals by reference, so they may only be read after the
		// join.
		worker.join();
		EXPECT_FALSE(hadContext);
		EXPECT_FALSE(seen.isValid());
		EXPECT_EQ(seen.version, (Utils::Version{0, 0}));
		EXPECT_TRUE(ownWorked);
		// Switching contexts on the worker leaves the main thread's current context unchanged.
		EXPECT_TRUE(GL::Context::shared()->isCurrent());
	}

	TEST(UtilsVersion, ComparesMajorThenMinor)
	{
		EXPECT_TRUE((Utils::Version{4, 5} >= Utils::Version{4, 3}));
		EXPECT_TRUE((Utils::Version{5, 0} >= Utils::Version{4, 6}));
		EXPECT_FALSE((Utils::Version{4, 2} >= Utils::Version{4, 3}));
		EXPECT_FALSE((Utils::Version{3, 9} >= Utils::Version{4, 0}));
		EXPECT_EQ((Utils::Version{4, 5}.toString()), "4.5");
	}
}
