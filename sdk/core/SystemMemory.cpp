// SystemMemory.cpp - the machine's memory from the system's page counts.
#include "sdk/core/SystemMemory.h"

#include <unistd.h>

namespace Tervanix::SystemMemory
{
	double physicalBytes()
	{
		const long pages = sysconf(_SC_PHYS_PAGES);
		const long pageSize = sysconf(_SC_PAGE_SIZE);
		return pages > 0 && pageSize > 0 ? static_cast<double>(pages) * static_cast<double>(pageSize) : 0.0;
	}
}
