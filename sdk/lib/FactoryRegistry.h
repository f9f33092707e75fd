// FactoryRegistry.h - the process-wide registry of the factories that plug-ins hand to the host.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

namespace Tervanix
{
	class AlgorithmFactory;
	class AlgorithmControllerFactory;
	class DataAnnotationFactory;

	class FactoryRegistry
	{
	public:
		/// The one registry of the process. It is never destroyed: factories hold code of plug-in
		/// libraries, which must not be called into from exit handlers after those are gone.
		static FactoryRegistry& get();

		FactoryRegistry(const FactoryRegistry&) = delete;
		FactoryRegistry& operator=(const FactoryRegistry&) = delete;

		/// Takes ownership; the factory goes to the end of the list. Null is ignored.
		void addAlgorithmFactory(std::unique_ptr<AlgorithmFactory> factory);
		void addAlgorithmControllerFactory(std::unique_ptr<AlgorithmControllerFactory> factory);
		void addDataAnnotationFactory(std::unique_ptr<DataAnnotationFactory> factory);

		/// The registered factories in registration order (an algorithm factory moved to the front
		/// comes first). The pointers stay valid until the factory is removed or the registry cleared.
		std::vector<AlgorithmFactory*> getAlgorithmFactories() const;
		std::vector<AlgorithmControllerFactory*> getAlgorithmControllerFactories() const;
		std::vector<DataAnnotationFactory*> getDataAnnotationFactories() const;

		/// Moves a registered algorithm factory to the front, so that its ids win look-ups.
		void moveAlgorithmFactoryToFront(const AlgorithmFactory* factory);

		/// Destroys every registered factory (tests, and hosts shutting down in order).
		void clear();

	private:
		FactoryRegistry() = default;
		~FactoryRegistry() = default;

		mutable std::mutex m_mutex;
		std::vector<std::unique_ptr<AlgorithmFactory>> m_algorithmFactories;
		std::vector<std::unique_ptr<AlgorithmControllerFactory>> m_controllerFactories;
		std::vector<std::unique_ptr<DataAnnotationFactory>> m_annotationFactories;
	};
}
