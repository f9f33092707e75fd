// SourceLocationShim.h - forced into the fuzz build only: clang 14 with libstdc++ 12 lacks
// std::source_location (the library needs a builtin that clang 14 does not have), which the shared
// test helpers use for their failure locations. Locations then read as empty; nothing else changes.
#pragma once

#include <version>

#if defined(__clang__) && !__has_builtin(__builtin_source_location)
namespace std
{
	struct source_location
	{
		static constexpr source_location current() noexcept { return {}; }
		constexpr unsigned line() const noexcept { return 0; }
		constexpr unsigned column() const noexcept { return 0; }
		constexpr const char* file_name() const noexcept { return ""; }
		constexpr const char* function_name() const noexcept { return ""; }
	};
}
#endif
