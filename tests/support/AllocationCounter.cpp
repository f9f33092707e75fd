// AllocationCounter.cpp - the global operator new and delete that count for AllocationCounter.
#include "tests/support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
	thread_local bool t_counting = false;
	thread_local int t_allocations = 0;
	thread_local int t_failAt = 0;	// 0: never fail

	bool failsNow()
	{
		return t_counting && ++t_allocations == t_failAt;
	}

	void* allocate(std::size_t size)
	{
		if (failsNow())
			throw std::bad_alloc();
		if (void* p = std::malloc(size ? size : 1))
			return p;
		throw std::bad_alloc();
	}

	void* allocateNoThrow(std::size_t size) noexcept
	{
		if (failsNow())
			return nullptr;
		return std::malloc(size ? size : 1);
	}
}

namespace Tervanix
{
	AllocationCounter::AllocationCounter(int failAt)
	{
		t_allocations = 0;
		t_failAt = failAt;
		t_counting = true;
	}

	AllocationCounter::~AllocationCounter()
	{
		t_counting = false;
		t_failAt = 0;
	}

	int AllocationCounter::count() const
	{
		return t_allocations;
	}
}

// Every unaligned form is replaced, so that each allocation and its release meet the same allocator
// (also under AddressSanitizer, which checks that they match).
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocateNoThrow(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocateNoThrow(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
