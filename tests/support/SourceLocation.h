// SourceLocation.h - the caller's file and line for test helpers that report failures there.
// std::source_location where the standard library offers it; libstdc++ 12 offers it only with a
// builtin that clang 14 lacks, and there the compiler's __builtin_FILE and __builtin_LINE, which
// also take the caller's place as default arguments, give the same.
#pragma once

#include <version>

#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

namespace Tervanix
{
#if defined(__cpp_lib_source_location)
	using SourceLocation = std::source_location;
#else
	class SourceLocation
	{
	public:
		static constexpr SourceLocation current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) noexcept
		{
			SourceLocation where;
			where.m_file = file;
			where.m_line = line;
			return where;
		}
		constexpr const char* file_name() const noexcept { return m_file; }
		constexpr unsigned line() const noexcept { return m_line; }

	private:
		const char* m_file = "";
		unsigned m_line = 0;
	};
#endif
}
