// HugePageAllocator.cpp
#include "graph/HugePageAllocator.h"

#include <cstdint>

#include <sys/mman.h>

namespace Tervanix::detail
{
	void adviseHugePages(void* block, std::size_t bytes) noexcept
	{
#ifdef MADV_HUGEPAGE
		// The kernel backs only whole aligned huge pages with one: the aligned inside of the block.
		const auto start = reinterpret_cast<std::uintptr_t>(block);
		const std::uintptr_t from = (start + HugePageSize - 1) & ~(HugePageSize - 1);
		const std::uintptr_t to = (start + bytes) & ~(HugePageSize - 1);
		if (from < to)
			::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
		static_cast<void>(block);
		static_cast<void>(bytes);
#endif
	}
}
