// DataDisplayHandlerFactory.cpp - the process-wide display-handler table.
#include "sdk/lib/DataDisplayHandlerFactory.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace Tervanix
{
	namespace
	{
		// The entries keep registration order, and registerHandler keeps each name at most once.
		struct Table
		{
			std::mutex mutex;
			std::vector<std::pair<std::string, DataDisplayHandlerFactory::CreateFunction>> entries;
		};

		// Never destroyed: the functions hold code of plug-in libraries (see FactoryRegistry).
		Table& table()
		{
			// The pointer is created once, on first use, even when several threads start at the
			// same time, and it is never deleted, so the table outlives static destruction.
			static Table* t = new Table();
			return *t;
		}

		// The function is returned by copy, so the caller can run it after the lock is released.
		// An unknown name gives an empty function.
		DataDisplayHandlerFactory::CreateFunction findFunction(const std::string& name)
		{
			Table& t = table();
			std::lock_guard lock(t.mutex);
			for (const auto& [key, function] : t.entries)
				if (key == name)
					return function;
			return {};
		}
	}

	void DataDisplayHandlerFactory::registerHandler(const std::string& name, CreateFunction create)
	{
		if (name.empty() || !create)
			return;
		Table& t = table();
		std::lock_guard lock(t.mutex);
		// Re-registering a name replaces its function in place: registering "A", then "B", then
		// "A" again leaves the order A, B.
		for (auto& [key, function] : t.entries)
			if (key == name)
			{
				function = std::move(create);
				return;
			}
		t.entries.emplace_back(name, std::move(create));
	}

	void DataDisplayHandlerFactory::unregisterHandler(const std::string& name)
	{
		Table& t = table();
		std::lock_guard lock(t.mutex);
		// Every entry with this name is removed, which is at most one because registerHandler
		// replaces duplicates.
		std::erase_if(t.entries, [&](const auto& e) { return e.first == name; });
	}

	bool DataDisplayHandlerFactory::isRegistered(const std::string& name)
	{
		return static_cast<bool>(findFunction(name));
	}

	std::vector<std::string> DataDisplayHandlerFactory::handlerNames()
	{
		Table& t = table();
		std::lock_guard lock(t.mutex);
		std::vector<std::string> names;
		for (const auto& e : t.entries)
			names.push_back(e.first);
		return names;
	}

	std::unique_ptr<DataDisplayHandler> DataDisplayHandlerFactory::create(const std::string& name)
	{
		// Called outside the lock: a creation function may well ask the table itself.
		CreateFunction function = findFunction(name);
		if (!function)
			return nullptr;
		std::unique_ptr<DataDisplayHandler> handler = function();
		// The name is set only on a handler that was actually made; a null result is passed
		// through unchanged.
		if (handler)
			handler->setName(name);
		return handler;
	}

	std::vector<std::string> DataDisplayHandlerFactory::handlersFor(const Data* data)
	{
		std::vector<std::string> result;
		if (!data)
			return result;
		// The loop runs over a snapshot of the names, so registrations made during it do not
		// change the result. Each handler is created only to ask handlesType and is destroyed at
		// the end of the statement.
		for (const std::string& name : handlerNames())
			if (auto handler = create(name); handler && handler->handlesType(data))
				result.push_back(name);
		return result;
	}
}
