// HugePageAllocatorTest.cpp - the whole huge pages inside large tables are marked for huge pages;
// growing across the boundary keeps the contents; impossible sizes are refused.
#include "graph/HugePageAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <new>
#include <sstream>
#include <string>
#include <vector>

using namespace Tervanix;
using detail::HugePageAllocator;
using detail::HugePageSize;

namespace
{
	bool hugePagesConfigured()
	{
		std::ifstream enabled("/sys/kernel/mm/transparent_hugepage/enabled");
		std::string setting;
		std::getline(enabled, setting);
		return enabled && setting.find("[never]") == std::string::npos;
	}

	/// The VmFlags line of the mapping of /proc/self/smaps that holds address.
	std::string flagsOfMappingAt(const void* address)
	{
		const auto at = reinterpret_cast<std::uintptr_t>(address);
		std::ifstream smaps("/proc/self/smaps");
		bool inside = false;
		for (std::string line; std::getline(smaps, line);)
		{
			std::uintptr_t from = 0;
			std::uintptr_t to = 0;
			char dash = 0;
			std::istringstream range(line);
			if (range >> std::hex >> from >> dash >> to && dash == '-')
				inside = from <= at && at < to;
			else if (inside && line.rfind("VmFlags:", 0) == 0)
				return line;
		}
		return {};
	}
}

TEST(HugePageAllocator, TheWholeHugePagesOfLargeBlocksAreMarked)
{
	HugePageAllocator<std::byte> allocator;
	for (const std::size_t bytes : {2 * HugePageSize, 2 * HugePageSize + 8, 5 * HugePageSize + 4096 + 24})
	{
		SCOPED_TRACE(bytes);
		std::byte* block = allocator.allocate(bytes);
		const auto start = reinterpret_cast<std::uintptr_t>(block);
		const auto* firstWhole = reinterpret_cast<const std::byte*>((start + HugePageSize - 1) & ~(HugePageSize - 1));
		const auto* lastWhole = reinterpret_cast<const std::byte*>(((start + bytes) & ~(HugePageSize - 1)) - 1);
		// Every byte asked for is there, the last one included.
		block[0] = std::byte{7};
		block[bytes - 1] = std::byte{7};
		if (hugePagesConfigured())
		{
			for (const std::byte* at : {firstWhole, lastWhole})
				EXPECT_NE(flagsOfMappingAt(at).find(" hg"), std::string::npos) << flagsOfMappingAt(at);
		}
		allocator.deallocate(block, bytes);
	}
}

TEST(HugePageAllocator, TablesKeepTheirContentsAcrossTheBoundary)
{
	// From small blocks to advised ones and back, as an id table grows and is cut down.
	std::vector<unsigned long, HugePageAllocator<unsigned long>> table;
	const std::size_t large = 3 * HugePageSize / sizeof(unsigned long);
	for (unsigned long i = 0; i < large; ++i)
		table.push_back(i * 3);
	for (unsigned long i = 0; i < large; i += 4099)
		ASSERT_EQ(table[i], i * 3);
	table.resize(100);
	table.shrink_to_fit();
	for (unsigned long i = 0; i < table.size(); ++i)
		ASSERT_EQ(table[i], i * 3);
	std::vector<unsigned long, HugePageAllocator<unsigned long>> copy(table);
	EXPECT_EQ(copy, table);
}

TEST(HugePageAllocator, ImpossibleSizesThrowBadAlloc)
{
	HugePageAllocator<double> allocator;
	EXPECT_THROW(static_cast<void>(allocator.allocate(std::numeric_limits<std::size_t>::max() / 4)), std::bad_array_new_length);
	// More than the address space holds.
	EXPECT_THROW(static_cast<void>(allocator.allocate(std::size_t(1) << 58)), std::bad_alloc);
}
