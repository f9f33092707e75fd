// DisplayRequired.h - for tests that need an X server: they run on the private Xvfb that
// scripts/xvfb-run.sh starts (CTest label "gui"). Without a display such a test is skipped, but
// under CI=true it fails: a missing display must never pass unnoticed.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#define TVX_REQUIRE_DISPLAY()                                                                                    \
	do                                                                                                           \
	{                                                                                                            \
		const char* display = std::getenv("DISPLAY");                                                            \
		const char* platform = std::getenv("QT_QPA_PLATFORM");                                                   \
		if (!display || !*display || !platform || std::strcmp(platform, "xcb") != 0)                             \
		{                                                                                                        \
			const char* ci = std::getenv("CI");                                                                  \
			if (ci && std::strcmp(ci, "true") == 0)                                                              \
				FAIL() << "no X display (DISPLAY and QT_QPA_PLATFORM=xcb); run under scripts/xvfb-run.sh";       \
			GTEST_SKIP() << "no X display; run under scripts/xvfb-run.sh (ctest -L gui does)";                   \
		}                                                                                                        \
	} while (false)
