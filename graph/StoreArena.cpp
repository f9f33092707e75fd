// StoreArena.cpp
#include "graph/StoreArena.h"

#include "graph/HugePageBlocks.h"

#include <algorithm>
#include <new>

namespace Tervanix::detail
{
	namespace
	{
		constexpr std::size_t MaxChunkSize = std::size_t(4) << 20;
		static_assert(MaxChunkSize % HugePageBlocks::PageSize == 0);

		void* allocateChunk(std::size_t size)
		{
			return size >= HugePageBlocks::PageSize ? HugePageBlocks::allocate(size) : ::operator new(size);
		}

		void freeChunk(void* chunk, std::size_t size)
		{
			if (size >= HugePageBlocks::PageSize)
				HugePageBlocks::deallocate(chunk, size);
			else
				::operator delete(chunk, size);
		}
	}

	StoreArena::~StoreArena()
	{
		while (m_chunks)
		{
			Chunk* chunk = m_chunks;
			m_chunks = chunk->previous;
			freeChunk(chunk, chunk->size);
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
			auto* chunk = static_cast<std::byte*>(allocateChunk(chunkSize));
			::new (chunk) Chunk{m_chunks, chunkSize};
			m_chunks = reinterpret_cast<Chunk*>(chunk);
			static_assert(sizeof(Chunk) <= Grain);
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
