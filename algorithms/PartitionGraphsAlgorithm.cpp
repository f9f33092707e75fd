// PartitionGraphsAlgorithm.cpp - one new graph per connected component, small components dropped.
//
// Computes: the connected components of a graph (weakly connected for a directed graph: an edge
//   joins its nodes whichever way it points), each copied into a graph of its own.
// Inputs: one graph (only read); "minComponentSize", the smallest node count kept.
// Result: the component graphs, largest first, via takeOutput(); none when every component is
//   smaller than "minComponentSize" (or it is negative), which is warned of with the reason.
// Cost: O(V log V + E) for the components (union-find over the edges), plus the copies.
// Statuses: always 0.

#include "algorithms/PartitionGraphsAlgorithm.h"

#include "graph/DisjointSets.h"
#include "graph/GraphErrors.h"
#include "graph/NodeNumbering.h"
#include "frame/PluginLog.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace Tervanix
{
	namespace
	{
		std::string explainNoneKept(const std::vector<std::size_t>& sizes, int minComponentSize, const std::string& what)
		{
			// The sizes are compared as unsigned counts, where a negative one exceeds every piece.
			if (minComponentSize < 0)
				return fmt::format("The partition kept no piece of {}: a negative minComponentSize ({}) drops every piece. "
								   "Set minComponentSize to 0 to keep every piece, or to the fewest nodes a piece must have.",
					what, minComponentSize);
			const std::size_t largest = sizes.empty() ? 0 : *std::max_element(sizes.begin(), sizes.end());
			return fmt::format("The partition kept no piece of {}: minComponentSize ({}) asks for pieces of at least that many nodes, and the "
							   "largest of its {} {} has {} nodes. Set minComponentSize to {} or less to keep it (0 keeps every piece).",
				what, minComponentSize, sizes.size(), sizes.size() == 1 ? "piece" : "pieces", largest, largest);
		}

		std::vector<std::size_t> componentSizes(const std::vector<int>& labels, int count)
		{
			std::vector<std::size_t> sizes(static_cast<std::size_t>(count), 0);
			for (const int label : labels)
				++sizes[static_cast<std::size_t>(label)];
			return sizes;
		}
	}

	PartitionGraphsAlgorithm::PartitionGraphsAlgorithm(const Graph& graph)
		: m_graph(graph)
	{
		registerParameter(&m_minComponentSize);
	}

	PartitionGraphsAlgorithm::~PartitionGraphsAlgorithm() = default;

	bool PartitionGraphsAlgorithm::createCompatible(const DataList& data, Algorithm** out)
	{
		const auto graphs = data.getAll<Graph>();
		if (graphs.size() != 1)
			return false;
		if (out)
			*out = new PartitionGraphsAlgorithm(*graphs.front());
		return true;
	}

	void PartitionGraphsAlgorithm::compute()
	{
		// What partition(computeConnectedComponents()) makes, without a set of ids per component in
		// between: one pass in ascending id lists each component's ids as the graph copy wants them.
		const NodeNumbering numbering(m_graph);
		std::vector<int> labels;
		const int count = labelComponents(m_graph, numbering, labels);
		const std::vector<std::size_t> sizes = componentSizes(labels, count);

		// Compared as unsigned 64-bit after sign extension: 0 and 1 keep every component, and a
		// negative size drops all of them.
		const auto minSize = static_cast<std::uint64_t>(static_cast<std::int64_t>(m_minComponentSize.value()));
		std::vector<std::vector<unsigned long>> idsOfLabel(static_cast<std::size_t>(count));
		for (std::size_t label = 0; label < sizes.size(); ++label)
			if (sizes[label] >= minSize)
				idsOfLabel[label].reserve(sizes[label]);
		for (std::size_t i = 0; i < labels.size(); ++i)
			if (const auto label = static_cast<std::size_t>(labels[i]); sizes[label] >= minSize)
				idsOfLabel[label].push_back(numbering.id(i));

		m_outputs.clear();
		for (const std::vector<unsigned long>& ids : idsOfLabel)
			if (!ids.empty())
				m_outputs.push_back(m_graph.inducedSubgraph(ids));
		// Stable, so graphs of equal size stay in the order of their smallest source id.
		std::stable_sort(m_outputs.begin(), m_outputs.end(), [](const auto& a, const auto& b) { return a->numNodes() > b->numNodes(); });
		// Nothing handed out is no result, and whoever gets nothing should learn why.
		if (m_outputs.empty() && !sizes.empty() && m_explainsEmptyResult)
			logLazy(Log::Warning, "", [&] { return explainNoneKept(sizes, m_minComponentSize.value(), "the graph"); });
		m_status = Success;
	}

	std::string PartitionGraphsAlgorithm::explainEmptyResult(const Graph& graph, int minComponentSize, const std::string& what)
	{
		const NodeNumbering numbering(graph);
		std::vector<int> labels;
		const int count = labelComponents(graph, numbering, labels);
		return explainNoneKept(componentSizes(labels, count), minComponentSize, what);
	}

	OwningDataList PartitionGraphsAlgorithm::takeOutput()
	{
		OwningDataList list(std::move(m_outputs));
		m_outputs.clear();
		return list;
	}

	int PartitionGraphsAlgorithm::labelComponents(const Graph& graph, const NodeNumbering& numbering, std::vector<int>& labels)
	{
		if (graph.type() == Graph::Type::Directed)
			logLazy(Log::Warning, "", [] { return "Directed Graph. Computing weakly connected components."; });

		// Union-find over the entries: every edge joins its two ends whichever way it points (a
		// directed edge leaves a marker on its target), which is what weak connectivity asks of a
		// directed graph. Each pair is joined once, from its lower id; the node's own index is its
		// position in the ascending walk, so only the neighbour is looked up.
		const std::size_t n = numbering.size();
		DisjointSets sets(n);
		int index = 0;
		graph.forEachNodeReadingEntries([&](unsigned long id, const Graph::NodeInfo&, const Graph::Adjacency& adjacency) {
			for (auto entry = adjacency.upper_bound(id); entry != adjacency.end(); ++entry)
				sets.unite(index, static_cast<int>(numbering.index(entry->first)));
			++index;
		});

		// Nodes in ascending id: a component's label is fixed by its smallest node id.
		labels.assign(n, -1);
		std::vector<int> labelOfRoot(n, -1);
		int count = 0;
		for (std::size_t i = 0; i < n; ++i)
		{
			int& label = labelOfRoot[static_cast<std::size_t>(sets.find(static_cast<int>(i)))];
			if (label < 0)
				label = count++;
			labels[i] = label;
		}
		return count;
	}

	PartitionGraphsAlgorithm::ComponentMap PartitionGraphsAlgorithm::computeConnectedComponents(const Graph& graph)
	{
		const NodeNumbering numbering(graph);
		std::vector<int> labels;
		const int count = labelComponents(graph, numbering, labels);
		ComponentMap components;
		std::vector<std::set<unsigned long>*> idsOfLabel(static_cast<std::size_t>(count));
		for (int label = 0; label < count; ++label)
			idsOfLabel[static_cast<std::size_t>(label)] = &components[label];
		for (std::size_t i = 0; i < labels.size(); ++i)
		{
			std::set<unsigned long>& ids = *idsOfLabel[static_cast<std::size_t>(labels[i])];
			ids.insert(ids.end(), numbering.id(i));
		}
		return components;
	}

	std::vector<std::unique_ptr<Graph>> PartitionGraphsAlgorithm::partition(const Graph& graph, const ComponentMap& components)
	{
		std::vector<std::unique_ptr<Graph>> result;
		result.reserve(components.size());
		if (components.empty())
			return result;

		const NodeNumbering numbering(graph);
		std::vector<char> placed(numbering.size(), 0);
		for (const auto& [label, ids] : components)
			for (const unsigned long id : ids)
			{
				char& once = placed[numbering.index(id)];
				if (once)
					throw std::invalid_argument(fmt::format("node {} is listed in two components; a node belongs to one", id));
				once = 1;
			}

		// The graph renumbers a component's nodes 1, 2, ... in ascending id and copies every edge
		// between them, as adding the nodes and then the edges one by one does.
		std::vector<unsigned long> ids;
		for (const auto& [label, component] : components)
		{
			ids.assign(component.begin(), component.end());
			std::size_t leaving = 0;
			result.push_back(graph.inducedSubgraph(ids, &leaving));
			// An edge to a node of another component: the new id it would need does not exist.
			if (leaving != 0)
				throwMissingEntry();
		}
		return result;
	}
}
