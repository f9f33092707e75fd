// TervanixLibPlugin.h - a plug-in of the host library: hands its factories to the host's registry.
#pragma once

#include "sdk/lib/PluginBase.h"

#include <memory>

namespace Tervanix
{
	class AlgorithmFactory;
	class AlgorithmControllerFactory;
	class ApplicationController;
	class DataAnnotationFactory;

	class TervanixLibPlugin : public PluginBase
	{
	public:
		TervanixLibPlugin() = default;
		~TervanixLibPlugin() override;

		/// Called by a host with a user interface once it is up; does nothing by default.
		virtual void setApplicationController(ApplicationController& controller);

		/// Passes the factories to the host's registry, which owns them from then on; null ones are skipped.
		void registerFactories(std::unique_ptr<AlgorithmFactory> algorithmFactory, std::unique_ptr<AlgorithmControllerFactory> controllerFactory, std::unique_ptr<DataAnnotationFactory> annotationFactory);
	};
}
