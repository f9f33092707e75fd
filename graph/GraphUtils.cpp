// GraphUtils.cpp - leaves, linear chains, the cycle test, hop distances and shortest paths.
#include "graph/GraphUtils.h"

#include "graph/ComputeCommonGraphFeaturesAlgorithm.h"
#include "graph/DisjointSets.h"
#include "graph/NodeNumbering.h"
#include "frame/PluginLog.h"
#include "sdk/lib/SaveNotice.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <queue>
#include <stdexcept>

namespace Tervanix::GraphUtils
{
	namespace
	{
		/// The features that a notice names, kept beside it until they are measured again: those
		/// measured before node positions changed, and those that drawn edges hold at their
		/// defaults.
		class StaleFeatures : public TemporaryDataComponent
		{
		public:
			std::vector<std::string> moved;
			std::vector<std::string> drawn;
		};

		/// "a", "a and b", "a, b and c".
		std::string listed(const std::vector<std::string>& items)
		{
			std::string list;
			for (std::size_t i = 0; i < items.size(); ++i)
				list += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
			return list;
		}

		std::string quotedList(const std::vector<std::string>& names)
		{
			std::vector<std::string> quoted;
			for (const std::string& name : names)
				quoted.push_back("\"" + name + "\"");
			return listed(quoted);
		}

		void updateNotice(Graph& graph, const StaleFeatures& stale)
		{
			std::string text;
			if (!stale.moved.empty())
			{
				const bool one = stale.moved.size() == 1;
				text = "Node positions changed after the edge feature" + std::string(one ? " " : "s ") + quotedList(stale.moved) + (one ? " was" : " were") + " measured; " +
					   (one ? "it keeps its value" : "they keep their values") + " for the old positions.";
			}
			if (!stale.drawn.empty())
			{
				const bool one = stale.drawn.size() == 1;
				std::vector<std::string> defaults;
				for (const std::string& name : stale.drawn)
				{
					// A feature dropped since the edges were drawn has no default to name.
					const auto index = graph.getEdgeFeatureIdx(name);
					defaults.push_back(index ? fmt::format("{}", graph.edgeFeatureDescriptors()[static_cast<std::size_t>(*index)].defaultValue) : "none");
				}
				text += std::string(text.empty() ? "" : " ") + "Edges were drawn with the edge feature" + (one ? " " : "s ") + quotedList(stale.drawn) + " at " + (one ? "its default" : "their defaults") + " (" +
						listed(defaults) + "), not measured.";
			}
			std::vector<std::string> all = stale.moved;
			for (const std::string& name : stale.drawn)
				if (std::find(all.begin(), all.end(), name) == all.end())
					all.push_back(name);
			text += std::string(" Graph.ComputeFeatures (Compute Features) measures ") + (all.size() == 1 ? "it" : "them") + (stale.moved.empty() ? "." : " again.");
			graph.components().getOrCreate<SaveNotice>().text = text;
		}

		/// Adds the measured edge features that the graph holds to a list of the notice.
		void noteMeasuredFeatures(Graph& graph, std::vector<std::string> StaleFeatures::*list)
		{
			StaleFeatures* stale = graph.components().get<StaleFeatures>();
			for (const char* name : {"length", "diameter", "crossSection"})
			{
				if (!graph.getEdgeFeatureIdx(name))
					continue;
				if (!stale)
					stale = &graph.components().getOrCreate<StaleFeatures>();
				std::vector<std::string>& names = stale->*list;
				if (std::find(names.begin(), names.end(), name) == names.end())
					names.emplace_back(name);
			}
			if (stale)
				updateNotice(graph, *stale);
		}
	}

	void notePositionsChanged(Graph& graph)
	{
		noteMeasuredFeatures(graph, &StaleFeatures::moved);
	}

	void noteEdgesDrawn(Graph& graph)
	{
		noteMeasuredFeatures(graph, &StaleFeatures::drawn);
	}

