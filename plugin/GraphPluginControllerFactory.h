// GraphPluginControllerFactory.h - the controller factory "Graph": the controller of each of the
// plug-in's algorithms, and the graph data controller.
#pragma once

#include "sdk/lib/AlgorithmControllerFactory.h"

namespace Tervanix
{
	class GraphPluginControllerFactory : public AlgorithmControllerFactory
	{
	public:
		GraphPluginControllerFactory();
		~GraphPluginControllerFactory() override;

		/// A new controller for one of the plug-in's algorithms, owned by the caller; null for null,
		/// for algorithms without a controller and for algorithms of other plug-ins.
		AlgorithmController* create(Algorithm* algorithm) const override;
	};
}
