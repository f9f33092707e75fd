// FileSizeLimit.h - makes writes beyond a size fail with EFBIG while it lives, so tests can show
// what a writer does when the disk stops taking data.
#pragma once

#include <csignal>
#include <sys/resource.h>

namespace Tervanix
{
	class FileSizeLimit
	{
	public:
		explicit FileSizeLimit(rlim_t bytes)
		{
			// Without this the process would be killed by SIGXFSZ instead of seeing the error.
			m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
			getrlimit(RLIMIT_FSIZE, &m_old);
			rlimit limited = m_old;
			limited.rlim_cur = bytes;
			setrlimit(RLIMIT_FSIZE, &limited);
		}
		~FileSizeLimit()
		{
			setrlimit(RLIMIT_FSIZE, &m_old);
			std::signal(SIGXFSZ, m_oldHandler);
		}
		FileSizeLimit(const FileSizeLimit&) = delete;
		FileSizeLimit& operator=(const FileSizeLimit&) = delete;

	private:
		rlimit m_old{};
		void (*m_oldHandler)(int) = nullptr;
	};
}