	void noteFeaturesMeasured(Graph& graph, const std::vector<std::string>& names)
	{
		StaleFeatures* stale = graph.components().get<StaleFeatures>();
		if (!stale)
			return;
		const auto isStale = [&](const std::string& name) {
			return std::find(stale->moved.begin(), stale->moved.end(), name) != stale->moved.end() || std::find(stale->drawn.begin(), stale->drawn.end(), name) != stale->drawn.end();
		};
		for (const std::string& name : names)
		{
			// Cross-sections follow the diameters: from old or unmeasured diameters they are no
			// measurement either.
			if (name == "crossSection" && isStale("diameter"))
				continue;
			for (std::vector<std::string>* list : {&stale->moved, &stale->drawn})
				list->erase(std::remove(list->begin(), list->end(), name), list->end());
		}
		if (!stale->moved.empty() || !stale->drawn.empty())
		{
			updateNotice(graph, *stale);
			return;
		}
		graph.components().remove(graph.components().get<SaveNotice>());
		graph.components().remove(stale);
	}

	std::optional<std::string> nonFinitePosition(const Graph& graph)
	{
		std::optional<std::string> found;
		graph.forEachNode([&](unsigned long id, const Graph::NodeInfo& node) {
			if (!found && !node.position.allFinite())
				found = fmt::format("node {} lies at ({}, {}, {})", id, node.position.x(), node.position.y(), node.position.z());
		});
		return found;
	}

	namespace
	{
		/// True when a and b are joined by edges in both directions of a directed graph: then the
		/// way back from b to its parent a is a second connection, not the edge it came by.
		bool joinedBothWays(const Graph& graph, unsigned long a, unsigned long b)
		{
			return graph.type() == Graph::Type::Directed && graph.edge(a, b).has_value() && graph.edge(b, a).has_value();
		}

		/// The hop-distance attribute of a node, when it has one.
		std::optional<long long> hops(const Graph& graph, unsigned long id, const std::string& attributeName)
		{
			int value = 0;
			if (!graph.nodeInfo(id).properties.param(attributeName, value))
				return std::nullopt;
			return value;
		}

		void setHops(Graph& graph, unsigned long id, const std::string& attributeName, int value)
		{
			// An absent node throws, as reading its attribute does.
			static_cast<void>(graph.nodeInfo(id));
			graph.editNode(id, [&](Graph::NodeInfo& node) { node.properties.setParam(attributeName, value); });
		}
	}

	std::vector<unsigned long> findLeafNodes(const Graph& graph)
	{
		std::vector<unsigned long> leaves;
		graph.forEachNode([&](unsigned long id, const Graph::NodeInfo&) {
			if (graph.degree(id, Graph::DegreeType::Total) == 1)
				leaves.push_back(id);
		});
		return leaves;
	}

	void traversePath(const Graph& graph, unsigned long start, const std::function<const Graph::NodeInfo*(std::vector<const Graph::NodeInfo*>)>& choose)
	{
		std::function<const Graph::NodeInfo*(const std::vector<const Graph::NodeInfo*>&)> step;
		if (choose)
			step = [&choose](const std::vector<const Graph::NodeInfo*>& candidates) { return choose(candidates); };
		graph.traverse(start, step);
	}

	std::optional<unsigned long> argmaxNode(const Graph& graph,
		const std::function<double(unsigned long, const Graph::NodeInfo&, const Graph::Adjacency&)>& score)
	{
		std::optional<unsigned long> best;
		double bestScore = 0.0;
		graph.forEachNode([&](unsigned long id, const Graph::NodeInfo& node, const Graph::Adjacency& adjacency) {
			const double s = score(id, node, adjacency);
			// A NaN first score would otherwise win against every number, since nothing is greater.
			if (!best || s > bestScore || (std::isnan(bestScore) && !std::isnan(s)))
			{
				best = id;
				bestScore = s;
			}
		});
		return best;
	}

	std::optional<unsigned long> argmaxNode(const Graph& graph, const std::function<double(const Graph::NodeInfo&)>& score)
	{
		return argmaxNode(graph, [&score](unsigned long, const Graph::NodeInfo& node, const Graph::Adjacency&) { return score(node); });
	}

