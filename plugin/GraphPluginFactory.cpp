// GraphPluginFactory.cpp - the registration table of the plug-in's algorithms.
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
#include "graph/ComputeCommonGraphFeaturesAlgorithm.h"
#include "io/GraphMLIoAlgorithm.h"

namespace Tervanix
{
	GraphPluginFactory::GraphPluginFactory()
		: AlgorithmFactory("Graph")
	{
		// One line per algorithm, in this order (the host lists them so); id argument, display name:
		//  1 CenterlineGraphExtractionAlgorithm    "CenterlineGraphExtraction"            "Graph;Centerline Graph Extraction"
		//  2 CombineGraphsAlgorithm                "CombineGraphs"                        "Graph;Combine Graphs"
		//  3 ComputeCommonGraphFeaturesAlgorithm   "ComputeFeatures"                      "Graph;Compute Features"
		//  4 PartitionGraphsAlgorithm              "PartitionGraphs"                      "Graph;Partition Graphs"
		//  5 GraphSmoothingAlgorithm               "GraphSmoothing"                       "Graph;Graph Smoothing"
		//  6 GraphToPointCloudAlgorithm            "GraphToPointCloud"                    "Graph;Extract Point Cloud"
		//  7 GraphReindexingAlgorithm              "GraphReindexing"                      "Graph;Reindex Graph"
		//  8 MinimumSpanningTreeAlgorithm          "MinimumSpanningTree"                  "Graph;Minimum Spanning Tree"
		//  9 NodeToEdgeFeatureAlgorithm            "NodeToEdgeFeature"                    "Graph;Node To Edge Feature"
		// 10 PruneTerminalPathsAlgorithm           "PruneTerminalPaths"                   "Graph;Prune Terminal Paths"
		// 11 DrawGraphAlgorithm                    "DrawGraphAlgorithm"                   "Graph;Draw or edit Graph"
		// 12 EvaluateGraphAtImageAlgorithm         "EvaluateGraphAtImage"                 "Graph;Evaluate Graph At Image"
		// 13 GraphMLIoAlgorithm                    "GraphMLIo"                            "IO;Graph (graphml)"
		// 14 TransferGraphFeatureToMeshAlgorithm   "TransferGraphFeatureToMeshAlgorithm"  "Graph;Transfer Graph Feature To Mesh"
		// 15 GraphToLabelMapAlgorithm              "GraphToLabelMapAlgorithm"             "Graph;Graph To Label Map"
		// Each row reads: registerAlgorithm<Class>("IdArgument", "Category;Title");
		registerAlgorithm<CombineGraphsAlgorithm>("CombineGraphs", "Graph;Combine Graphs");
		registerAlgorithm<ComputeCommonGraphFeaturesAlgorithm>("ComputeFeatures", "Graph;Compute Features");
		registerAlgorithm<PartitionGraphsAlgorithm>("PartitionGraphs", "Graph;Partition Graphs");
		registerAlgorithm<GraphSmoothingAlgorithm>("GraphSmoothing", "Graph;Graph Smoothing");
		registerAlgorithm<GraphToPointCloudAlgorithm>("GraphToPointCloud", "Graph;Extract Point Cloud");
		registerAlgorithm<GraphReindexingAlgorithm>("GraphReindexing", "Graph;Reindex Graph");
		registerAlgorithm<MinimumSpanningTreeAlgorithm>("MinimumSpanningTree", "Graph;Minimum Spanning Tree");
		registerAlgorithm<NodeToEdgeFeatureAlgorithm>("NodeToEdgeFeature", "Graph;Node To Edge Feature");
		registerAlgorithm<PruneTerminalPathsAlgorithm>("PruneTerminalPaths", "Graph;Prune Terminal Paths");
		registerAlgorithm<EvaluateGraphAtImageAlgorithm>("EvaluateGraphAtImage", "Graph;Evaluate Graph At Image");
		registerAlgorithm<GraphMLIoAlgorithm>("GraphMLIo", "IO;Graph (graphml)");
		registerAlgorithm<TransferGraphFeatureToMeshAlgorithm>("TransferGraphFeatureToMeshAlgorithm", "Graph;Transfer Graph Feature To Mesh");
	}

	GraphPluginFactory::~GraphPluginFactory() = default;
}
