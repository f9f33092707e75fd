// TestEnvironment.cpp - compiled into every test executable: gives tests the source and build
// folders and a headless Qt platform, also when a test binary is run by hand.
#include <cstdlib>

namespace
{
	const bool g_environmentSet = [] {
		setenv("QT_QPA_PLATFORM", "offscreen", 0);
		setenv("TVX_SOURCE_DIR", TVX_SOURCE_DIR, 0);
		setenv("TVX_BINARY_DIR", TVX_BINARY_DIR, 0);
#if defined(__SANITIZE_ADDRESS__)
		// Read by the programs a test starts, not by this one: the host program loads Qt platform
		// plug-ins, D-Bus and GL drivers that keep allocations until exit, some in modules already
		// unloaded by then, which no suppression can name. Its memory errors are still reported.
		setenv("LSAN_OPTIONS", "detect_leaks=0", 0);
#endif
		return true;
	}();
}

#if defined(__SANITIZE_ADDRESS__)
// An allocation larger than the address space makes malloc return null and new throw
// std::bad_alloc, as without the sanitizer, instead of ending the test: tests check those errors.
extern "C" const char* __asan_default_options()
{
	return "allocator_may_return_null=1";
}

// Qt's offscreen platform keeps a few allocations until process exit on purpose; they are not ours.
extern "C" const char* __lsan_default_suppressions()
{
	return "leak:libQt5Gui.so\nleak:libQt5Core.so\nleak:libQt5Widgets.so\nleak:libfontconfig.so\nleak:libdbus-1.so\n";
}
#endif
