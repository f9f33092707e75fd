// PrivateRuntimeFolder.cpp - making and removing the private runtime folder.
#include "host/PrivateRuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace Tervanix::Host
{
	PrivateRuntimeFolder::PrivateRuntimeFolder()
	{
		if (const char* given = std::getenv("XDG_RUNTIME_DIR"); given && *given && isPrivate(given))
			return;
		std::error_code error;
		const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
		// mkdtemp makes the folder itself, with a name no other user can guess and take first.
		std::string pattern = ((error ? std::filesystem::path("/tmp") : temporary) / "tervanix-runtime-XXXXXX").string();
		std::vector<char> name(pattern.begin(), pattern.end());
		name.push_back('\0');
		if (!::mkdtemp(name.data()))
			return;	 // Qt then finds its own way and says so
		m_path = name.data();
		::setenv("XDG_RUNTIME_DIR", m_path.c_str(), 1);
	}

	PrivateRuntimeFolder::~PrivateRuntimeFolder()
	{
		if (m_path.empty())
			return;
		std::error_code ignored;
		std::filesystem::remove_all(m_path, ignored);
	}

	bool PrivateRuntimeFolder::isPrivate(const std::string& path)
	{
		struct stat status {};
		return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & 0777) == 0700;
	}
}
