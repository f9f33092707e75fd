// StoreArena.cpp
#include "graph/StoreArena.h"

#include "graph/HugePageAllocator.h"

#include <algorithm>
#include <new>

namespace Tervanix::detail
{
	namespace
	{
		// Large enough that most of a chunk lies in whole huge pages, small enough that the heap
		// keeps chunks given back for the next graph instead of returning them to the kernel.
		constexpr std::size_t MaxChunkSize = std::size_t(16) << 20;
	}

	StoreArena::~StoreArena()
	{
		while (m_chunks)
		{
			Chunk* previous = m_chunks->previous;
			::operator delete(m_chunks);
			m_chunks = previous;
		}
	}

	void* StoreArena::do_allocate(std::size_t bytes, std::size_t alignment)
	{
		const std::size_t size = (std::max<std::size_t>(bytes, 1) + Grain - 1) / Grain * Grain;
		if (alignment > Grain || size > SizeClasses * Grain)
			return ::operator new(bytes, std::align_val_t(alignment));
		FreeBlock*& free = m_free[size / Grain - 1];
		if (free)
		{
			FreeBlock* block = free;
			free = block->next;
			return block;
		}
		if (static_cast<std::size_t>(m_end - m_cursor) < size)
		{
			// The rest of the old chunk is left unused: less than one block.
			const std::size_t chunkSize = m_nextChunkSize;
			auto* chunk = static_cast<std::byte*>(::operator new(chunkSize));
			// A large graph's map nodes lie scattered over gigabytes: with small pages nearly every
			// step of a walk would miss the TLB as well as the caches.
			if (chunkSize >= HugePageSize)
				adviseHugePages(chunk, chunkSize);
			reinterpret_cast<Chunk*>(chunk)->previous = m_chunks;
			m_chunks = reinterpret_cast<Chunk*>(chunk);
			m_cursor = chunk + Grain;
			m_end = chunk + chunkSize;
			m_nextChunkSize = std::min(2 * m_nextChunkSize, MaxChunkSize);
		}
		void* block = m_cursor;
		m_cursor += size;
		return block;
	}

	void StoreArena::do_deallocate(void* block, std::size_t bytes, std::size_t alignment)
	{
		const std::size_t size = (std::max<std::size_t>(bytes, 1) + Grain - 1) / Grain * Grain;
		if (alignment > Grain || size > SizeClasses * Grain)
		{
			::operator delete(block, bytes, std::align_val_t(alignment));
			return;
		}
		FreeBlock*& free = m_free[size / Grain - 1];
		free = ::new (block) FreeBlock{free};
	}
}
