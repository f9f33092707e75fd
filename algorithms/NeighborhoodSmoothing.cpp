// NeighborhoodSmoothing.cpp - ceil(strength) passes of averaging with the neighbours, every node
// moving from the positions at the start of its pass. O(passes * (V + E)), on arrays by node index.
#include "algorithms/NeighborhoodSmoothing.h"

#include "graph/NodeNumbering.h"

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <utility>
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
		const auto count = static_cast<std::int64_t>(n);
		// What moves a node: its rule, and its pulls written to out when it is given.
		auto pullsOf = [&](unsigned long id, const Graph::Adjacency& adjacency, std::size_t* out) {
			std::size_t made = 0;
			if (adjacency.size() == 1)
			{
				const unsigned long m = adjacency.begin()->first;
				const Graph::Adjacency& middle = graph.neighborhood(m);
				if (!preserveTerminalEdges && middle.size() == 2)
				{
					const unsigned long o = middle.begin()->first == id ? middle.rbegin()->first : middle.begin()->first;
					if (out)
					{
						out[0] = numbering.index(m);
						out[1] = numbering.index(o);
					}
					made = 2;
				}
				return std::pair(made ? Rule::Chain : Rule::Stay, made);
			}
			// Only edges leaving this node pull it; markers of incoming edges do not.
			for (const auto& [j, entry] : adjacency)
				if (entry)
				{
					if (out)
						out[made] = numbering.index(j);
					++made;
				}
			return std::pair(made ? Rule::Average : Rule::Stay, made);
		};
		const bool parallel = count >= kParallelSmoothingNodes && omp_get_max_threads() > 1;
		if (!parallel)
		{
			std::size_t a = 0;
			graph.forEachNode([&](unsigned long id, const Graph::NodeInfo& node, const Graph::Adjacency& adjacency) {
				positions[a] = node.position;
				const std::size_t at = pulls.size();
				pulls.resize(at + std::max<std::size_t>(adjacency.size(), 2));
				const auto [rule, made] = pullsOf(id, adjacency, pulls.data() + at);
				pulls.resize(at + made);
				rules[a] = rule;
				firstPull[++a] = pulls.size();
			});
		}
		else
		{
			// Node by node through the numbering, side by side: first each node's rule and number
			// of pulls, then, with the ranges known, the pulls themselves.
#pragma omp parallel for schedule(static)
			for (std::int64_t a = 0; a < count; ++a)
			{
				const unsigned long id = numbering.id(static_cast<std::size_t>(a));
				const auto [rule, made] = pullsOf(id, graph.neighborhood(id), nullptr);
				rules[static_cast<std::size_t>(a)] = rule;
				firstPull[static_cast<std::size_t>(a) + 1] = made;
				positions[static_cast<std::size_t>(a)] = graph.nodeInfo(id).position;
			}
			for (std::size_t a = 0; a < n; ++a)
				firstPull[a + 1] += firstPull[a];
			pulls.resize(firstPull[n]);
#pragma omp parallel for schedule(static)
			for (std::int64_t a = 0; a < count; ++a)
				if (rules[static_cast<std::size_t>(a)] != Rule::Stay)
				{
					const unsigned long id = numbering.id(static_cast<std::size_t>(a));
					pullsOf(id, graph.neighborhood(id), pulls.data() + firstPull[static_cast<std::size_t>(a)]);
				}
		}

		// Nodes and edges stay from round to round too: a round goes on from the positions of the last.
		// Each pass reads one array and writes the other, so the nodes of a pass can move in any
		// order, on any thread, with the same result.
		const std::int64_t steps = passes * std::max(rounds, 1);
#pragma omp parallel if (parallel)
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
		std::size_t i = 0;
		graph.editEachNode([&](unsigned long, Graph::NodeInfo& node) { node.position = positions[i++]; });
	}
}
