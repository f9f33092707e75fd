// SystemMemory.cpp - the machine's memory from the system's page counts, the address-space limit
// from the resource limits and what the process maps from /proc.
#include "sdk/core/SystemMemory.h"

#include <cstdio>

#include <sys/resource.h>
#include <unistd.h>

namespace Tervanix::SystemMemory
{
	double physicalBytes()
	{
		const long pages = sysconf(_SC_PHYS_PAGES);
		const long pageSize = sysconf(_SC_PAGE_SIZE);
		return pages > 0 && pageSize > 0 ? static_cast<double>(pages) * static_cast<double>(pageSize) : 0.0;
	}

	AddressSpace addressSpace()
	{
		rlimit limit{};
		if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
			return {};
		AddressSpace space;
		space.limit = static_cast<double>(limit.rlim_cur);
		// statm's first figure: the pages mapped now, which count against the limit however few are touched.
		if (std::FILE* statm = std::fopen("/proc/self/statm", "r"))
		{
			unsigned long pages = 0;
			const long pageSize = sysconf(_SC_PAGE_SIZE);
			if (std::fscanf(statm, "%lu", &pages) == 1 && pageSize > 0)
				space.used = static_cast<double>(pages) * static_cast<double>(pageSize);
			std::fclose(statm);
		}
		return space;
	}
}
