// GraphReindexingAlgorithm.cpp - depth-first renumbering from a root.
//
// Computes: new node ids 1..n in the order a depth-first walk from the root reaches the nodes
//   (neighbours pushed in ascending id, so the highest-id neighbour comes next). The root is
//   "rootIndex", or in mode LargestDiameter the first node, in ascending id, whose single edge has
//   the largest "diameter" (written back into "rootIndex").
// Inputs: one connected graph (directed: every node reachable from the root along its edges).
// Result: a renumbered copy from takeOutput(), or with "inPlace" the input's nodes, edges, ids,
//   type, dimension and descriptors replaced; its name, matrix and display options stay.
// Cost: O((V + E) log V).
// Statuses: 0 success; 1 the root is not a node, or not every node is reachable from it.
#include "algorithms/GraphReindexingAlgorithm.h"

#include "graph/GraphUtils.h"
#include "graph/NodeNumbering.h"
#include "frame/PluginLog.h"

#include <limits>
#include <string>
#include <vector>

namespace Tervanix
{
	namespace
	{
		void updateRootVisibility(Parameter<unsigned long>& root, GraphReindexingAlgorithm::Mode mode)
		{
			root.setAttribute("hidden", mode == GraphReindexingAlgorithm::Mode::LargestDiameter ? "true" : "false");
		}
	}

	GraphReindexingAlgorithm::GraphReindexingAlgorithm(Graph& graph)
		: m_graph(graph)
	{
		registerParameter(&m_mode);
		registerParameter(&m_rootIndex);
		registerParameter(&m_inPlace);
		m_mode.setParamType(ParamTypeHint::Enumeration);
		m_mode.setAttribute("values", "Manual,Largest Diameter");
		m_rootIndex.setLabel("Root index");
		m_rootIndex.setAttribute("min", "0");
		m_rootIndex.setAttribute("max", std::to_string(graph.maxNodeId()));
		// The root is chosen by the algorithm in LargestDiameter, so the editor hides it then.
		updateRootVisibility(m_rootIndex, m_mode.value());
		m_mode.signalValueChanged.connect([this] { updateRootVisibility(m_rootIndex, m_mode.value()); });
	}

	GraphReindexingAlgorithm::~GraphReindexingAlgorithm() = default;

	bool GraphReindexingAlgorithm::createCompatible(const DataList& data, Algorithm** out)
	{
		const std::vector<Graph*> graphs = data.getAll<Graph>();
		if (graphs.size() != 1)
			return false;
		if (out)
			*out = new GraphReindexingAlgorithm(*graphs.front());
		return true;
	}

	std::optional<Graph> renumberFromRoot(const Graph& graph, unsigned long root)
	{
		// New id of each node by its place in ascending id; 0 until the walk reaches it.
		const NodeNumbering numbering(graph);
		std::vector<unsigned long> newIds(numbering.size(), 0);
		std::vector<unsigned long> order;
		order.reserve(numbering.size());
		graph.forEachNode(
			[&](unsigned long id, const Graph::NodeInfo&) {
				order.push_back(id);
				newIds[numbering.index(id)] = order.size();
			},
			root, Graph::TraversalStrategy::DepthFirst);
		const auto newId = [&](unsigned long id) { return newIds[numbering.index(id)]; };
		if (order.size() < static_cast<std::size_t>(graph.numNodes()))
		{
			logLazy(Log::Error, "", [] { return "GraphReindexingAlgorithm requires a connected graph. Please run Partition Graph first."; });
			return std::nullopt;
		}

		std::optional<Graph> result(std::in_place, graph.type(), graph.dimension());
		result->clearFeatureDescriptors();
		result->setMatrix(graph.matrix());
		result->addNodeFeatureDescriptors(graph.nodeFeatureDescriptors());
		result->addEdgeFeatureDescriptors(graph.edgeFeatureDescriptors());
		for (unsigned long id : order)
			result->addOrReplaceNode(newId(id), graph.nodeInfo(id));
		std::vector<Graph::EdgeToAdd> edges;
		edges.reserve(static_cast<std::size_t>(graph.numEdges()));
		graph.forEachEdge([&](const Graph::EdgeInfo& edge, unsigned long a, unsigned long b) { edges.push_back({newId(a), newId(b), edge}); });
		result->addEdges(std::move(edges));
		return result;
	}

	void GraphReindexingAlgorithm::compute()
	{
		if (m_mode.value() == Mode::LargestDiameter)
		{
			if (const std::optional<int> diameter = m_graph.getEdgeFeatureIdx("diameter"))
			{
				const int k = *diameter;
				const std::optional<unsigned long> best = GraphUtils::argmaxNode(m_graph, [k](unsigned long, const Graph::NodeInfo&, const Graph::Adjacency& adjacency) {
					// A directed edge's target holds only a marker: no edge of its own to score.
					if (adjacency.size() != 1 || !adjacency.begin()->second)
						return std::numeric_limits<double>::lowest();
					return adjacency.begin()->second->features[static_cast<std::size_t>(k)];
				});
				if (best)
					m_rootIndex = *best;
			}
			else
				logLazy(Log::Error, "", [] { return "No diameter feature found. Please compute diameter using Compute Features."; });
		}

		const unsigned long root = m_rootIndex;
		if (!m_graph.hasNode(root))
		{
			logLazy(Log::Error, "", [] { return "Invalid root node index selected."; });
			m_status = Error;
			return;
		}

		std::optional<Graph> renumbered = renumberFromRoot(m_graph, root);
		if (!renumbered)
		{
			m_status = Error;
			return;
		}

		if (m_inPlace)
		{
			// Assignment replaces the data part too; the user's name and display options are kept.
			const std::string name = m_graph.name();
			std::vector<std::unique_ptr<DataComponentBase>> kept;
			for (const DataComponentBase* component : m_graph.components().all())
				if (auto copy = component->clone())
					kept.push_back(std::move(copy));
			const Eigen::Matrix4d matrix = m_graph.matrixToWorld();
			m_graph = *renumbered;
			m_graph.setName(name);
			m_graph.setMatrixToWorld(matrix);
			for (auto& component : kept)
				m_graph.components().add(std::move(component));
		}
		else
			m_output = std::make_unique<Graph>(std::move(*renumbered));
		m_status = Success;
	}

	OwningDataList GraphReindexingAlgorithm::takeOutput()
	{
		OwningDataList list;
		list.add(std::move(m_output));
		return list;
	}
}
