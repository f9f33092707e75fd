// Resource.cpp - the process-wide list of resource repositories.
#include "sdk/lib/Resource.h"

#include <algorithm>
#include <mutex>

namespace Tervanix::Resource
{
	namespace
	{
		struct Registry
		{
			std::recursive_mutex mutex;
			std::vector<const Repository*> repositories;
		};

		// Never destroyed: repositories held by static objects may leave after this library's statics.
		Registry& registry()
		{
			static Registry* r = new Registry();
			return *r;
		}
	}

	void addRepository(const Repository* repository)
	{
		if (!repository)
			return;
		Registry& r = registry();
		std::lock_guard lock(r.mutex);
		if (std::find(r.repositories.begin(), r.repositories.end(), repository) == r.repositories.end())
			r.repositories.push_back(repository);
	}

	void removeRepository(const Repository* repository)
	{
		Registry& r = registry();
		std::lock_guard lock(r.mutex);
		std::erase(r.repositories, repository);
	}

	std::vector<const Repository*> repositories()
	{
		Registry& r = registry();
		std::lock_guard lock(r.mutex);
		return r.repositories;
	}

	std::optional<std::string> load(const std::string& path)
	{
		Registry& r = registry();
		std::lock_guard lock(r.mutex);
		// Newest first, so that a later plug-in can override a resource of an earlier one.
		for (auto it = r.repositories.rbegin(); it != r.repositories.rend(); ++it)
			if (auto content = (*it)->read(path))
				return content;
		return std::nullopt;
	}

	bool exists(const std::string& path)
	{
		Registry& r = registry();
		std::lock_guard lock(r.mutex);
		return std::any_of(r.repositories.begin(), r.repositories.end(), [&](const Repository* repository) { return repository->has(path); });
	}
}
