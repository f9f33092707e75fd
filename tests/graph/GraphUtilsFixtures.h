// GraphUtilsFixtures.h - small graphs with known answers for the utility tests.
#pragma once

#include "graph/Graph.h"

#include <Eigen/Core>

#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace Tervanix::UtilsFixtures
{
	using Type = Graph::Type;
	using NodeInfo = Graph::NodeInfo;
	using EdgeInfo = Graph::EdgeInfo;

	/// An edge with a value for edge feature 0 ("diameter").
	struct E
	{
		unsigned long a;
		unsigned long b;
		double value = 0.0;
	};

	/// Nodes with the given ids at (id, 0, 0), then the edges in order.
	inline std::unique_ptr<Graph> makeGraph(Type type, const std::vector<unsigned long>& ids, const std::vector<E>& edges)
	{
		auto g = std::make_unique<Graph>(type, Graph::Dimension::ThreeD);
		for (unsigned long id : ids)
			g->addOrReplaceNode(id, NodeInfo(Eigen::Vector3d(static_cast<double>(id), 0, 0), {}));
		for (const E& e : edges)
			g->addEdge(e.a, e.b, EdgeInfo{{e.value}, {}});
		return g;
	}

	/// Nodes 1..n.
	inline std::vector<unsigned long> ids(unsigned long n)
	{
		std::vector<unsigned long> out;
		for (unsigned long i = 1; i <= n; ++i)
			out.push_back(i);
		return out;
	}

	/// Edge feature featureIndex of a's entry for b, or NaN when there is no edge.
	inline double edgeValue(const Graph& g, unsigned long a, unsigned long b, int featureIndex = 0)
	{
		const std::optional<EdgeInfo>& e = g.edge(a, b);
		return e ? e->features.at(featureIndex) : std::numeric_limits<double>::quiet_NaN();
	}
}
