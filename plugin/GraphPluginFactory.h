// GraphPluginFactory.h - the algorithm factory "Graph": registers the plug-in's algorithms.
#pragma once

#include "sdk/lib/AlgorithmFactory.h"

namespace Tervanix
{
	class GraphPluginFactory : public AlgorithmFactory
	{
	public:
		GraphPluginFactory();
		~GraphPluginFactory() override;
	};
}
