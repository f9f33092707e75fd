// MinimumSpanningTreeAlgorithm.cpp - keys every edge of a copy of an undirected graph with the
// inverse of its weight and keeps Kruskal's forest of smallest keys, optionally cutting whole segments.
//
// Computes: a spanning forest that keeps long / thick edges (keys are inverse weights, so Kruskal's
//   minimum over keys is a maximum over weights). With "pruneBySegment" weights are reduced over each
//   linear segment first and the dangling chain a removed edge leaves is removed with it.
// Inputs: one undirected graph (never changed), optionally a label image set for missing diameters.
// Result: one graph, the keyed copy with the rejected edges (and chains) removed, via takeOutput().
// Cost: O(E log E) for the sort, near O(E) for union-find, plus the key features' passes.
// Statuses: 0 success; 2 directed input, or lengths to be measured from positions that are not
//   finite; 3 a feature the weights need is missing.

#include "algorithms/MinimumSpanningTreeAlgorithm.h"

#include "graph/DisjointSets.h"
#include "graph/GraphInputs.h"
#include "graph/NodeNumbering.h"
#include "graph/ComputeCommonGraphFeaturesAlgorithm.h"
#include "graph/GraphUtils.h"
#include "frame/PluginLog.h"
#include "sdk/lib/SharedImageSet.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <unordered_set>

namespace Tervanix
{
	namespace
	{
		/// The key of a weight: a weight of 0 (either sign) ranks behind every weight above 0.01.
		double inv(double x) { return x == 0.0 ? 100.0 : 1.0 / x; }

		/// Largest value of an edge feature over all edges, starting from 0; NaN changes nothing.
		double maxOverEdges(const Graph& graph, int index)
		{
			double result = 0.0;
			graph.forEachEdge([&](const Graph::EdgeInfo& e, unsigned long, unsigned long) {
				const double v = e.features[static_cast<std::size_t>(index)];
				if (v > result)
					result = v;
			});
			return result;
		}

		/// Writes key(edge) into feature k of every edge; both stored copies of an undirected edge
		/// get the same value.
		void writeKeys(Graph& graph, int k, const std::function<double(const Graph::EdgeInfo&)>& key)
		{
			const auto slot = static_cast<std::size_t>(k);
			graph.editEachEdge([&](Graph::EdgeInfo& e, unsigned long, unsigned long) { e.features[slot] = key(e); });
		}

		/// Index of an edge feature that the graph is known to have.
		int featureIndex(const Graph& graph, const std::string& name) { return graph.getEdgeFeatureIdx(name).value(); }

		const char* modeName(MinimumSpanningTreeAlgorithm::WeightMode mode)
		{
			switch (mode)
			{
				case MinimumSpanningTreeAlgorithm::WeightMode::EdgeLength:
					return "EdgeLength";
				case MinimumSpanningTreeAlgorithm::WeightMode::Diameter:
					return "Diameter";
				case MinimumSpanningTreeAlgorithm::WeightMode::WeightedDiameterEdgeLength:
					return "WeightedDiameterEdgeLength";
				case MinimumSpanningTreeAlgorithm::WeightMode::UserDefined:
					return "UserDefined";
			}
			return nullptr;
		}
	}

	int findParent(std::vector<int>& parent, int i)
	{
		return DisjointSets::find(parent, i);
	}

	void unionSets(std::vector<int>& parent, std::vector<int>& rank, int a, int b)
	{
		DisjointSets::unite(parent, rank, a, b);
	}

	std::pair<MstEdgeList, MstEdgeList> getMinimumSpanningTree(const MstEdgeList& edges)
	{
		std::pair<MstEdgeList, MstEdgeList> result;
		if (edges.empty())
			return result;

		std::size_t n = 1;
		for (const auto& [a, b, key] : edges)
		{
			if (a < 0 || b < 0)
				throw std::out_of_range(fmt::format("Kruskal edge ({}, {}) names a negative node index; indices run from 0", a, b));
			n = std::max({n, static_cast<std::size_t>(a) + 1, static_cast<std::size_t>(b) + 1});
		}

		DisjointSets sets(n);
		auto& [kept, rejected] = result;
		kept.reserve(std::min(edges.size(), n - 1));
		for (const MstEdge& e : edges)
		{
			if (sets.unite(std::get<0>(e), std::get<1>(e)))
				kept.push_back(e);
			else
				rejected.push_back(e);
		}
		return result;
	}

	void sortMstEdges(MstEdgeList& edges)
	{
		// NaN has no place in "<": handing it to std::sort breaks its strict weak order (undefined
		// behaviour). NaN keys go behind every number instead, so such edges are the first to go in
		// a cycle.
		const auto numbersEnd = std::partition(edges.begin(), edges.end(), [](const MstEdge& e) { return !std::isnan(std::get<2>(e)); });
		std::sort(edges.begin(), numbersEnd, [](const MstEdge& x, const MstEdge& y) { return std::get<2>(x) < std::get<2>(y); });
	}

