// GraphReindexingAlgorithm.h - renumbers a connected graph depth-first from a root: the root gets
// id 1 and every node the next id when the walk reaches it.
#pragma once

#include "graph/Graph.h"
#include "frame/Parameter.h"
#include "sdk/lib/Algorithm.h"

#include <memory>
#include <optional>

namespace Tervanix
{
	class GraphReindexingAlgorithm : public Algorithm
	{
	public:
		enum class Mode : int
		{
			Manual = 0,
			/// The end node of the terminal edge with the largest "diameter".
			LargestDiameter = 1,
		};

		/// The graph stays the caller's; it is changed only with "inPlace".
		explicit GraphReindexingAlgorithm(Graph& graph);
		~GraphReindexingAlgorithm() override;

		/// Exactly one graph among the entries; other entries are ignored.
		static bool createCompatible(const DataList& data, Algorithm** out);

		void compute() override;
		/// The renumbered graph of the last successful run without "inPlace" (once); else empty.
		OwningDataList takeOutput() override;

		Parameter<Mode> m_mode{"mode", Mode::Manual};
		Parameter<unsigned long> m_rootIndex{"rootIndex", 0};
		Parameter<bool> m_inPlace{"inPlace", false};

	private:
		Graph& m_graph;
		std::unique_ptr<Graph> m_output;
	};

	/// The graph renumbered depth-first from root (ids 1..n, root first), with the input's type,
	/// dimension, matrix, descriptors, node and edge records. No graph, after logging why, when
	/// some node cannot be reached from root. root must be a node of the graph.
	std::optional<Graph> renumberFromRoot(const Graph& graph, unsigned long root);
}
