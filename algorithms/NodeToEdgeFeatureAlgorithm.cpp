// NodeToEdgeFeatureAlgorithm.cpp - node feature to edge feature.
//
// Computes: for every edge, from node feature k at its two ends, "NodeFeatureSum" (a + b),
//   "NodeFeatureDifference" (|a - b| undirected, source minus target directed) or
//   "NodeFeatureAverage" ((a + b) / 2); the edge feature is created when missing.
// Inputs: one graph, changed in place. k is the node feature named "nodeFeatureName", else
//   "nodeFeatureIndex".
// Result: the input graph; takeOutput() is empty.
// Cost: O(V + E).
// Statuses: 0 success (also for an unknown mode value); 2 no node features, or neither the name
//   nor an index in range selects one (nothing written).
#include "algorithms/NodeToEdgeFeatureAlgorithm.h"

#include "graph/GraphUtils.h"
#include "frame/PluginLog.h"

#include <cmath>

namespace Tervanix
{
	NodeToEdgeFeatureAlgorithm::NodeToEdgeFeatureAlgorithm(Graph& graph)
		: m_graph(graph)
	{
		registerParameter(&m_mode);
		registerParameter(&m_nodeFeatureName);
		registerParameter(&m_nodeFeatureIndex);
		m_mode.setParamType(ParamTypeHint::Enumeration);
		m_mode.setAttribute("values", "Sum, Difference, Average");
		std::string names;
		for (const Graph::FeatureDescriptor& d : graph.nodeFeatureDescriptors())
			names += (names.empty() ? "" : ",") + d.name;
		m_nodeFeatureName.setParamType(ParamTypeHint::Enumeration);
		m_nodeFeatureName.setAttribute("values", names);
	}

	NodeToEdgeFeatureAlgorithm::~NodeToEdgeFeatureAlgorithm() = default;

	bool NodeToEdgeFeatureAlgorithm::createCompatible(const DataList& data, Algorithm** out)
	{
		const std::vector<Graph*> graphs = data.getAll<Graph>();
		if (graphs.size() != 1)
			return false;
		if (out)
			*out = new NodeToEdgeFeatureAlgorithm(*graphs.front());
		return true;
	}

	void NodeToEdgeFeatureAlgorithm::compute()
	{
		const std::size_t count = m_graph.nodeFeatureDescriptors().size();
		if (count == 0)
		{
			logLazy(Log::Error, "", [] { return "No node features found."; });
			m_status = InvalidInput;
			return;
		}

		std::optional<int> k = m_graph.getNodeFeatureIdx(m_nodeFeatureName);
		if (!k)
			k = m_nodeFeatureIndex.value();
		// An index outside the descriptors selects nothing; compared as signed, so -1 is caught.
		if (!k || *k < 0 || static_cast<std::size_t>(*k) >= count)
		{
			logLazy(Log::Error, "", [] { return "Selected node feature does not exist."; });
			m_status = InvalidInput;
			return;
		}

		const unsigned long index = static_cast<unsigned long>(*k);
		switch (m_mode.value())
		{
		case Mode::Sum:
			GraphUtils::transformNodeFeatureToEdge(m_graph, index, [](double a, double b) { return a + b; }, "NodeFeatureSum");
			break;
		case Mode::Difference:
			if (m_graph.type() == Graph::Type::Directed)
				GraphUtils::transformNodeFeatureToEdge(m_graph, index, [](double a, double b) { return a - b; }, "NodeFeatureDifference");
			else
				GraphUtils::transformNodeFeatureToEdge(m_graph, index, [](double a, double b) { return std::abs(a - b); }, "NodeFeatureDifference");
			break;
		case Mode::Average:
			GraphUtils::transformNodeFeatureToEdge(m_graph, index, [](double a, double b) { return (a + b) * 0.5; }, "NodeFeatureAverage");
			break;
		}
		m_status = Success;
	}

	OwningDataList NodeToEdgeFeatureAlgorithm::takeOutput()
	{
		return {};
	}
}
