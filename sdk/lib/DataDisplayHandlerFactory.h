// DataDisplayHandlerFactory.h - the process-wide table of display-handler creation functions.
#pragma once

#include "sdk/lib/DataDisplayHandler.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Tervanix
{
	class DataDisplayHandlerFactory
	{
	public:
		using CreateFunction = std::function<std::unique_ptr<DataDisplayHandler>()>;

		/// Stores the function under the name; a second registration of a name replaces the first
		/// (a plug-in initialised again). An empty name or function is ignored.
		static void registerHandler(const std::string& name, CreateFunction create);
		/// Forgets the name; unknown names are ignored.
		static void unregisterHandler(const std::string& name);
		static bool isRegistered(const std::string& name);
		/// Registered names in registration order.
		static std::vector<std::string> handlerNames();
		/// A new handler made by the function registered under the name, named after it; null when
		/// the name is unknown or the function made none.
		static std::unique_ptr<DataDisplayHandler> create(const std::string& name);
		/// Names of the handlers that handle this data, in registration order (each is made once to ask).
		static std::vector<std::string> handlersFor(const Data* data);
	};
}
