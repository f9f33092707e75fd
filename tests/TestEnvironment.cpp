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

#if defined(__SANITIZE_ADDRESS__)
// Qt's offscreen platform keeps a few allocations until process exit on purpose; they are not ours.
extern "C" const char* __lsan_default_suppressions()
{
	return "leak:libQt5Gui.so\nleak:libQt5Core.so\nleak:libQt5Widgets.so\nleak:libfontconfig.so\n";
}
#endif