	std::vector<double> collectLinearPathFeatures(Graph& graph, unsigned long start, unsigned long next, int featureIndex, std::vector<unsigned long>& pathNodes)
	{
		const std::size_t first = pathNodes.size();
		pathNodes.push_back(start);
		std::vector<double> values;
		graph.traverse(start,
			[&](unsigned long id, const Graph::NodeInfo&, const std::vector<const Graph::NodeInfo*>& candidates,
				const std::vector<unsigned long>& ids) -> const Graph::NodeInfo* {
				if (id != start)
				{
					// The walk came along the previous node's engaged entry, so the edge is there.
					values.push_back(graph.edge(pathNodes.back(), id)->features.at(featureIndex));
					pathNodes.push_back(id);
					const std::size_t entries = graph.entryCount(id);
					if (entries != 2)
						return nullptr;
				}
				if (candidates.empty())
					return nullptr;
				const auto it = std::find(ids.begin(), ids.end(), next);
				return it != ids.end() ? candidates[it - ids.begin()] : candidates.front();
			});

		// A chain that ran out of unvisited nodes may close a ring back to its start.
		if (pathNodes.size() - first > 2)
		{
			const std::optional<Graph::EdgeInfo>& closing = graph.edge(pathNodes.back(), start);
			if (closing)
			{
				values.push_back(closing->features.at(featureIndex));
				pathNodes.push_back(start);
			}
		}
		return values;
	}

	double aggregateLinearPathFeatures(Graph& graph, unsigned long start, unsigned long next, int featureIndex, Reduction reduce, std::vector<unsigned long>& pathNodes)
	{
		return reduce(collectLinearPathFeatures(graph, start, next, featureIndex, pathNodes));
	}

	Summary summarize(const Graph& graph)
	{
		const auto featureIndex = [&](const std::string& name) {
			const std::optional<int> index = graph.getEdgeFeatureIdx(name);
			return index ? std::optional<std::size_t>(static_cast<std::size_t>(*index)) : std::nullopt;
		};
		const std::optional<std::size_t> length = featureIndex("length");
		const std::optional<std::size_t> diameter = featureIndex("diameter");
		const NodeNumbering numbering(graph);
		DisjointSets sets(numbering.size());
		std::vector<int> ends(numbering.size(), 0);
		Summary s;
		s.nodes = static_cast<long>(numbering.size());
		s.components = s.nodes;
		graph.forEachEdge([&](const Graph::EdgeInfo& edge, unsigned long a, const Graph::NodeInfo& nodeA, unsigned long b, const Graph::NodeInfo& nodeB) {
			const auto ia = numbering.index(a);
			const auto ib = numbering.index(b);
			++s.edges;
			++ends[ia];
			++ends[ib];
			if (sets.unite(static_cast<int>(ia), static_cast<int>(ib)))
				--s.components;
			s.totalLength += length && *length < edge.features.size() ? edge.features[*length] : (nodeA.position - nodeB.position).norm();
			if (diameter && *diameter < edge.features.size())
				if (const double d = edge.features[*diameter]; std::isfinite(d))
				{
					s.minDiameter = std::min(s.minDiameter.value_or(d), d);
					s.maxDiameter = std::max(s.maxDiameter.value_or(d), d);
				}
		});
		s.cycles = s.edges - s.nodes + s.components;
		for (const int e : ends)
		{
			s.branchPoints += e >= 3;
			s.endPoints += e == 1;
		}
		return s;
	}

	bool isAcyclic(const Graph& graph)
	{
		// Each edge, visited once, is one connection between its two nodes; the graph has a cycle
		// exactly when a connection joins two nodes that earlier ones joined already (a self loop
		// joins a node to itself, a second directed edge repeats the first). This gives the answer
		// of the depth-first search of dfsCycleHelper in linear time, on flat arrays, with no
		// recursion however long the paths.
		const NodeNumbering numbering(graph);
		DisjointSets sets(numbering.size());
		bool cycle = false;
		graph.forEachEdge([&](const Graph::EdgeInfo&, unsigned long a, unsigned long b) {
			if (!cycle && !sets.unite(static_cast<int>(numbering.index(a)), static_cast<int>(numbering.index(b))))
				cycle = true;
		});
		return !cycle;
	}

