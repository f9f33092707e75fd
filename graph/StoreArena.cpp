// StoreArena.cpp
#include "graph/StoreArena.h"

#include "graph/HugePageAllocator.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

namespace Tervanix::detail
{
	namespace
	{
		// Large enough that most of a chunk lies in whole huge pages.
		constexpr std::size_t MaxChunkSize = std::size_t(16) << 20;
		// Faulting in a fresh huge page can cost more than its 512 small pages: on a virtual machine
		// that hands free memory back to its host, up to three times as much (1.1 against 0.36 ms
		// per MB measured). A graph of a million nodes (400 MB) is mostly copied or built once for
		// every few walks over it, so huge pages start past this much memory, where the TLB misses
		// of every step outweigh the faults.
		constexpr std::size_t HugePagesFrom = std::size_t(512) << 20;
		// Algorithms copy their input and drop the copy: the glibc heap would give those chunks
		// back to the kernel, and the next copy would fault every page in again.
		constexpr std::size_t SpareChunksKept = 32;

		class SpareChunks
		{
		public:
			// Reserved up front, so that keeping a chunk never allocates in a destructor.
			SpareChunks() { m_chunks.reserve(SpareChunksKept); }

			void* take()
			{
				const std::lock_guard lock(m_mutex);
				if (m_chunks.empty())
					return nullptr;
				void* chunk = m_chunks.back();
				m_chunks.pop_back();
				return chunk;
			}

			bool keep(void* chunk)
			{
				const std::lock_guard lock(m_mutex);
				if (m_chunks.size() == SpareChunksKept)
					return false;
				m_chunks.push_back(chunk);
				return true;
			}

		private:
			std::mutex m_mutex;
			std::vector<void*> m_chunks;
		};

		/// Never destroyed: stores that are static objects may outlive any other static.
		SpareChunks& spareChunks()
		{
			static auto* spare = new SpareChunks;
			return *spare;
		}
	}

	StoreArena::~StoreArena()
	{
		while (m_chunks)
		{
			Chunk* previous = m_chunks->previous;
			if (m_chunks->size != MaxChunkSize || !spareChunks().keep(m_chunks))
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
			void* spare = chunkSize == MaxChunkSize ? spareChunks().take() : nullptr;
			auto* chunk = static_cast<std::byte*>(spare ? spare : ::operator new(chunkSize));
			// A large graph's map nodes lie scattered over gigabytes: with small pages nearly every
			// step of a walk would miss the TLB as well as the caches.
			if (chunkSize >= HugePageSize && m_held >= HugePagesFrom)
				adviseHugePages(chunk, chunkSize);
			m_held += chunkSize;
			m_chunks = ::new (chunk) Chunk{m_chunks, chunkSize};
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
			// The unsized form: clang declares the sized one only with -fsized-deallocation, and
			// the size is no more than a hint to the allocator.
			::operator delete(block, std::align_val_t(alignment));
			return;
		}
		FreeBlock*& free = m_free[size / Grain - 1];
		free = ::new (block) FreeBlock{free};
	}
}
