// GraphBuilders.cpp - the small graphs tests build again and again.
#include "tests/support/GraphBuilders.h"

namespace Tervanix
{
	Graph makeNumberedGraph(Graph::Type type, unsigned long n, const std::vector<std::pair<unsigned long, unsigned long>>& edges)
	{
		Graph g(type, Graph::Dimension::ThreeD);
		// Node i lies at (i, 0, 0), matching the numbers the edge list refers to.
		for (unsigned long i = 1; i <= n; ++i)
			g.addNode(Graph::NodeInfo(Eigen::Vector3d(static_cast<double>(i), 0, 0), {}));
		for (std::size_t i = 0; i < edges.size(); ++i)
			g.addEdge(edges[i].first, edges[i].second, Graph::EdgeInfo{{static_cast<double>(i)}, {}});
		return g;
	}
}
