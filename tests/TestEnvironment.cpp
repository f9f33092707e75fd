// TestEnvironment.cpp - compiled into every test executable: gives tests the source and build
// folders and a headless Qt platform, also when a test binary is run by hand.
#include <cstdlib>

namespace
{
	const bool g_environmentSet = [] {
		setenv("QT_QPA_PLATFORM", "offscreen", 0);
		setenv("TVX_SOURCE_DIR", TVX_SOURCE_DIR, 0);
		setenv("TVX_BINARY_DIR", TVX_BINARY_DIR, 0);
		return true;
	}();
}
