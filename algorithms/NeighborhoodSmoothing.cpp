// NeighborhoodSmoothing.cpp - ceil(strength) passes of averaging with the neighbours, every node
// moving from the positions at the start of its pass. O(passes * (V + E)).
#include "algorithms/NeighborhoodSmoothing.h"

#include "graph/NodeNumbering.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Tervanix
{
	void neighborhoodSmoothing(Graph& graph, double strength, bool preserveTerminalEdges)
	{
		// Also false for NaN; an infinite strength would never finish.
		if (!(strength > 0.0) || !std::isfinite(strength))
			return;

		// Counted in whole passes, so that a strength beyond 2^53 cannot stall the countdown.
		const auto passes = static_cast<std::int64_t>(std::min(std::ceil(strength), kMaxSmoothingPasses));
		// Positions by node index: nodes are neither added nor removed while smoothing.
		const NodeNumbering numbering(graph);
		std::vector<Eigen::Vector3d> positions(numbering.size());
		const auto before = [&](unsigned long id) -> const Eigen::Vector3d& { return positions[numbering.index(id)]; };
		for (std::int64_t pass = 0; pass < passes; ++pass)
		{
			const double width = std::min(1.0, strength - static_cast<double>(pass));
			const double k = std::exp(-0.5 / (width * width));

			// Every node moves from the positions at the start of the pass.
			std::size_t i = 0;
			graph.forEachNode([&](unsigned long, const Graph::NodeInfo& node) { positions[i++] = node.position; });

			graph.editEachNode([&](unsigned long id, Graph::NodeInfo& node, const Graph::Adjacency& adjacency) {
				const Eigen::Vector3d x = node.position;
				if (adjacency.size() == 1)
				{
					if (preserveTerminalEdges)
						return;
					const unsigned long m = adjacency.begin()->first;
					const Graph::Adjacency& middle = graph.neighborhood(m);
					if (middle.size() != 2)
						return;
					const unsigned long o = middle.begin()->first == id ? middle.rbegin()->first : middle.begin()->first;
					const Eigen::Vector3d& pm = before(m);
					const Eigen::Vector3d& po = before(o);
					// Continue the chain o-m beyond m at the terminal edge's present length.
					const Eigen::Vector3d target = pm + (x - pm).norm() * unitOrZero(pm - po);
					node.position = (x + k * target) / (1.0 + k);
					return;
				}

				Eigen::Vector3d sum = Eigen::Vector3d::Zero();
				int count = 0;
				for (const auto& [j, entry] : adjacency)
				{
					// Only edges leaving this node pull it; markers of incoming edges do not.
					if (!entry)
						continue;
					sum += before(j);
					++count;
				}
				if (count == 0)
					return;
				node.position = (x + k * sum) / (1.0 + k * count);
			});
		}
	}
}
