// PrivateFolder.cpp - making a private folder with mkdtemp and removing it.
#include "host/PrivateFolder.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace Tervanix::Host
{
	PrivateFolder::PrivateFolder(const std::string& prefix)
	{
		std::error_code error;
		const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
		const std::string pattern = ((error ? std::filesystem::path("/tmp") : temporary) / (prefix + "-XXXXXX")).string();
		std::vector<char> name(pattern.begin(), pattern.end());
		name.push_back('\0');
		// mkdtemp picks the name, so it can only be listed once made: no signal may come between.
		struct SignalsHeld
		{
			sigset_t previous;
			SignalsHeld()
			{
				sigset_t all;
				sigfillset(&all);
				::pthread_sigmask(SIG_BLOCK, &all, &previous);
			}
			~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
		} held;
		if (::mkdtemp(name.data()))
		{
			m_path = name.data();
			m_listedFolder.list(m_path, TemporaryPath::Folder);
		}
	}

	PrivateFolder::~PrivateFolder()
	{
		if (m_path.empty())
			return;
		std::error_code ignored;
		std::filesystem::remove_all(m_path, ignored);
	}

	std::string PrivateFolder::addFile(const std::string& name)
	{
		const std::string file = m_path + "/" + name;
		m_listedFile.list(file, TemporaryPath::File);
		return file;
	}
}
