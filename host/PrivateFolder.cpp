// PrivateFolder.cpp - making a private folder with mkdtemp and removing it.
#include "host/PrivateFolder.h"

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
		if (::mkdtemp(name.data()))
			m_path = name.data();
	}

	PrivateFolder::~PrivateFolder()
	{
		if (m_path.empty())
			return;
		std::error_code ignored;
		std::filesystem::remove_all(m_path, ignored);
	}
}
