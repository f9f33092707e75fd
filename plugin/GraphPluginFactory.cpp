// GraphPluginFactory.cpp - the table of the plug-in's algorithms, and the factory that registers it.
#include "plugin/GraphPluginFactory.h"

#include "algorithms/CombineGraphsAlgorithm.h"
#include "algorithms/GraphSmoothingAlgorithm.h"
#include "algorithms/MinimumSpanningTreeAlgorithm.h"
#include "algorithms/PartitionGraphsAlgorithm.h"
#include "algorithms/PruneTerminalPathsAlgorithm.h"
#include "graph/ComputeCommonGraphFeaturesAlgorithm.h"
#include "io/GraphMLIoAlgorithm.h"
#include "plugin/GraphAlgorithmTable.h"

namespace Tervanix
{
	const std::vector<AlgorithmRegistration>& graphAlgorithmTable()
	{
		using enum ControllerKind;
		// One row per algorithm, in the order the host lists them (still to come, in their places:
		//  1 CenterlineGraphExtraction, 6 GraphToPointCloud, 7 GraphReindexing, 9 NodeToEdgeFeature,
		// 11 DrawGraphAlgorithm, 12 EvaluateGraphAtImage, 14 TransferGraphFeatureToMeshAlgorithm,
		// 15 GraphToLabelMapAlgorithm). A row reads
		//   algorithmRow<Class>("IdArgument", "Category;Title", Default, selectOutput, closeOnCompute),
		//   algorithmRowWithController<Class, ControllerClass>("IdArgument", "Category;Title"),
		// and tests/plugin/GraphPluginFactoryTest.cpp holds the expected table.
		// The controller factory tests the classes in this order; none derives from another, so
		// the order decides nothing there.
		static const std::vector<AlgorithmRegistration> table = {
			algorithmRow<CombineGraphsAlgorithm>("CombineGraphs", "Graph;Combine Graphs", Default, false, false),
			algorithmRow<ComputeCommonGraphFeaturesAlgorithm>("ComputeFeatures", "Graph;Compute Features", Default, true, false),
			algorithmRow<PartitionGraphsAlgorithm>("PartitionGraphs", "Graph;Partition Graphs", Default, false, false),
			algorithmRow<GraphSmoothingAlgorithm>("GraphSmoothing", "Graph;Graph Smoothing", Default, false, false),
			algorithmRow<MinimumSpanningTreeAlgorithm>("MinimumSpanningTree", "Graph;Minimum Spanning Tree", Default, true, false),
			algorithmRow<PruneTerminalPathsAlgorithm>("PruneTerminalPaths", "Graph;Prune Terminal Paths", Default, false, false),
			algorithmRow<GraphMLIoAlgorithm>("GraphMLIo", "IO;Graph (graphml)", Io, true, false),
		};
		return table;
	}

	GraphPluginFactory::GraphPluginFactory()
		: AlgorithmFactory("Graph")
	{
		for (const AlgorithmRegistration& row : graphAlgorithmTable())
			row.registerIn(*this, row.idArgument, row.displayName);
	}

	GraphPluginFactory::~GraphPluginFactory() = default;
}
