// Filesystem.cpp - path pieces through std::filesystem, checks that never throw.
#include "sdk/core/Filesystem.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace Tervanix::Filesystem
{
	// std::filesystem decides the last piece, so a path ending in a separator such as "a/b/" has
	// an empty file name.
	std::string Path::filename() const
	{
		return std::filesystem::path(m_path).filename().string();
	}

	std::string Path::extension() const
	{
		// std::filesystem returns the extension with its dot, ".GraphML" for "a/b.GraphML". It
		// returns nothing for ".hidden", ".", and "..", which gives the empty results described in
		// the header.
		std::string ext = std::filesystem::path(m_path).extension().string();
		if (!ext.empty() && ext.front() == '.')
			ext.erase(0, 1);
		// Each byte is lower-cased through unsigned char so that bytes above 127 do not reach
		// std::tolower as negative values; "GraphML" becomes "graphml".
		std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
		return ext;
	}

	std::string Path::stem() const
	{
		return std::filesystem::path(m_path).stem().string();
	}

	Path Path::parentPath() const
	{
		return Path(std::filesystem::path(m_path).parent_path().string());
	}

	Path Path::operator/(std::string_view piece) const
	{
		// std::filesystem's operator/ is used, so a piece that is itself an absolute path replaces
		// this path instead of being appended.
		return Path((std::filesystem::path(m_path) / std::filesystem::path(piece)).string());
	}

	bool Path::exists() const
	{
		// An empty path is answered at once. The error_code overloads never throw, so any failure
		// to query the disk comes back as false.
		if (m_path.empty())
			return false;
		std::error_code error;
		return std::filesystem::exists(std::filesystem::path(m_path), error) && !error;
	}

	bool Path::isRegularFile() const
	{
		if (m_path.empty())
			return false;
		std::error_code error;
		return std::filesystem::is_regular_file(std::filesystem::path(m_path), error) && !error;
	}
}
