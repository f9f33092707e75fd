// PropertiesAllocationTest.cpp - an empty store costs one pointer and no allocation, whatever is
// done with it short of storing something. Counts this thread's allocations while a test asks.
#include "sdk/core/Properties.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

namespace
{
	thread_local bool t_counting = false;
	thread_local int t_allocations = 0;

	void* allocate(std::size_t size)
	{
		if (t_counting)
			++t_allocations;
		if (void* p = std::malloc(size ? size : 1))
			return p;
		throw std::bad_alloc();
	}

	void* allocateNoThrow(std::size_t size) noexcept
	{
		if (t_counting)
			++t_allocations;
		return std::malloc(size ? size : 1);
	}

	/// Counts the allocations of this thread while it lives.
	struct CountAllocations
	{
		CountAllocations()
		{
			t_allocations = 0;
			t_counting = true;
		}
		~CountAllocations() { t_counting = false; }
		int count() const { return t_allocations; }
	};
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

using namespace Tervanix;

TEST(PropertiesAllocation, EmptyStoreAllocatesNothing)
{
	static_assert(sizeof(Properties) == sizeof(void*));
	const std::string key = "a key long enough to live on the heap, made before counting";
	bool found = true;
	bool empty = false;
	bool equal = false;
	CountAllocations counter;
	{
		Properties p;
		Properties copy(p);
		Properties moved(std::move(copy));
		copy = p;
		moved = std::move(copy);
		int value = 0;
		found = p.param(key, value) || p.hasParam(key) || p.subProperties(key) != nullptr;
		equal = p.compareWith(moved);
		p.setName("");
		p.setAttributes({});
		p.removeParam(key);
		p.removeSubProperties(key);
		p.clear();
		empty = p.isEmpty();
	}
	const int allocations = counter.count();
	EXPECT_FALSE(found);
	EXPECT_TRUE(equal);
	EXPECT_TRUE(empty);
	EXPECT_EQ(allocations, 0);

	// And the counter does count: storing one value allocates.
	{
		Properties p;
		p.setParam(key, 1);
	}
	EXPECT_GT(counter.count(), 0);
}

TEST(PropertiesAllocation, StoreEmptiedByRemovalGivesItsStorageBack)
{
	Properties p;
	p.setParam("x", 1);
	p.subProperties("nested", true)->setParam("y", 2);
	p.removeParam("x");
	EXPECT_FALSE(p.isEmpty());
	p.removeSubProperties("nested");
	EXPECT_TRUE(p.isEmpty());

	int allocations = -1;
	{
		CountAllocations counter;
		Properties copy(p);
		allocations = counter.count();
	}
	EXPECT_EQ(allocations, 0);
}
