// NodeToEdgeFeatureAlgorithm.h - derives an edge feature from a node feature: the sum, difference
// or mean of the node feature at the two ends of every edge.
#pragma once

#include "graph/Graph.h"
#include "frame/Parameter.h"
#include "sdk/lib/Algorithm.h"

#include <optional>
#include <string>

namespace Tervanix
{
	class NodeToEdgeFeatureAlgorithm : public Algorithm
	{
	public:
		enum class Mode : int
		{
			Sum = 0,
			Difference = 1,
			Average = 2,
		};

		/// The graph receives the edge feature in place and stays the caller's.
		explicit NodeToEdgeFeatureAlgorithm(Graph& graph);
		~NodeToEdgeFeatureAlgorithm() override;

		/// Exactly one graph among the entries; other entries are ignored.
		static bool createCompatible(const DataList& data, Algorithm** out);

		void compute() override;
		/// Always empty: the result is in the input graph.
		OwningDataList takeOutput() override;

		Parameter<Mode> m_mode{"mode", Mode::Sum};
		/// Chosen by name first; "nodeFeatureIndex" serves when no node feature has this name.
		Parameter<std::string> m_nodeFeatureName{"nodeFeatureName", "no feature selected"};
		Parameter<std::optional<int>> m_nodeFeatureIndex{"nodeFeatureIndex"};

	private:
		Graph& m_graph;
	};
}