	MinimumSpanningTreeAlgorithm::MinimumSpanningTreeAlgorithm(Graph& graph, SharedImageSet* labels)
		: m_graph(graph)
		, m_labels(labels)
		, m_segmentReduction(GraphUtils::avgReduction)
	{
		m_weightMode.setParamType(ParamTypeHint::Enumeration);
		m_weightMode.setAttribute("values", "EdgeLength, Diameter, WeightedDiameterEdgeLength, UserDefined");

		std::string names;
		for (const auto& d : graph.edgeFeatureDescriptors())
			names += (names.empty() ? "" : ",") + d.name;
		m_edgeFeatureName.setParamType(ParamTypeHint::FeatureName);
		m_edgeFeatureName.setAttribute("values", names);
		m_edgeFeatureName.setAttribute("hidden", "true");

		registerParameter(&m_weightMode);
		registerParameter(&m_edgeFeatureName);
		registerParameter(&m_pruneBySegment);

		// The feature choice is offered only where it is used.
		m_weightMode.signalValueChanged.connect(this, [this] {
			m_edgeFeatureName.setAttribute("hidden", m_weightMode.value() == WeightMode::UserDefined ? "false" : "true");
		});
	}

	MinimumSpanningTreeAlgorithm::~MinimumSpanningTreeAlgorithm() = default;

	bool MinimumSpanningTreeAlgorithm::createCompatible(const DataList& data, Algorithm** out)
	{
		const auto inputs = oneGraphAndOptionalImageSet(data);
		if (!inputs)
			return false;
		if (out)
			*out = new MinimumSpanningTreeAlgorithm(*inputs->graph, inputs->imageSet);
		return true;
	}

	void MinimumSpanningTreeAlgorithm::compute()
	{
		if (m_graph.type() == Graph::Type::Directed)
		{
			m_status = InvalidInput;
			logLazy(Log::Error, "", [] { return "This algorithm only works for undirected graphs."; });
			return;
		}

		// Lengths that are not stored are measured from the positions.
		const WeightMode weights = m_weightMode.value();
		if ((weights == WeightMode::EdgeLength && !m_graph.getEdgeFeatureIdx(m_edgeFeatureName.value())) || (weights == WeightMode::WeightedDiameterEdgeLength && !m_graph.getEdgeFeatureIdx("length")))
			if (const auto bad = GraphUtils::nonFinitePosition(m_graph))
			{
				logFormat(Log::Error, "", "The minimum spanning tree needs finite node positions, but {}; the graph is unchanged.", *bad);
				m_status = InvalidInput;
				return;
			}

		if (computeLengthForest())
			return;

		m_output = std::make_unique<Graph>(m_graph);
		const int k = m_output->getOrCreateEdgeFeatureIdx("mstSortKey", 0.0);
		if (!buildMstSortKey(k))
		{
			logLazy(Log::Error, "", [] { return "Failed to build MST keys."; });
			return;
		}
		applyKruskalAndSegmentPrune(k);
	}

	bool MinimumSpanningTreeAlgorithm::computeLengthForest()
	{
		// Lengths (or a named stored feature) are known from the input alone, and without segment
		// walks the forest does not depend on the order of removal. A name of "mstSortKey" would find
		// the key feature that the copy creates, which the input may lack: that takes the general way.
		const std::string& name = m_edgeFeatureName.value();
		if (m_weightMode.value() != WeightMode::EdgeLength || m_pruneBySegment.value() || name == "mstSortKey")
			return false;

		// The same list, in the same order and with the same keys, as applyKruskalAndSegmentPrune
		// builds on the keyed copy, so that Kruskal rejects the same edges.
		const NodeNumbering numbering(m_graph);
		const auto named = m_graph.getEdgeFeatureIdx(name);
		// Room from the entry counts, which needs no walk over the entries as numEdges does: every
		// edge but a self loop has two.
		std::size_t entries = 0;
		m_graph.forEachNode([&entries](unsigned long, const Graph::NodeInfo&, const Graph::Adjacency& adjacency) { entries += adjacency.size(); });
		MstEdgeList edges;
		edges.reserve(entries / 2 + 1);
		if (named)
		{
			const auto slot = static_cast<std::size_t>(*named);
			m_graph.forEachEdge([&](const Graph::EdgeInfo& e, unsigned long a, unsigned long b) {
				edges.emplace_back(static_cast<int>(numbering.index(a)), static_cast<int>(numbering.index(b)), inv(e.features[slot]));
			});
		}
		else
		{
			m_graph.forEachEdge([&](const Graph::EdgeInfo&, unsigned long a, const Graph::NodeInfo& na, unsigned long b, const Graph::NodeInfo& nb) {
				// As computeEdgeLengths measures them.
				edges.emplace_back(static_cast<int>(numbering.index(a)), static_cast<int>(numbering.index(b)), inv((nb.position - na.position).norm()));
			});
		}
		sortMstEdges(edges);
		const auto rejected = getMinimumSpanningTree(edges).second;
		std::vector<std::pair<unsigned long, unsigned long>> leftOut;
		leftOut.reserve(rejected.size());
		for (const auto& [ia, ib, key] : rejected)
			leftOut.emplace_back(numbering.id(static_cast<std::size_t>(ia)), numbering.id(static_cast<std::size_t>(ib)));

		// Copying only the kept edges and keying them gives the graph that keying the whole copy and
		// removing the rejected edges gives, without copying, keying and removing most edges of a
		// graph with many cycles.
		m_output = std::make_unique<Graph>(m_graph, leftOut);
		const int k = m_output->getOrCreateEdgeFeatureIdx("mstSortKey", 0.0);
		buildMstSortKey(k);
		m_status = Success;
		return true;
	}

