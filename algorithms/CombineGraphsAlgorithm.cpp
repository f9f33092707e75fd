// CombineGraphsAlgorithm.cpp - merges graphs into one new graph with world-space positions.
//
// Computes: one graph holding every node and edge of the inputs, in input order; each input's
//   positions are mapped to the world with its matrix, and node ids are numbered afresh from 1.
// Inputs: two or more graphs (only read) of one dimension and with the same feature names in the
//   same order. Directed when any input is directed; an undirected edge then becomes two.
// Result: one graph with the identity matrix and the first input's descriptors, via takeOutput().
// Cost: O(V + E) over all inputs: each is appended store to store.
// Statuses: 0 success; 2 a null input, mixed dimensions or different features; 3 no inputs.

#include "algorithms/CombineGraphsAlgorithm.h"

#include "frame/PluginLog.h"

#include <Eigen/Core>

#include <algorithm>

namespace Tervanix
{
	namespace
	{
		bool sameNames(const std::vector<Graph::FeatureDescriptor>& a, const std::vector<Graph::FeatureDescriptor>& b)
		{
			// Defaults may differ; names and their order may not.
			return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) { return x.name == y.name; });
		}
	}

	CombineGraphsAlgorithm::CombineGraphsAlgorithm(const std::vector<Graph*>& graphs)
		: m_graphs(graphs)
	{
	}

	CombineGraphsAlgorithm::~CombineGraphsAlgorithm() = default;

	bool CombineGraphsAlgorithm::createCompatible(const DataList& data, Algorithm** out)
	{
		const auto graphs = data.getAll<Graph>();
		if (graphs.size() < 2)
			return false;
		if (out)
			*out = new CombineGraphsAlgorithm(graphs);
		return true;
	}

	void CombineGraphsAlgorithm::compute()
	{
		if (m_graphs.empty())
		{
			m_status = IncompleteInput;
			return;
		}
		if (std::find(m_graphs.begin(), m_graphs.end(), nullptr) != m_graphs.end())
		{
			logLazy(Log::Error, "", [] { return "Invalid input. Graphs must be non-empty."; });
			m_status = InvalidInput;
			return;
		}

		const Graph& first = *m_graphs.front();
		const auto hasDimension = [this](Graph::Dimension d) { return std::any_of(m_graphs.begin(), m_graphs.end(), [d](const Graph* g) { return g->dimension() == d; }); };
		if (hasDimension(Graph::Dimension::TwoD) && hasDimension(Graph::Dimension::ThreeD))
		{
			logLazy(Log::Error, "", [] { return "Cannot combine graphs of different dimensions"; });
			m_status = InvalidInput;
			return;
		}
		for (const Graph* g : m_graphs)
			if (!sameNames(g->edgeFeatureDescriptors(), first.edgeFeatureDescriptors()) || !sameNames(g->nodeFeatureDescriptors(), first.nodeFeatureDescriptors()))
			{
				logLazy(Log::Error, "", [] { return "Cannot combine graphs due to incompatible features"; });
				m_status = InvalidInput;
				return;
			}

		const bool directed = std::any_of(m_graphs.begin(), m_graphs.end(), [](const Graph* g) { return g->type() == Graph::Type::Directed; });
		// Built aside and handed over complete, so a failure never leaves a half-combined graph held.
		auto combined = std::make_unique<Graph>(directed ? Graph::Type::Directed : Graph::Type::Undirected, first.dimension());
		combined->clearFeatureDescriptors();
		combined->addNodeFeatureDescriptors(first.nodeFeatureDescriptors());
		combined->addEdgeFeatureDescriptors(first.edgeFeatureDescriptors());

		for (const Graph* g : m_graphs)
		{
			const Eigen::Matrix4d m = g->matrixToWorld();
			const Eigen::Matrix3d rotation = m.topLeftCorner<3, 3>();
			const Eigen::Vector3d translation = m.topRightCorner<3, 1>();
			// Store to store: the new ids follow the old ones' order, and an undirected input's edges
			// come in both directions into a directed result.
			combined->appendRenumbered(*g, [&](Graph::NodeInfo& node) {
				// Affine only: the matrices placing graphs have no perspective part.
				node.position = rotation * node.position + translation;
			});
		}

		m_combined = std::move(combined);
		m_status = Success;
	}

	OwningDataList CombineGraphsAlgorithm::takeOutput()
	{
		OwningDataList list;
		list.add(std::move(m_combined));
		return list;
	}
}
