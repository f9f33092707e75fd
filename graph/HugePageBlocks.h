// HugePageBlocks.h - large blocks aligned to the huge page size, which the kernel is asked to back
// by transparent huge pages where it offers them.
#pragma once

#include <cstddef>
#include <new>

namespace Tervanix::detail
{
	/// A large graph touches its store at random: with 4 KiB pages nearly every step of a build or a
	/// walk misses the TLB, which costs more than the cache miss itself. Blocks from here are
	/// 2 MiB aligned and advised for huge pages; without kernel support they are plain pages.
	class HugePageBlocks
	{
	public:
		static constexpr std::size_t PageSize = std::size_t(2) << 20;

		/// Zero-filled memory for at least bytes (rounded up to whole huge pages); throws
		/// std::bad_alloc when the system has none.
		static void* allocate(std::size_t bytes);
		/// Gives back a block of allocate(bytes) with the same bytes.
		static void deallocate(void* block, std::size_t bytes) noexcept;
	};

	/// A standard allocator that takes arrays of a huge page or more from HugePageBlocks and
	/// smaller ones from the global heap (the size decides, so both ends agree).
	template <typename T>
	struct HugePageAllocator
	{
		using value_type = T;

		HugePageAllocator() = default;
		template <typename U>
		HugePageAllocator(const HugePageAllocator<U>&) noexcept
		{
		}

		T* allocate(std::size_t n)
		{
			const std::size_t bytes = n * sizeof(T);
			if (bytes >= HugePageBlocks::PageSize)
				return static_cast<T*>(HugePageBlocks::allocate(bytes));
			return static_cast<T*>(::operator new(bytes));
		}
		void deallocate(T* p, std::size_t n) noexcept
		{
			const std::size_t bytes = n * sizeof(T);
			if (bytes >= HugePageBlocks::PageSize)
				HugePageBlocks::deallocate(p, bytes);
			else
				::operator delete(p, bytes);
		}

		template <typename U>
		bool operator==(const HugePageAllocator<U>&) const noexcept
		{
			return true;
		}
	};
}