	OwningDataList MinimumSpanningTreeAlgorithm::takeOutput()
	{
		OwningDataList list;
		list.add(std::move(m_output));
		return list;
	}

	std::optional<int> MinimumSpanningTreeAlgorithm::findDiameters(WeightMode mode)
	{
		Graph& graph = *m_output;
		if (const auto index = graph.getEdgeFeatureIdx("diameter"))
		{
			double sumOfSquares = 0.0;
			graph.forEachEdge([&](const Graph::EdgeInfo& e, unsigned long, unsigned long) {
				const double v = e.features[static_cast<std::size_t>(*index)];
				sumOfSquares += v * v;
			});
			// A NaN sum counts as "not 0": the stored values are used as they are.
			if (!(sumOfSquares == 0.0))
				return index;
		}

		auto fail = [this](std::string text) -> std::optional<int> {
			m_status = IncompleteInput;
			logLazy(Log::Error, "", [&] { return text; });
			return std::nullopt;
		};

		if (!m_labels)
			return fail(mode == WeightMode::Diameter ? "Diameter edge feature is missing or empty; provide a label map to compute it."
													 : "Diameter edge feature is missing; provide a label map to compute it.");

		const SharedImage* image = m_labels->get(-1);
		if (!image)
			return fail("The label map holds no image to measure diameters in.");
		const Result<int> measured = ComputeCommonGraphFeaturesAlgorithm::measureDiameters(graph, *image, true, 0.5);
		if (!measured)
			return fail(measured.message());
		return measured.value();
	}