	bool dfsCycleHelper(unsigned long node, std::unordered_set<unsigned long>& visited, std::unordered_set<unsigned long>& onStack, const Graph& graph,
		std::optional<unsigned long> parent)
	{
		// The search needs the on-stack state of a depth-first search, which the graph's
		// breadth-/depth-first walk does not give (it marks nodes when queued and follows only
		// engaged entries). An explicit stack keeps chains of a million nodes off the call stack.
		struct Frame
		{
			unsigned long id;
			std::optional<unsigned long> parent;
			Graph::Adjacency::const_iterator next;
			Graph::Adjacency::const_iterator end;
		};
		std::vector<Frame> stack;
		const auto enter = [&](unsigned long id, std::optional<unsigned long> from) {
			visited.insert(id);
			onStack.insert(id);
			const Graph::Adjacency& adjacency = graph.neighborhood(id);
			stack.push_back({id, from, adjacency.begin(), adjacency.end()});
		};

		enter(node, parent);
		while (!stack.empty())
		{
			Frame& frame = stack.back();
			if (frame.next == frame.end)
			{
				onStack.erase(frame.id);
				stack.pop_back();
				continue;
			}
			const unsigned long current = frame.id;
			const unsigned long m = (frame.next++)->first;
			if (frame.parent == m && !joinedBothWays(graph, m, current))
				continue;
			if (visited.count(m))
			{
				if (onStack.count(m))
					return true;
				continue;
			}
			enter(m, current);
		}
		return false;
	}

	bool multipleTargetShortestPaths(Graph& graph, std::set<unsigned long> targets, const std::set<unsigned long>& excluded, const std::string& attributeName)
	{
		graph.editEachNode([&](unsigned long, Graph::NodeInfo& node) { node.properties.removeParam(attributeName); });

		// A multi-source breadth-first search that ignores directions (markers are followed too)
		// and never enters excluded nodes, which the graph's single-start walk cannot express.
		std::set<unsigned long>& queued = targets;
		std::deque<unsigned long> queue(targets.begin(), targets.end());
		for (unsigned long target : targets)
			setHops(graph, target, attributeName, 0);

		std::set<unsigned long> done;
		while (!queue.empty())
		{
			const unsigned long current = queue.front();
			queue.pop_front();
			queued.erase(current);
			done.insert(current);
			const int distance = static_cast<int>(hops(graph, current, attributeName).value_or(0));
			for (const auto& [m, entry] : graph.neighborhood(current))
			{
				if (done.count(m) || queued.count(m) || excluded.count(m))
					continue;
				setHops(graph, m, attributeName, distance + 1);
				queued.insert(m);
				queue.push_back(m);
			}
		}
		return true;
	}

	bool singleTargetShortestPaths(Graph& graph, unsigned long target, const std::set<unsigned long>& excluded, const std::string& attributeName)
	{
		return multipleTargetShortestPaths(graph, {target}, excluded, attributeName);
	}

	bool singleSourceShortestPaths(Graph& graph, unsigned long source, const std::set<unsigned long>& excluded, const std::string& attributeName)
	{
		return singleTargetShortestPaths(graph, source, excluded, attributeName);
	}

	bool multipleSourceShortestPaths(Graph& graph, const std::set<unsigned long>& sources, const std::set<unsigned long>& excluded, const std::string& attributeName)
	{
		return multipleTargetShortestPaths(graph, sources, excluded, attributeName);
	}

