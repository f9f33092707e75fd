// GraphPluginControllerFactory.cpp - the controller table of the plug-in's algorithms.
#include "plugin/GraphPluginControllerFactory.h"

#include "algorithms/CombineGraphsAlgorithm.h"
#include "algorithms/EvaluateGraphAtImageAlgorithm.h"
#include "algorithms/GraphReindexingAlgorithm.h"
#include "algorithms/GraphSmoothingAlgorithm.h"
#include "algorithms/MinimumSpanningTreeAlgorithm.h"
#include "algorithms/NodeToEdgeFeatureAlgorithm.h"
#include "algorithms/PartitionGraphsAlgorithm.h"
#include "algorithms/PruneTerminalPathsAlgorithm.h"
#include "algorithms/TransferGraphFeatureToMeshAlgorithm.h"
#include "gui/TransferGraphFeatureToMeshController.h"
#include "graph/ComputeCommonGraphFeaturesAlgorithm.h"
#include "io/GraphMLIoAlgorithm.h"

#include "sdk/gl/DefaultAlgorithmController.h"
#include "sdk/gl/IoController.h"
#include "sdk/lib/Algorithm.h"

namespace Tervanix
{
	namespace
	{
		template <typename T>
		bool is(Algorithm* algorithm)
		{
			return dynamic_cast<T*>(algorithm) != nullptr;
		}

		[[maybe_unused]] AlgorithmController* defaultController(Algorithm* algorithm, bool firstFlag, bool secondFlag)
		{
			return new DefaultAlgorithmController(algorithm, QString(), firstFlag, secondFlag);
		}
	}

	GraphPluginControllerFactory::GraphPluginControllerFactory()
		: AlgorithmControllerFactory("Graph")
	{
		// TODO(gui): registerDataController<GraphDataController>("Graph;Graph Display"); once gui/GraphDataController exists.
	}

	GraphPluginControllerFactory::~GraphPluginControllerFactory() = default;

	AlgorithmController* GraphPluginControllerFactory::create(Algorithm* algorithm) const
	{
		if (!algorithm)
			return nullptr;
		// Tested in this order, one line per class; the first match decides (it matters only for
		// classes derived from one of these). GraphToPointCloudAlgorithm has no controller.
		//  1 CenterlineGraphExtractionAlgorithm    default (false, false)
		//  2 CombineGraphsAlgorithm                default (false, false)
		//  3 ComputeCommonGraphFeaturesAlgorithm   default (true, false)
		//  4 GraphSmoothingAlgorithm               default (false, false)
		//  5 PartitionGraphsAlgorithm              default (false, false)
		//  6 MinimumSpanningTreeAlgorithm          default (true, false)
		//  7 NodeToEdgeFeatureAlgorithm            default (false, false)
		//  8 PruneTerminalPathsAlgorithm           default (false, false)
		//  9 GraphReindexingAlgorithm              default (false, false)
		// 10 DrawGraphAlgorithm                    DrawGraphController(algorithm)
		// 11 EvaluateGraphAtImageAlgorithm         default (false, false)
		// 12 GraphMLIoAlgorithm                    IoController(algorithm, true, false)
		// 13 TransferGraphFeatureToMeshAlgorithm   TransferGraphFeatureToMeshController(algorithm)
		// 14 GraphToLabelMapAlgorithm              default (true, false)
		// Rows read:
		//   if (is<CombineGraphsAlgorithm>(algorithm)) return defaultController(algorithm, false, false);
		//   if (auto* a = dynamic_cast<DrawGraphAlgorithm*>(algorithm)) return new DrawGraphController(a);
		//   if (auto* a = dynamic_cast<GraphMLIoAlgorithm*>(algorithm)) return new IoController(a, true, false);
		if (is<CombineGraphsAlgorithm>(algorithm))
			return defaultController(algorithm, false, false);
		if (is<ComputeCommonGraphFeaturesAlgorithm>(algorithm))
			return defaultController(algorithm, true, false);
		if (is<GraphSmoothingAlgorithm>(algorithm))
			return defaultController(algorithm, false, false);
		if (is<PartitionGraphsAlgorithm>(algorithm))
			return defaultController(algorithm, false, false);
		if (is<MinimumSpanningTreeAlgorithm>(algorithm))
			return defaultController(algorithm, true, false);
		if (is<NodeToEdgeFeatureAlgorithm>(algorithm))
			return defaultController(algorithm, false, false);
		if (is<PruneTerminalPathsAlgorithm>(algorithm))
			return defaultController(algorithm, false, false);
		if (is<GraphReindexingAlgorithm>(algorithm))
			return defaultController(algorithm, false, false);
		if (is<EvaluateGraphAtImageAlgorithm>(algorithm))
			return defaultController(algorithm, false, false);
		if (auto* a = dynamic_cast<GraphMLIoAlgorithm*>(algorithm))
			return new IoController(a, true, false);
		if (auto* a = dynamic_cast<TransferGraphFeatureToMeshAlgorithm*>(algorithm))
			return new TransferGraphFeatureToMeshController(a);
		return nullptr;
	}
}
