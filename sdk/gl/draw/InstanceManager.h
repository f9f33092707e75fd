// InstanceManager.h - one shared instance per class of GL helper (pipeline, text renderer), made on
// first use and kept until clear() (call it while the context they used is still current).
#pragma once

#include <typeindex>

namespace Tervanix::GL
{
	class InstanceManagerBase
	{
	public:
		using CreateFunction = InstanceManagerBase* (*)();

		virtual ~InstanceManagerBase();

		/// The shared instance of the type, made with `create` when there is none yet.
		static InstanceManagerBase* lookup(std::type_index type, CreateFunction create);
		/// Destroys every shared instance.
		static void clear();
	};

	template <typename T>
	class InstanceManager
	{
	public:
		/// A new, default-constructed T.
		static InstanceManagerBase* createFunc() { return new T(); }
		/// The shared T.
		static T& get() { return *static_cast<T*>(InstanceManagerBase::lookup(std::type_index(typeid(T)), &createFunc)); }
	};
}
