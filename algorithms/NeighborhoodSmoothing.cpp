// NeighborhoodSmoothing.cpp - ceil(strength) passes of averaging with the neighbours, every node
// moving from the positions at the start of its pass. O(passes * (V + E)), on arrays by node index.
#include "algorithms/NeighborhoodSmoothing.h"

#include "graph/NodeNumbering.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Tervanix
{
	namespace
	{
		/// From this many nodes the passes run on all threads.
		constexpr std::int64_t kParallelSmoothingNodes = 8192;
	}

	void neighborhoodSmoothing(Graph& graph, double strength, bool preserveTerminalEdges, int rounds)
	{
		// Also false for NaN; an infinite strength would never finish.
		if (!(strength > 0.0) || !std::isfinite(strength))
			return;

		// Counted in whole passes, so that a strength beyond 2^53 cannot stall the countdown.
		const auto passes = static_cast<std::int64_t>(std::min(std::ceil(strength), kMaxSmoothingPasses));
		// Nodes and edges stay as they are while smoothing: what moves each node is found once, by
		// node index, and the passes run on arrays; the graph is written once at the end.
		const NodeNumbering numbering(graph);
		const std::size_t n = numbering.size();
		enum class Rule : std::uint8_t { Stay, Chain, Average };
		std::vector<Rule> rules(n, Rule::Stay);
		// Per node its range in pulls: for Chain the chain's next two nodes m and o, for Average
		// the neighbours it has edges to, in the order of its entries.
		std::vector<std::size_t> firstPull(n + 1, 0);
		std::vector<std::size_t> pulls;
		std::vector<Eigen::Vector3d> positions(n), before(n);
		std::size_t i = 0;
		graph.forEachNode([&](unsigned long id, const Graph::NodeInfo& node, const Graph::Adjacency& adjacency) {
			positions[i] = node.position;
			if (adjacency.size() == 1)
			{
				const unsigned long m = adjacency.begin()->first;
				const Graph::Adjacency& middle = graph.neighborhood(m);
				if (!preserveTerminalEdges && middle.size() == 2)
				{
					const unsigned long o = middle.begin()->first == id ? middle.rbegin()->first : middle.begin()->first;
					rules[i] = Rule::Chain;
					pulls.push_back(numbering.index(m));
					pulls.push_back(numbering.index(o));
				}
			}
			else
			{
				// Only edges leaving this node pull it; markers of incoming edges do not.
				for (const auto& [j, entry] : adjacency)
					if (entry)
						pulls.push_back(numbering.index(j));
				if (pulls.size() > firstPull[i])
					rules[i] = Rule::Average;
			}
			firstPull[++i] = pulls.size();
		});

		// Nodes and edges stay from round to round too: a round goes on from the positions of the last.
		// Each pass reads one array and writes the other, so the nodes of a pass can move in any
		// order, on any thread, with the same result.
		const std::int64_t steps = passes * std::max(rounds, 1);
		const auto count = static_cast<std::int64_t>(n);
#pragma omp parallel if (count >= kParallelSmoothingNodes)
		for (std::int64_t step = 0; step < steps; ++step)
		{
			const std::int64_t pass = step % passes;
			const double width = std::min(1.0, strength - static_cast<double>(pass));
			const double k = std::exp(-0.5 / (width * width));
			const std::vector<Eigen::Vector3d>& from = step % 2 == 0 ? positions : before;
			std::vector<Eigen::Vector3d>& to = step % 2 == 0 ? before : positions;
#pragma omp for schedule(static)
			for (std::int64_t a = 0; a < count; ++a)
			{
				const Eigen::Vector3d& x = from[a];
				const std::size_t* p = pulls.data() + firstPull[a];
				switch (rules[a])
				{
				case Rule::Stay:
					to[a] = x;
					break;
				case Rule::Chain:
				{
					const Eigen::Vector3d& pm = from[p[0]];
					const Eigen::Vector3d& po = from[p[1]];
					// Continue the chain o-m beyond m at the terminal edge's present length.
					const Eigen::Vector3d target = pm + (x - pm).norm() * unitOrZero(pm - po);
					to[a] = (x + k * target) / (1.0 + k);
					break;
				}
				case Rule::Average:
				{
					Eigen::Vector3d sum = Eigen::Vector3d::Zero();
					const int pullCount = static_cast<int>(firstPull[a + 1] - firstPull[a]);
					for (int c = 0; c < pullCount; ++c)
						sum += from[p[c]];
					to[a] = (x + k * sum) / (1.0 + k * pullCount);
					break;
				}
				}
			}
		}
		if (steps % 2 == 1)
			positions.swap(before);
		i = 0;
		graph.editEachNode([&](unsigned long, Graph::NodeInfo& node) { node.position = positions[i++]; });
	}
}
