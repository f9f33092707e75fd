// AddressSpaceLimit.h - caps the process's address space a given amount above what it uses now
// while it lives, so that tests can show what a reader allocates, as a machine that does not
// overcommit memory would refuse it.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

namespace Tervanix
{
	class AddressSpaceLimit
	{
	public:
		explicit AddressSpaceLimit(rlim_t headroomBytes)
		{
			getrlimit(RLIMIT_AS, &m_old);
			std::size_t pages = 0;
			std::ifstream("/proc/self/statm") >> pages;
			rlimit limited = m_old;
			limited.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + headroomBytes;
			m_active = pages > 0 && (m_old.rlim_max == RLIM_INFINITY || limited.rlim_cur <= m_old.rlim_max) && setrlimit(RLIMIT_AS, &limited) == 0;
		}
		~AddressSpaceLimit()
		{
			if (m_active)
				setrlimit(RLIMIT_AS, &m_old);
		}
		AddressSpaceLimit(const AddressSpaceLimit&) = delete;
		AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

		/// False when the limit could not be set (the test then shows nothing).
		bool isActive() const { return m_active; }

		/// Sanitizers reserve terabytes of address space for their shadow memory: no cap fits them.
		static constexpr bool isUsable()
		{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
			return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
			return false;
#else
			return true;
#endif
#else
			return true;
#endif
		}

	private:
		rlimit m_old{};
		bool m_active = false;
	};
}
