// ZeroDiameterFill.cpp - the zero fill of measured diameters. Each zero edge searches outward ring
// by ring until it meets a positive value; a component without one is searched once in all.
#include "graph/ZeroDiameterFill.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

namespace Tervanix
{
	namespace
	{
		/// The entry's value when it holds an edge with a positive value of the feature.
		std::optional<double> positiveValue(const std::optional<Graph::EdgeInfo>& entry, int featureIndex)
		{
			if (!entry || featureIndex < 0 || static_cast<std::size_t>(featureIndex) >= entry->features.size())
				return std::nullopt;
			const double v = entry->features[static_cast<std::size_t>(featureIndex)];
			if (v > 0.0)
				return v;
			return std::nullopt;
		}
	}

	double computeNeighborAverageDiameter(Graph& graph, int featureIndex, const std::unordered_set<unsigned long>& ring, std::unordered_set<unsigned long>& visited)
	{
		std::vector<unsigned long> current(ring.begin(), ring.end());
		while (!current.empty())
		{
			visited.insert(current.begin(), current.end());
			// A fixed order of the ring decides which ring node's entry counts for a shared neighbour.
			std::sort(current.begin(), current.end());
			std::map<unsigned long, std::optional<double>> gathered;
			for (unsigned long id : current)
				for (const auto& [neighbour, entry] : graph.neighborhood(id))
					gathered.try_emplace(neighbour, positiveValue(entry, featureIndex));

			double sum = 0.0;
			int count = 0;
			std::vector<unsigned long> next;
			for (const auto& [neighbour, value] : gathered)
			{
				if (value)
				{
					sum += *value;
					++count;
				}
				if (!visited.contains(neighbour))
					next.push_back(neighbour);
			}
			if (count > 0)
				return sum / count;
			current = std::move(next);
		}
		return 0.0;
	}

	void fillZeroEdgesWithNeighborAverage(Graph& graph, int featureIndex)
	{
		if (featureIndex < 0)
			return;
		const auto k = static_cast<std::size_t>(featureIndex);
		// Nodes of components that hold no positive value. Filling only ever copies positive values,
		// so such a component stays without one for the rest of the pass.
		std::unordered_set<unsigned long> barren;
		graph.editEachEdge([&](Graph::EdgeInfo& edge, unsigned long id1, unsigned long id2) {
			if (k >= edge.features.size() || edge.features[k] != 0.0)
				return;
			if (barren.contains(id1))
				return;
			std::unordered_set<unsigned long> visited;
			const double value = computeNeighborAverageDiameter(graph, featureIndex, {id1, id2}, visited);
			if (value == 0.0)
				barren.insert(visited.begin(), visited.end());
			edge.features[k] = value;
		});
	}
}
