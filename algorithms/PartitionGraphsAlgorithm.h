// PartitionGraphsAlgorithm.h - splits a graph into one graph per (weakly) connected component.
#pragma once

#include "graph/Graph.h"
#include "graph/NodeNumbering.h"
#include "frame/Parameter.h"
#include "sdk/lib/Algorithm.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Tervanix
{
	class PartitionGraphsAlgorithm : public Algorithm
	{
	public:
		/// Component label (0, 1, ... in the order of each component's smallest node id) to its node ids.
		using ComponentMap = std::map<int, std::set<unsigned long>>;

		/// The graph stays the caller's and is only read.
		explicit PartitionGraphsAlgorithm(const Graph& graph);
		~PartitionGraphsAlgorithm() override;

		/// Exactly one graph among the entries; other entries are ignored.
		static bool createCompatible(const DataList& data, Algorithm** out);

		void compute() override;
		/// The component graphs, largest first; the algorithm holds none afterwards.
		OwningDataList takeOutput() override;

		/// Components of an undirected graph, weakly connected components of a directed one.
		static ComponentMap computeConnectedComponents(const Graph& graph);
		/// labels[i]: the component of the node with index i, numbered 0, 1, ... in the order of
		/// each component's smallest id. Returns the number of components.
		static int labelComponents(const Graph& graph, const NodeNumbering& numbering, std::vector<int>& labels);
		/// One new graph per map entry, in label order, with the source's type, dimension, matrix and
		/// descriptors; node ids run from 1 in ascending source id. Throws std::out_of_range
		/// ("map::at") when an edge leaves its component or a listed id is not a node, and
		/// std::invalid_argument when a node is listed in two components.
		static std::vector<std::unique_ptr<Graph>> partition(const Graph& graph, const ComponentMap& components);

		/// Why no component of `graph` reaches minComponentSize, for a graph with nodes: the size of
		/// the largest and the value that keeps it. `what` names the graph in the text.
		static std::string explainEmptyResult(const Graph& graph, int minComponentSize, const std::string& what = "the graph");
		/// compute() logs that explanation as a warning when it keeps nothing of a graph with nodes,
		/// unless a caller that explains the outcome itself turns it off.
		void setExplainsEmptyResult(bool explains) { m_explainsEmptyResult = explains; }

		/// The graphs held until takeOutput().
		const std::vector<std::unique_ptr<Graph>>& outputs() const { return m_outputs; }

		/// Components with fewer nodes are dropped; any negative value drops every component.
		Parameter<int> m_minComponentSize{"minComponentSize", 1};

	private:
		const Graph& m_graph;
		std::vector<std::unique_ptr<Graph>> m_outputs;
		bool m_explainsEmptyResult = true;
	};
}