	std::optional<std::vector<unsigned long>> shortestPath(const Graph& graph, unsigned long start, const std::string& attributeName)
	{
		std::optional<long long> distance = hops(graph, start, attributeName);
		if (!distance)
			return std::nullopt;

		// Distances are compared as long long so that a stored INT_MIN cannot overflow.
		std::vector<unsigned long> path;
		graph.traverse(start, [&](unsigned long id, const Graph::NodeInfo&, const std::vector<const Graph::NodeInfo*>& candidates) -> const Graph::NodeInfo* {
			for (const Graph::NodeInfo* candidate : candidates)
			{
				int value = 0;
				if (candidate->properties.param(attributeName, value) && value == *distance - 1)
				{
					path.push_back(id);
					distance = value;
					return candidate;
				}
			}
			return nullptr;
		});
		if (path.empty())
			return path;

		// The walk stops before recording the node it last stepped to; its nearer neighbour is
		// found here, also across markers.
		const std::optional<long long> last = hops(graph, path.back(), attributeName);
		for (const auto& [m, entry] : graph.neighborhood(path.back()))
		{
			const std::optional<long long> value = hops(graph, m, attributeName);
			if (value && last && *value + 1 == *last)
			{
				path.push_back(m);
				break;
			}
		}
		return path;
	}

	std::optional<std::pair<std::vector<unsigned long>, double>> shortestGeometricPath(Graph& graph, unsigned long start, unsigned long end)
	{
		if (!graph.hasNode(start) || !graph.hasNode(end))
		{
			logLazy(4, "", [] { return "Invalid start or end node provided to shortestGeometricPath."; });
			return std::nullopt;
		}
		if (start == end)
			return std::make_pair(std::vector<unsigned long>{start}, 0.0);

		int lengthIdx = 0;
		if (std::optional<int> found = graph.getEdgeFeatureIdx("length"))
			lengthIdx = *found;
		else
		{
			graph.getOrCreateEdgeFeatureIdx("length", 0.0);
			lengthIdx = ComputeCommonGraphFeaturesAlgorithm::computeEdgeLengths(graph);
		}

		// Distances, predecessors and adjacencies by node slot: flat arrays instead of hash maps.
		constexpr double infinity = std::numeric_limits<double>::infinity();
		const NodeNumbering slots(graph);
		const std::size_t none = slots.size();
		std::vector<const Graph::Adjacency*> adjacencies;
		adjacencies.reserve(slots.size());
		graph.forEachNode([&](unsigned long, const Graph::NodeInfo&, const Graph::Adjacency& adjacency) { adjacencies.push_back(&adjacency); });
		std::vector<double> distances(slots.size(), infinity);
		std::vector<std::size_t> predecessors(slots.size(), none);
		const std::size_t from = slots.index(start);
		const std::size_t to = slots.index(end);

		// Stale heap entries are skipped when they come up instead of decreasing keys. Slots
		// follow ids, so of equal distances the smaller id comes first.
		using Item = std::pair<double, std::size_t>;
		std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
		distances[from] = 0.0;
		heap.emplace(0.0, from);
		while (!heap.empty())
		{
			const auto [d, u] = heap.top();
			heap.pop();
			if (u == to)
				break;
			if (d > distances[u])
				continue;
			for (const auto& [m, entry] : *adjacencies[u])
			{
				if (!entry)
					continue;
				const double w = entry->features[lengthIdx];
				if (w < 0)
				{
					logFormat(4, "", "Negative edge length detected between nodes {} and {} .", slots.id(u), m);
					return std::nullopt;
				}
				// A NaN length fails this test and leaves the edge unused.
				const std::size_t next = slots.index(m);
				if (d + w < distances[next])
				{
					distances[next] = d + w;
					predecessors[next] = u;
					heap.emplace(d + w, next);
				}
			}
		}

		const double total = distances[to];
		if (total == infinity)
			return std::nullopt;
		std::vector<unsigned long> path{end};
		for (std::size_t at = to; at != from;)
		{
			at = predecessors[at];
			path.push_back(slots.id(at));
		}
		std::reverse(path.begin(), path.end());
		return std::make_pair(std::move(path), total);
	}
}
