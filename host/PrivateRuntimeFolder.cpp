// PrivateRuntimeFolder.cpp - choosing or making the private runtime folder.
#include "host/PrivateRuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace Tervanix::Host
{
	PrivateRuntimeFolder::PrivateRuntimeFolder()
	{
		if (const char* given = std::getenv("XDG_RUNTIME_DIR"); given && *given && isPrivate(given))
			return;
		auto folder = std::make_unique<PrivateFolder>("tervanix-runtime");
		if (folder->path().empty())
			return; // Qt then finds its own way and says so
		m_folder = std::move(folder);
		::setenv("XDG_RUNTIME_DIR", m_folder->path().c_str(), 1);
	}

	PrivateRuntimeFolder::~PrivateRuntimeFolder() = default;

	bool PrivateRuntimeFolder::isPrivate(const std::string& path)
	{
		struct stat status {};
		return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & 0777) == 0700;
	}
}
