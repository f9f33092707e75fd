// Resource.h - the host's resource system: repositories that plug-ins add, looked up by path.
#pragma once

#include "sdk/lib/ResourceRepository.h"

#include <optional>
#include <string>
#include <vector>

namespace Tervanix::Resource
{
	/// Adds a repository without taking ownership; adding one twice keeps one entry. Null is ignored.
	void addRepository(const Repository* repository);
	/// Removes the repository; unknown ones are ignored.
	void removeRepository(const Repository* repository);
	/// The registered repositories, in the order they were added.
	std::vector<const Repository*> repositories();
	/// The content at the path from the most recently added repository that serves it, or nothing.
	std::optional<std::string> load(const std::string& path);
	/// True when some registered repository serves the path.
	bool exists(const std::string& path);
}
