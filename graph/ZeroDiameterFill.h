// ZeroDiameterFill.h - fills edges whose diameter is exactly 0 with the mean of the nearest positive
// diameters in the graph.
#pragma once

#include "graph/Graph.h"

#include <unordered_set>

namespace Tervanix
{
	/// Visits every edge once (undirected edges from their lower id, ascending); an edge whose value
	/// of the feature is exactly 0 (-0 too) gets computeNeighborAverageDiameter of its two nodes.
	/// Edges filled earlier in the pass count as positive neighbours for later ones. Other values,
	/// NaN included, stay. A connected component without any positive value is searched once, not
	/// once per edge: its edges keep 0.
	void fillZeroEdgesWithNeighborAverage(Graph& graph, int featureIndex);

	/// The ring search: the mean of the positive values of the feature on the nearest ring of edges
	/// around the ring of nodes that has any, 0 when none is reachable. Ring after ring, every entry
	/// of the ring's nodes (markers too) is gathered once per neighbour id, taking the entry of the
	/// lowest ring node that has it; the values > 0 of the engaged ones are averaged in ascending
	/// neighbour id. Without any, the unvisited neighbours form the next ring. The ids of every ring
	/// searched are added to visited. Ids of the ring must be nodes (std::out_of_range otherwise).
	double computeNeighborAverageDiameter(Graph& graph, int featureIndex, const std::unordered_set<unsigned long>& ring, std::unordered_set<unsigned long>& visited);
}
