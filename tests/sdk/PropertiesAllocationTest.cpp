// PropertiesAllocationTest.cpp - an empty store costs one pointer and no allocation, whatever is
// done with it short of storing something. Counts this thread's allocations while a test asks.
#include "sdk/core/Properties.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <new>

using namespace Tervanix;

TEST(PropertiesAllocation, EmptyStoreAllocatesNothing)
{
	static_assert(sizeof(Properties) == sizeof(void*));
	const std::string key = "a key long enough to live on the heap, made before counting";
	bool found = true;
	bool empty = false;
	bool equal = false;
	AllocationCounter counter;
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
		AllocationCounter counter;
		Properties copy(p);
		allocations = counter.count();
	}
	EXPECT_EQ(allocations, 0);
}
