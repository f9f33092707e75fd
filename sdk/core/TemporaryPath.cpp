// TemporaryPath.cpp - the fixed table of listed paths that a signal handler may read.
#include "sdk/core/TemporaryPath.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <thread>

#include <unistd.h>

namespace Tervanix
{
	namespace
	{
		/// Each slot is filled before its state says Live and only then read by removeAll().
		enum SlotState : int
		{
			Free,
			Filling,
			Live,
			Removing,
		};
		struct Slot
		{
			std::atomic<int> state{Free};
			TemporaryPath::Kind kind = TemporaryPath::File;
			char path[PATH_MAX];
		};
		static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only touch lock-free atomics");
		constexpr int slotCount = 40;
		Slot s_slots[slotCount];
	}

	void TemporaryPath::list(const std::string& path, Kind kind)
	{
		release();
		if (path.size() >= PATH_MAX)
			return;
		for (int i = 0; i < slotCount; ++i)
		{
			int expected = Free;
			if (!s_slots[i].state.compare_exchange_strong(expected, Filling, std::memory_order_acquire))
				continue;
			s_slots[i].kind = kind;
			std::memcpy(s_slots[i].path, path.c_str(), path.size() + 1);
			s_slots[i].state.store(Live, std::memory_order_release);
			m_slot = i;
			return;
		}
	}

	void TemporaryPath::release()
	{
		if (m_slot < 0)
			return;
		// A handler on another thread may be removing the path right now: wait for it.
		for (int expected = Live; !s_slots[m_slot].state.compare_exchange_weak(expected, Free, std::memory_order_acq_rel); expected = Live)
			std::this_thread::yield();
		m_slot = -1;
	}

	void TemporaryPath::removeAll() noexcept
	{
		// A folder goes only once it is empty: its files first.
		for (const Kind pass : {File, Folder})
			for (Slot& slot : s_slots)
			{
				int expected = Live;
				if (!slot.state.compare_exchange_strong(expected, Removing, std::memory_order_acquire))
					continue;
				if (slot.kind == pass)
					(void)(pass == File ? ::unlink(slot.path) : ::rmdir(slot.path));
				slot.state.store(Live, std::memory_order_release);
			}
	}
}
