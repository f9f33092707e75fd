// GlTestContext.cpp - the headless context of GL tests.
#include "support/GlTestContext.h"

#include "sdk/gl/wrap/Context.h"

#include <cstdlib>
#include <cstring>

namespace Tervanix::Testing
{
	bool isCi()
	{
		const char* ci = std::getenv("CI");
		// Only "true", "1" and "TRUE" count; an unset variable or any other value means not CI.
		return ci && (std::strcmp(ci, "true") == 0 || std::strcmp(ci, "1") == 0 || std::strcmp(ci, "TRUE") == 0);
	}

	bool acquireGlContext(std::string* reason)
	{
		return GL::Context::makeSharedCurrent(reason);
	}

	void GlTest::SetUp()
	{
		// A failure or skip raised here stops the test before its body runs.
		TVX_REQUIRE_GL();
	}
}
