// FactoryRegistry.cpp - the process-wide factory registry.
#include "sdk/lib/FactoryRegistry.h"

#include "sdk/lib/AlgorithmControllerFactory.h"
#include "sdk/lib/AlgorithmFactory.h"
#include "sdk/lib/DataAnnotationFactory.h"

#include <algorithm>

namespace Tervanix
{
	namespace
	{
		// Copies the owned pointers, in the same order, into a plain list. Callers get a snapshot
		// whose length does not change when factories are added later, and ownership stays with
		// the registry.
		template <typename T>
		std::vector<T*> rawPointers(const std::vector<std::unique_ptr<T>>& list)
		{
			std::vector<T*> result;
			result.reserve(list.size());
			for (const auto& p : list)
				result.push_back(p.get());
			return result;
		}
	}

	FactoryRegistry& FactoryRegistry::get()
	{
		// Allocated once on the first call (static initialization is thread-safe) and never
		// deleted, so no destructor runs at process exit.
		static FactoryRegistry* registry = new FactoryRegistry();
		return *registry;
	}

	void FactoryRegistry::addAlgorithmFactory(std::unique_ptr<AlgorithmFactory> factory)
	{
		// Null is dropped before locking, so the lists never hold an empty entry.
		if (!factory)
			return;
		std::lock_guard lock(m_mutex);
		m_algorithmFactories.push_back(std::move(factory));
	}

	void FactoryRegistry::addAlgorithmControllerFactory(std::unique_ptr<AlgorithmControllerFactory> factory)
	{
		if (!factory)
			return;
		std::lock_guard lock(m_mutex);
		m_controllerFactories.push_back(std::move(factory));
	}

	void FactoryRegistry::addDataAnnotationFactory(std::unique_ptr<DataAnnotationFactory> factory)
	{
		if (!factory)
			return;
		std::lock_guard lock(m_mutex);
		m_annotationFactories.push_back(std::move(factory));
	}

	std::vector<AlgorithmFactory*> FactoryRegistry::getAlgorithmFactories() const
	{
		// The lock covers only the copy; the caller walks the snapshot without holding it.
		std::lock_guard lock(m_mutex);
		return rawPointers(m_algorithmFactories);
	}

	std::vector<AlgorithmControllerFactory*> FactoryRegistry::getAlgorithmControllerFactories() const
	{
		std::lock_guard lock(m_mutex);
		return rawPointers(m_controllerFactories);
	}

	std::vector<DataAnnotationFactory*> FactoryRegistry::getDataAnnotationFactories() const
	{
		std::lock_guard lock(m_mutex);
		return rawPointers(m_annotationFactories);
	}

	void FactoryRegistry::moveAlgorithmFactoryToFront(const AlgorithmFactory* factory)
	{
		std::lock_guard lock(m_mutex);
		// Matched by address; a pointer that is not registered, or null, leaves the order
		// unchanged.
		auto it = std::find_if(m_algorithmFactories.begin(), m_algorithmFactories.end(), [factory](const auto& p) { return p.get() == factory; });
		// rotate moves the earlier entries back by one and keeps their order: [A, B, C, D] with C
		// becomes [C, A, B, D].
		if (it != m_algorithmFactories.end())
			std::rotate(m_algorithmFactories.begin(), it, it + 1);
	}

	void FactoryRegistry::clear()
	{
		// Destroyed outside the lock: a factory's destructor may ask the registry again.
		std::vector<std::unique_ptr<AlgorithmFactory>> algorithms;
		std::vector<std::unique_ptr<AlgorithmControllerFactory>> controllers;
		std::vector<std::unique_ptr<DataAnnotationFactory>> annotations;
		{
			std::lock_guard lock(m_mutex);
			// Swapping empties the member lists under the lock. The locals destroy the factories
			// when this function returns, after the lock is released.
			algorithms.swap(m_algorithmFactories);
			controllers.swap(m_controllerFactories);
			annotations.swap(m_annotationFactories);
		}
	}
}
