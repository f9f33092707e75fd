// HugePageAllocator.h - memory for large tables that are read at random: huge pages where the
// system has them, so that a graph of millions of nodes does not miss the TLB on every step.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace Tervanix::detail
{
	inline constexpr std::size_t HugePageSize = std::size_t(2) << 20;

	/// Marks the whole huge pages inside a block of the global heap for huge pages (a hint the
	/// kernel may ignore). The block itself stays the heap's, so that once given back it is handed
	/// out again without new page faults, as when a graph is copied or rebuilt over and over.
	void adviseHugePages(void* block, std::size_t bytes) noexcept;

	/// Blocks of a huge page or more are advised as above: small graphs (a partition makes many)
	/// stay as they were.
	template <typename T>
	class HugePageAllocator
	{
	public:
		using value_type = T;

		HugePageAllocator() = default;
		template <typename U>
		HugePageAllocator(const HugePageAllocator<U>&) noexcept
		{
		}

		T* allocate(std::size_t n)
		{
			T* block = std::allocator<T>().allocate(n);
			if (n >= HugePageSize / sizeof(T))
				adviseHugePages(block, n * sizeof(T));
			return block;
		}

		void deallocate(T* block, std::size_t n) noexcept { std::allocator<T>().deallocate(block, n); }

		template <typename U>
		bool operator==(const HugePageAllocator<U>&) const noexcept
		{
			return true;
		}
	};

	/// A table read at random by index: huge pages once large.
	template <typename T>
	using HugePageVector = std::vector<T, HugePageAllocator<T>>;
}
