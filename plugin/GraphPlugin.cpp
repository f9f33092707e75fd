// GraphPlugin.cpp - start-up of the graph plug-in.
#include "plugin/GraphPlugin.h"

#include "gui/GraphDisplayHandler.h"
#include "io/GraphTervanixFilePlugin.h"
#include "plugin/GraphDataAnnotationFactory.h"
#include "plugin/GraphPluginControllerFactory.h"
#include "plugin/GraphPluginFactory.h"
#include "plugin/TervanixGraphRepository.h"
#include "sdk/lib/DataDisplayHandlerFactory.h"
#include "sdk/lib/Resource.h"
#include "sdk/lib/TervanixFile.h"

namespace Tervanix
{
	GraphPlugin::GraphPlugin() = default;

	GraphPlugin::~GraphPlugin() = default;

	std::string GraphPlugin::author() const
	{
		return "Veltrane Imaging Systems";
	}

	std::string GraphPlugin::description() const
	{
		return "Plugin for working with graphs";
	}

	const char* GraphPlugin::id()
	{
		return "Tervanix.Graph";
	}

	int GraphPlugin::init()
	{
		// Made in this order, handed over in the host's argument order; held uniquely until then so
		// that a failure on the way frees what has not been handed over.
		auto annotationFactory = std::make_unique<GraphDataAnnotationFactory>();
		auto controllerFactory = std::make_unique<GraphPluginControllerFactory>();
		auto algorithmFactory = std::make_unique<GraphPluginFactory>();
		registerFactories(std::move(algorithmFactory), std::move(controllerFactory), std::move(annotationFactory));

		// A second init replaces the repository: the old one leaves the resource system before the new one joins.
		m_repository = std::make_unique<Repository_TervanixGraph>();
		Resource::addRepository(m_repository.get());

		DataDisplayHandlerFactory::registerHandler("Tervanix.GraphDisplayHandler", [] { return std::unique_ptr<DataDisplayHandler>(std::make_unique<GraphDisplayHandler>()); });

		TervanixFile::addPlugin(std::make_unique<GraphTervanixFilePlugin>());
		return 0;
	}
}
