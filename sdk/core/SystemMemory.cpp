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

	namespace
	{
		/// The soft limit of `resource` in bytes; 0 when none is set.
		double softLimit(int resource)
		{
			rlimit limit{};
			if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
				return 0.0;
			return static_cast<double>(limit.rlim_cur);
		}
	}

	double dataLimit()
	{
		return softLimit(RLIMIT_DATA);
	}

	std::string megabytes(double bytes)
	{
		char text[32];
		std::snprintf(text, sizeof text, "%.0f MB", bytes / 1e6);
		return text;
	}

	std::string describeLimits()
	{
		std::string text;
		const auto add = [&](double bytes, const char* name, const char* option) {
			if (bytes <= 0.0)
				return;
			// ulimit counts in KiB.
			text += (text.empty() ? "" : " and ") + std::string("the ") + name + " limit of " + megabytes(bytes) + " (ulimit " + option + " " +
					std::to_string(static_cast<unsigned long long>(bytes / 1024.0)) + ")";
		};
		add(softLimit(RLIMIT_AS), "address-space", "-v");
		add(softLimit(RLIMIT_DATA), "data", "-d");
		return text;
	}

	std::string ranOut(const std::string& during, const std::string& remedy)
	{
		const std::string limits = describeLimits();
		if (!limits.empty())
			return "memory ran out " + during + ": this process may use no more than " + limits + "; raise the limit" + (remedy.empty() ? "" : ", or " + remedy);
		const double memory = physicalBytes();
		return "memory ran out " + during + (memory > 0.0 ? ": this machine has " + megabytes(memory) : std::string()) + "; " +
			   (remedy.empty() ? "free memory or use a machine with more" : remedy);
	}
}
