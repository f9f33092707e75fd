// GraphPluginFactory.cpp - the table of the plug-in's algorithms, and the factory that registers it.
#include "plugin/GraphPluginFactory.h"

#include "algorithms/CombineGraphsAlgorithm.h"
#include "algorithms/EvaluateGraphAtImageAlgorithm.h"
#include "algorithms/GraphReindexingAlgorithm.h"
#include "algorithms/GraphSmoothingAlgorithm.h"
#include "algorithms/GraphToPointCloudAlgorithm.h"
#include "algorithms/MinimumSpanningTreeAlgorithm.h"
#include "algorithms/NodeToEdgeFeatureAlgorithm.h"
#include "algorithms/PartitionGraphsAlgorithm.h"
#include "algorithms/PruneTerminalPathsAlgorithm.h"
#include "algorithms/TransferGraphFeatureToMeshAlgorithm.h"
#include "extraction/CenterlineGraphExtractionAlgorithm.h"
#include "extraction/GraphToLabelMapAlgorithm.h"
#include "graph/ComputeCommonGraphFeaturesAlgorithm.h"
#include "gui/DrawGraphAlgorithm.h"
#include "gui/DrawGraphController.h"
#include "gui/TransferGraphFeatureToMeshController.h"
#include "io/GraphMLIoAlgorithm.h"
#include "plugin/GraphAlgorithmTable.h"

namespace Tervanix
{
	// The table is a function-local static, built on the first call and returned as the same
	// object on every later call. This factory's constructor and
	// GraphPluginControllerFactory::create() both read it, so their rows always agree. The third
	// argument picks the controller. GraphToPointCloud's None makes create() return null.
	// GraphMLIo's Io gives it an IoController. The two algorithmRowWithController rows bring their
	// own controller classes. selectOutput is true for ComputeFeatures, MinimumSpanningTree,
	// GraphMLIo and GraphToLabelMapAlgorithm. closeOnCompute is false in every row.
	const std::vector<AlgorithmRegistration>& graphAlgorithmTable()
	{
		using enum ControllerKind;
		// One row per algorithm, in the order the host lists them. A row reads
		//   algorithmRow<Class>("IdArgument", "Category;Title", Default, selectOutput, closeOnCompute),
		//   algorithmRowWithController<Class, ControllerClass>("IdArgument", "Category;Title"),
		// and tests/plugin/GraphPluginFactoryTest.cpp holds the expected table.
		// The controller factory tests the classes in this order; none derives from another, so
		// the order decides nothing there.
		static const std::vector<AlgorithmRegistration> table = {
			algorithmRow<CenterlineGraphExtractionAlgorithm>("CenterlineGraphExtraction", "Graph;Centerline Graph Extraction", Default, false, false),
			algorithmRow<CombineGraphsAlgorithm>("CombineGraphs", "Graph;Combine Graphs", Default, false, false),
			algorithmRow<ComputeCommonGraphFeaturesAlgorithm>("ComputeFeatures", "Graph;Compute Features", Default, true, false),
			algorithmRow<PartitionGraphsAlgorithm>("PartitionGraphs", "Graph;Partition Graphs", Default, false, false),
			algorithmRow<GraphSmoothingAlgorithm>("GraphSmoothing", "Graph;Graph Smoothing", Default, false, false),
			algorithmRow<GraphToPointCloudAlgorithm>("GraphToPointCloud", "Graph;Extract Point Cloud", None),
			algorithmRow<GraphReindexingAlgorithm>("GraphReindexing", "Graph;Reindex Graph", Default, false, false),
			algorithmRow<MinimumSpanningTreeAlgorithm>("MinimumSpanningTree", "Graph;Minimum Spanning Tree", Default, true, false),
			algorithmRow<NodeToEdgeFeatureAlgorithm>("NodeToEdgeFeature", "Graph;Node To Edge Feature", Default, false, false),
			algorithmRow<PruneTerminalPathsAlgorithm>("PruneTerminalPaths", "Graph;Prune Terminal Paths", Default, false, false),
			algorithmRowWithController<DrawGraphAlgorithm, DrawGraphController>("DrawGraphAlgorithm", "Graph;Draw or edit Graph"),
			algorithmRow<EvaluateGraphAtImageAlgorithm>("EvaluateGraphAtImage", "Graph;Evaluate Graph At Image", Default, false, false),
			algorithmRow<GraphMLIoAlgorithm>("GraphMLIo", "IO;Graph (graphml)", Io, true, false),
			algorithmRowWithController<TransferGraphFeatureToMeshAlgorithm, TransferGraphFeatureToMeshController>("TransferGraphFeatureToMeshAlgorithm", "Graph;Transfer Graph Feature To Mesh"),
			algorithmRow<GraphToLabelMapAlgorithm>("GraphToLabelMapAlgorithm", "Graph;Graph To Label Map", Default, true, false),
		};
		// Only a reference leaves the function. Neither factory keeps its own copy of the rows.
		return table;
	}

	// This passes the same name "Graph" as the controller factory's base. The algorithms come from
	// the shared table, not from a list of their own.
	GraphPluginFactory::GraphPluginFactory()
		: AlgorithmFactory("Graph")
	{
		// Each row registers its own class, with the id argument and display name it carries. For
		// example, the GraphMLIo row hands over "GraphMLIo" and "IO;Graph (graphml)", so it is
		// listed under IO although the factory is named Graph.
		for (const AlgorithmRegistration& row : graphAlgorithmTable())
			row.registerIn(*this, row.idArgument, row.displayName);
	}

	// Defaulted, because the factory holds no rows of its own; they stay in the static table.
	GraphPluginFactory::~GraphPluginFactory() = default;
}
