// ResourceRepository.cpp - resource repository base.
#include "sdk/lib/ResourceRepository.h"

#include "sdk/lib/Resource.h"

namespace Tervanix::Resource
{
	Repository::Repository(std::string name)
		: m_name(std::move(name))
	{
	}

	Repository::~Repository()
	{
		// Removing a repository that was never added, or was already removed, erases nothing.
		removeRepository(this);
	}

	bool Repository::has(const std::string& path) const
	{
		// Runs a full load() only to test presence, so a repository whose reads are costly can
		// override has().
		return load(path).has_value();
	}

	std::vector<std::string> Repository::paths() const
	{
		return {};
	}
}
