// HugePageBlocks.cpp
#include "graph/HugePageBlocks.h"

#include <sys/mman.h>

#include <cstdint>


namespace Tervanix::detail
{
	namespace
	{
		std::size_t roundUp(std::size_t bytes)
		{
			return (bytes + HugePageBlocks::PageSize - 1) / HugePageBlocks::PageSize * HugePageBlocks::PageSize;
		}
	}

	void* HugePageBlocks::allocate(std::size_t bytes)
	{
		const std::size_t size = roundUp(bytes == 0 ? 1 : bytes);
		if (size < bytes)
			throw std::bad_alloc();
		// Map one page more and cut the ends away, so that the block starts on a huge page.
		const std::size_t mapped = size + PageSize;
		if (mapped < size)
			throw std::bad_alloc();
		void* raw = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
		if (raw == MAP_FAILED)
			throw std::bad_alloc();
		const auto start = reinterpret_cast<std::uintptr_t>(raw);
		const std::uintptr_t aligned = (start + PageSize - 1) / PageSize * PageSize;
		if (aligned > start)
			::munmap(raw, aligned - start);
		if (const std::size_t tail = start + mapped - (aligned + size); tail > 0)
			::munmap(reinterpret_cast<void*>(aligned + size), tail);
		// Only advice: where the kernel has no huge pages the block is still good.
		::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
		// The caller fills the block right away: asking for all its pages at once is several
		// times cheaper than a fault per page, most of all in a virtual machine. Kernels before
		// 5.14 refuse the advice and fault the pages in one by one as before.
		::madvise(reinterpret_cast<void*>(aligned), size, MADV_POPULATE_WRITE);
		return reinterpret_cast<void*>(aligned);
	}

	void HugePageBlocks::deallocate(void* block, std::size_t bytes) noexcept
	{
		if (block)
			::munmap(block, roundUp(bytes == 0 ? 1 : bytes));
	}
}
