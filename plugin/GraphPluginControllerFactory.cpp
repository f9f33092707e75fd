// GraphPluginControllerFactory.cpp - each algorithm's controller, as the algorithm table names it.
#include "plugin/GraphPluginControllerFactory.h"

#include "gui/GraphDataController.h"
#include "plugin/GraphAlgorithmTable.h"
#include "sdk/gl/controllers/DefaultAlgorithmController.h"
#include "sdk/gl/controllers/IoController.h"
#include "sdk/lib/Algorithm.h"
#include "sdk/lib/IoAlgorithm.h"

namespace Tervanix
{
	GraphPluginControllerFactory::GraphPluginControllerFactory()
		: AlgorithmControllerFactory("Graph")
	{
		// Besides the algorithm controllers, the factory names one data controller for graph data,
		// in the same category;title form that the algorithm table uses.
		registerDataController<GraphDataController>("Graph;Graph Display");
	}

	GraphPluginControllerFactory::~GraphPluginControllerFactory() = default;

	AlgorithmController* GraphPluginControllerFactory::create(Algorithm* algorithm) const
	{
		if (!algorithm)
			return nullptr;
		// The first row whose class the algorithm is decides.
		for (const AlgorithmRegistration& row : graphAlgorithmTable())
		{
			if (!row.isInstance(algorithm))
				continue;
			switch (row.controller)
			{
			case ControllerKind::None:
				return nullptr;
			case ControllerKind::Default:
				return new DefaultAlgorithmController(algorithm, QString(), row.selectOutput, row.closeOnCompute);
			case ControllerKind::Io:
				// A row marked Io whose algorithm is not an IoAlgorithm gets no controller instead
				// of a wrong cast.
				if (auto* io = dynamic_cast<IoAlgorithm*>(algorithm))
					return new IoController(io, row.selectOutput, row.closeOnCompute);
				return nullptr;
			case ControllerKind::Own:
				return row.createOwnController(algorithm);
			}
			// A kind outside the four cases also yields null; once a row has matched, no later row
			// is tried.
			return nullptr;
		}
		// No row matched, as for an algorithm of another plug-in.
		return nullptr;
	}
}