	bool MinimumSpanningTreeAlgorithm::buildMstSortKey(int k)
	{
		// Both steps work on the copy that compute() makes; before that there is nothing to key.
		if (!m_output)
			return false;
		Graph& graph = *m_output;
		const WeightMode mode = m_weightMode.value();
		const bool prune = m_pruneBySegment.value();
		if (const char* name = modeName(mode))
			logLazy(Log::Info, "", [&] { return fmt::format("Mode: {}.", name); });

		switch (mode)
		{
			case WeightMode::EdgeLength:
			{
				m_segmentReduction = GraphUtils::sumReduction;
				const auto named = graph.getEdgeFeatureIdx(m_edgeFeatureName.value());
				int source = named ? *named : ComputeCommonGraphFeaturesAlgorithm::computeEdgeLengths(graph);
				if (prune)
				{
					GraphUtils::accumulateFeatureAlongSegments(graph, m_segmentReduction, source, "accumulatedFeature");
					source = featureIndex(graph, "accumulatedFeature");
				}
				const auto slot = static_cast<std::size_t>(source);
				writeKeys(graph, k, [slot](const Graph::EdgeInfo& e) { return inv(e.features[slot]); });
				return true;
			}

			case WeightMode::Diameter:
			{
				m_segmentReduction = GraphUtils::avgReduction;
				const auto d = findDiameters(mode);
				if (!d)
					return false;
				const auto slot = static_cast<std::size_t>(*d);
				writeKeys(graph, k, [slot](const Graph::EdgeInfo& e) { return inv(e.features[slot]); });
				if (prune)
					GraphUtils::accumulateFeatureAlongSegments(graph, m_segmentReduction, k, "mstSortKey");
				return true;
			}

			case WeightMode::WeightedDiameterEdgeLength:
			{
				m_segmentReduction = GraphUtils::sumReduction;
				const auto d = findDiameters(mode);
				if (!d)
					return false;
				const auto length = graph.getEdgeFeatureIdx("length");
				const int len = length ? *length : ComputeCommonGraphFeaturesAlgorithm::computeEdgeLengths(graph);
				if (!prune)
				{
					// No zero guard: a zero maximum gives NaN or infinite keys, which the sort places.
					const double maxD = maxOverEdges(graph, *d);
					const double maxL = maxOverEdges(graph, len);
					const auto sd = static_cast<std::size_t>(*d);
					const auto sl = static_cast<std::size_t>(len);
					writeKeys(graph, k, [=](const Graph::EdgeInfo& e) { return (1.0 / (e.features[sd] / maxD)) / (e.features[sl] / maxL); });
					return true;
				}
				GraphUtils::accumulateFeatureAlongSegments(graph, GraphUtils::avgReduction, *d, "accumulatedFeature");
				GraphUtils::accumulateFeatureAlongSegments(graph, m_segmentReduction, len, "accumulatedEdgeLengths");
				const int accD = featureIndex(graph, "accumulatedFeature");
				const int accL = featureIndex(graph, "accumulatedEdgeLengths");
				const double maxAccD = maxOverEdges(graph, accD);
				const double maxAccL = maxOverEdges(graph, accL);
				const auto sd = static_cast<std::size_t>(accD);
				const auto sl = static_cast<std::size_t>(accL);
				writeKeys(graph, k, [=](const Graph::EdgeInfo& e) {
					const double l = e.features[sl];
					return l == 0.0 ? 100.0 : (1.0 / (e.features[sd] / maxAccD)) / (l / maxAccL);
				});
				return true;
			}

			case WeightMode::UserDefined:
			{
				// Set explicitly, so a run after another mode does not inherit its sum.
				m_segmentReduction = GraphUtils::avgReduction;
				const std::string& name = m_edgeFeatureName.value();
				const auto f = graph.getEdgeFeatureIdx(name);
				if (!f)
				{
					m_status = IncompleteInput;
					logLazy(Log::Error, "", [&] { return "Edge feature '" + name + "' not found."; });
					return false;
				}
				const auto slot = static_cast<std::size_t>(*f);
				writeKeys(graph, k, [slot](const Graph::EdgeInfo& e) { return inv(e.features[slot]); });
				if (prune)
					GraphUtils::accumulateFeatureAlongSegments(graph, m_segmentReduction, k, "mstSortKey");
				return true;
			}
		}
		// An unknown mode writes no key: Kruskal sorts by what "mstSortKey" already holds.
		return true;
	}

	void MinimumSpanningTreeAlgorithm::applyKruskalAndSegmentPrune(int k)
	{
		if (!m_output)
			return;
		Graph& graph = *m_output;
		const auto slot = static_cast<std::size_t>(k);
		const NodeNumbering numbering(graph);

		MstEdgeList edges;
		edges.reserve(static_cast<std::size_t>(graph.numEdges()));
		graph.forEachEdge([&](const Graph::EdgeInfo& e, unsigned long a, unsigned long b) {
			edges.emplace_back(static_cast<int>(numbering.index(a)), static_cast<int>(numbering.index(b)), e.features[slot]);
		});
		sortMstEdges(edges);

		const auto rejected = getMinimumSpanningTree(edges).second;
		const bool prune = m_pruneBySegment.value();
		if (!prune)
		{
			// Without walks nothing depends on the order of removal: one bulk pass instead of two
			// tree descents per rejected edge, which took most of the time on large graphs.
			std::vector<std::pair<unsigned long, unsigned long>> ends;
			ends.reserve(rejected.size());
			for (const auto& [ia, ib, key] : rejected)
				ends.emplace_back(numbering.id(static_cast<std::size_t>(ia)), numbering.id(static_cast<std::size_t>(ib)));
			graph.removeEdges(ends);
			m_status = Success;
			return;
		}
		std::unordered_set<unsigned long> removal;
		for (const auto& [ia, ib, key] : rejected)
		{
			const unsigned long a = numbering.id(static_cast<std::size_t>(ia));
			const unsigned long b = numbering.id(static_cast<std::size_t>(ib));
			graph.removeEdge(a, b);

			// Collect the chain of nodes with at most two entries that the removal left dangling,
			// up to (not including) the branch node where it meets the rest of the graph.
			for (const unsigned long end : {a, b})
			{
				if (!graph.hasNode(end) || graph.entryCount(end) != 1)
					continue;
				graph.traverse(end, [&](unsigned long id, const Graph::NodeInfo&, const std::vector<const Graph::NodeInfo*>& candidates, const std::vector<unsigned long>&) -> const Graph::NodeInfo* {
					if (graph.entryCount(id) > 2)
						return nullptr;
					removal.insert(id);
					return candidates.empty() ? nullptr : candidates.front();
				});
			}
			for (const unsigned long id : removal)
				graph.removeNode(id);
			removal.clear();
		}
		m_status = Success;
	}
}
