// InstanceManager.cpp - the registry of shared GL helpers.
#include "sdk/gl/draw/InstanceManager.h"

#include <map>
#include <memory>
#include <mutex>

namespace Tervanix::GL
{
	namespace
	{
		struct Registry
		{
			std::mutex mutex;
			std::map<std::type_index, std::unique_ptr<InstanceManagerBase>> instances;
		};

		Registry& registry()
		{
			// Never destroyed: the instances may hold GL names, and no context is current at exit.
			static Registry* r = new Registry;
			return *r;
		}
	}

	InstanceManagerBase::~InstanceManagerBase() = default;

	InstanceManagerBase* InstanceManagerBase::lookup(std::type_index type, CreateFunction create)
	{
		Registry& r = registry();
		std::lock_guard lock(r.mutex);
		auto it = r.instances.find(type);
		if (it == r.instances.end())
			it = r.instances.emplace(type, std::unique_ptr<InstanceManagerBase>(create())).first;
		return it->second.get();
	}

	void InstanceManagerBase::clear()
	{
		Registry& r = registry();
		std::map<std::type_index, std::unique_ptr<InstanceManagerBase>> gone;
		{
			std::lock_guard lock(r.mutex);
			gone.swap(r.instances);
		}
	}
}
