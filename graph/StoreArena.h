// StoreArena.h - the memory of one graph's node store: map nodes cut from large chunks and given
// back all at once with the store.
#pragma once

#include <array>
#include <cstddef>
#include <memory_resource>

namespace Tervanix::detail
{
	/// Small blocks are cut one after the other from chunks that double up to a limit; a freed
	/// block goes onto a list of its size and is handed out again before the chunk grows, so a long
	/// editing session holds no more than the most it ever had of each size. Larger or
	/// over-aligned blocks go to the global heap. Chunks of the largest size that a destroyed store
	/// gives back are kept, up to a limit, for the next store. Not synchronized: one store, one
	/// writer (the kept chunks are shared under a lock).
	class StoreArena final : public std::pmr::memory_resource
	{
	public:
		StoreArena() = default;
		StoreArena(const StoreArena&) = delete;
		StoreArena& operator=(const StoreArena&) = delete;
		~StoreArena() override;

		static constexpr std::size_t Grain = alignof(std::max_align_t);
		static constexpr std::size_t SizeClasses = 32;
		/// Blocks up to this size and Grain's alignment are cut from the chunks, and go with them.
		static constexpr std::size_t LargestChunkBlock = SizeClasses * Grain;

	private:
		void* do_allocate(std::size_t bytes, std::size_t alignment) override;
		void do_deallocate(void* block, std::size_t bytes, std::size_t alignment) override;
		bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

		struct FreeBlock
		{
			FreeBlock* next;
		};
		struct Chunk
		{
			Chunk* previous;
			std::size_t size;
		};

		std::array<FreeBlock*, SizeClasses> m_free{};
		Chunk* m_chunks = nullptr;
		std::byte* m_cursor = nullptr;
		std::byte* m_end = nullptr;
		/// Bytes of all chunks together.
		std::size_t m_held = 0;
		/// Small first, so that the many small graphs a partition makes stay small.
		std::size_t m_nextChunkSize = 1024;
	};
}
