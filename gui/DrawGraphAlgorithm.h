// DrawGraphAlgorithm.h - the "Draw or edit Graph" algorithm: makes an empty graph to draw into, or
// takes a selected graph for editing; the drawing itself happens in its controller.
#pragma once

#include "graph/Graph.h"
#include "frame/Parameter.h"
#include "sdk/lib/Algorithm.h"

#include <memory>

namespace Tervanix
{
	class DrawGraphAlgorithm : public Algorithm
	{
	public:
		/// With a graph: that graph is edited in place (not owned). Null: compute() makes a new one.
		explicit DrawGraphAlgorithm(Graph* graph);
		~DrawGraphAlgorithm() override;

		/// An empty list (a new graph) or exactly one entry that is a graph (editing it).
		static bool createCompatible(const DataList& data, Algorithm** out);

		/// Without an input graph: a new, empty graph of the chosen type and dimension replaces one
		/// still held. With one: nothing. Never sets the status.
		void compute() override;
		/// The new graph, when one is held; the algorithm holds none afterwards.
		OwningDataList takeOutput() override;

		Graph* inputGraph() const { return m_inputGraph; }
		/// The new graph held until takeOutput(), or null.
		Graph* newGraph() const { return m_newGraph.get(); }

		Parameter<Graph::Dimension> m_dimensions{"dimensions", Graph::Dimension::TwoD};
		Parameter<Graph::Type> m_type{"type", Graph::Type::Undirected};

	private:
		std::unique_ptr<Graph> m_newGraph;
		Graph* m_inputGraph;
	};
}
