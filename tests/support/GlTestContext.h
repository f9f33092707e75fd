// GlTestContext.h - gives a GL test the process's headless OpenGL context. Without a context a
// test is skipped, except under CI (environment CI=true), where it fails: CI must run GL tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace Tervanix::Testing
{
	/// True when the environment says CI=true (or 1).
	bool isCi();

	/// Makes the process's shared headless context current on the calling thread; false, with the
	/// reason, when no context can be made.
	bool acquireGlContext(std::string* reason = nullptr);

	/// A fixture whose tests run with the context current (see TVX_REQUIRE_GL).
	class GlTest : public ::testing::Test
	{
	protected:
		void SetUp() override;
	};
}

/// In a test body: makes the context current, or ends the test (a failure under CI, else a skip).
#define TVX_REQUIRE_GL()                                                                  \
	do                                                                                    \
	{                                                                                     \
		std::string tvxGlReason_;                                                         \
		if (!::Tervanix::Testing::acquireGlContext(&tvxGlReason_))                        \
		{                                                                                 \
			if (::Tervanix::Testing::isCi())                                              \
				FAIL() << "CI needs an OpenGL context and none can be made: " << tvxGlReason_; \
			else                                                                          \
				GTEST_SKIP() << "no OpenGL context: " << tvxGlReason_;                     \
		}                                                                                 \
	} while (0)
