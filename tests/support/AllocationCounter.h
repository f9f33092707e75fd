// AllocationCounter.h - counts, and on request fails, this thread's allocations while it lives.
// Linking it replaces the global operator new and delete of the test program.
#pragma once

namespace Tervanix
{
	class AllocationCounter
	{
	public:
		/// With failAt > 0 the failAt-th allocation throws std::bad_alloc (null for nothrow forms).
		explicit AllocationCounter(int failAt = 0);
		~AllocationCounter();
		AllocationCounter(const AllocationCounter&) = delete;
		AllocationCounter& operator=(const AllocationCounter&) = delete;

		int count() const;
	};
}
