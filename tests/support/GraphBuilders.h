// GraphBuilders.h - the small graphs tests build again and again.
#pragma once

#include "graph/Graph.h"

#include <utility>
#include <vector>

namespace Tervanix
{
	/// Nodes 1..n at (id, 0, 0) and the given edges in order, edge i with the diameter i.
	Graph makeNumberedGraph(Graph::Type type, unsigned long n, const std::vector<std::pair<unsigned long, unsigned long>>& edges = {});
}
