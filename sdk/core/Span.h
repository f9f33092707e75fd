// Span.h - a non-owning view of a contiguous array.
#pragma once

#include <span>

namespace Tervanix::Utils
{
	template <typename T>
	using Span = std::span<T>;
}
