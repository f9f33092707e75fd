// TervanixLibPlugin.cpp - factory hand-over of library plug-ins.
#include "sdk/lib/TervanixLibPlugin.h"

#include "sdk/lib/AlgorithmControllerFactory.h"
#include "sdk/lib/AlgorithmFactory.h"
#include "sdk/lib/DataAnnotationFactory.h"
#include "sdk/lib/FactoryRegistry.h"

namespace Tervanix
{
	TervanixLibPlugin::~TervanixLibPlugin() = default;

	// The default is empty, so plug-ins that never touch the user interface need not override it.
	void TervanixLibPlugin::setApplicationController(ApplicationController&) {}

	void TervanixLibPlugin::registerFactories(std::unique_ptr<AlgorithmFactory> algorithmFactory, std::unique_ptr<AlgorithmControllerFactory> controllerFactory, std::unique_ptr<DataAnnotationFactory> annotationFactory)
	{
		// The registry is process-wide, so factories handed over here outlive this call and are
		// reached through the registry.
		FactoryRegistry& registry = FactoryRegistry::get();
		// Each factory is passed on only when present, so a plug-in may supply any subset of the
		// three.
		if (algorithmFactory)
			registry.addAlgorithmFactory(std::move(algorithmFactory));
		if (controllerFactory)
			registry.addAlgorithmControllerFactory(std::move(controllerFactory));
		if (annotationFactory)
			registry.addDataAnnotationFactory(std::move(annotationFactory));
	}
}
