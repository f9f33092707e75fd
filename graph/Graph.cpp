// Graph.cpp - the graph's operations: nodes, edges, degrees, iterations, walks and feature descriptors.
#include "graph/Graph.h"

#include "graph/GraphDisplayOptions.h"
#include "graph/GraphErrors.h"
#include "graph/NodeNumbering.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <deque>
#include <limits>
#include <stdexcept>
#include <tuple>
#include <unordered_set>
#include <utility>

namespace Tervanix
{
	namespace
	{
		/// try_emplace on an adjacency; an entry above every present one (an edge to the node added
		/// last, as builders and readers add them) goes in at the end without a descent: the hinted
		/// try_emplace compares with the last entry and descends only when that does not fit.
		template <typename... Args>
		std::pair<Graph::Adjacency::iterator, bool> emplaceEntry(Graph::Adjacency& adjacency, unsigned long key, Args&&... args)
		{
			const std::size_t before = adjacency.size();
			auto entry = adjacency.try_emplace(adjacency.end(), key, std::forward<Args>(args)...);
			return {entry, adjacency.size() != before};
		}

		void padOrCutFeatures(std::vector<double>& features, const std::vector<Graph::FeatureDescriptor>& descriptors)
		{
			const std::size_t n = features.size();
			const std::size_t d = descriptors.size();
			if (n > d)
			{
				features.resize(d);
				return;
			}
			features.reserve(d);
			for (std::size_t i = n; i < d; ++i)
				features.push_back(descriptors[i].defaultValue);
		}

		/// Inline: nearly every call finds the count right, once per node or edge added.
		inline void fixFeatures(std::vector<double>& features, const std::vector<Graph::FeatureDescriptor>& descriptors)
		{
			if (features.size() != descriptors.size())
				padOrCutFeatures(features, descriptors);
		}

		std::optional<int> findFeature(const std::vector<Graph::FeatureDescriptor>& descriptors, const std::string& name)
		{
			for (std::size_t i = 0; i < descriptors.size(); ++i)
				if (descriptors[i].name == name)
					return static_cast<int>(i);
			return std::nullopt;
		}

		/// Keeps the values whose positions are not removed, in order.
		template <typename T>
		void eraseSlots(std::vector<T>& values, const std::unordered_set<unsigned long>& removed)
		{
			std::size_t out = 0;
			for (std::size_t i = 0; i < values.size(); ++i)
			{
				if (removed.count(i) != 0)
					continue;
				if (out != i)
					values[out] = std::move(values[i]);
				++out;
			}
			values.erase(values.begin() + static_cast<std::ptrdiff_t>(out), values.end());
		}

		std::vector<unsigned long> namesToIndices(const std::vector<Graph::FeatureDescriptor>& descriptors, const std::vector<std::string>& names)
		{
			std::vector<unsigned long> indices;
			for (const std::string& name : names)
				if (auto idx = findFeature(descriptors, name))
					indices.push_back(static_cast<unsigned long>(*idx));
			return indices;
		}
	}

	Graph::Graph(Type type, Dimension dimension)
		: Data()
		, m_type(type)
		, m_dimension(dimension)
		, m_edgeFeatureDescriptors{{"diameter", 0.0}}
	{
		setName("Graph");
		// Every graph is drawn according to display options it carries from the start.
		components().add(std::make_unique<GraphDisplayOptions>());
	}

	Graph::Graph(const Graph& other)
		: Data(other)
		, m_maxNodeId(other.m_maxNodeId)
		, m_store(other.m_store)
		, m_type(other.m_type)
		, m_dimension(other.m_dimension)
		, m_nodeFeatureDescriptors(other.m_nodeFeatureDescriptors)
		, m_edgeFeatureDescriptors(other.m_edgeFeatureDescriptors)
	{
	}

	Graph::Graph(const Graph& other, const std::vector<std::pair<unsigned long, unsigned long>>& leftOut)
		: Data(other)
		, m_maxNodeId(other.m_maxNodeId)
		, m_type(other.m_type)
		, m_dimension(other.m_dimension)
		, m_nodeFeatureDescriptors(other.m_nodeFeatureDescriptors)
		, m_edgeFeatureDescriptors(other.m_edgeFeatureDescriptors)
	{
		if (m_type != Type::Undirected)
		{
			m_store = other.m_store;
			removeEdges(leftOut);
			return;
		}
		// Both entries of every left-out edge, in the ascending order of the copy, which skips them
		// as it meets them. Entries without a node or an entry to match are passed over, as
		// removeEdges passes over absent edges.
		std::vector<std::pair<unsigned long, unsigned long>> skip;
		skip.reserve(2 * leftOut.size());
		for (const auto& [a, b] : leftOut)
		{
			skip.emplace_back(a, b);
			if (a != b)
				skip.emplace_back(b, a);
		}
		std::sort(skip.begin(), skip.end());
		auto next = skip.begin();
		auto& nodes = m_store.nodes();
		for (const auto& [id, node] : other.m_store.nodes())
		{
			Node& copy = nodes.emplace_hint(nodes.end(), id, Node{node.data, {}})->second;
			while (next != skip.end() && next->first < id)
				++next;
			for (const auto& [neighbour, entry] : node.adjacency)
			{
				while (next != skip.end() && next->first == id && next->second < neighbour)
					++next;
				if (next != skip.end() && next->first == id && next->second == neighbour)
					continue;
				copy.adjacency.emplace_hint(copy.adjacency.end(), neighbour, entry);
			}
		}
		m_store.reindex();
	}

	std::unique_ptr<Graph> Graph::inducedSubgraph(const std::vector<unsigned long>& ascendingIds, std::size_t* entriesLeftOut) const
	{
		const NodeNumbering kept(ascendingIds);
		std::vector<const Node*> sources;
		sources.reserve(kept.size());
		for (const unsigned long id : kept.ids())
			sources.push_back(&m_store.at(id));

		auto graph = std::make_unique<Graph>(m_type, m_dimension);
		graph->setMatrixToWorld(matrixToWorld());
		graph->m_nodeFeatureDescriptors = m_nodeFeatureDescriptors;
		graph->m_edgeFeatureDescriptors = m_edgeFeatureDescriptors;
		const std::size_t leftOut = graph->m_store.appendCopies(sources, Store::Renumbering{&kept, 1, nullptr}, nullptr);
		if (entriesLeftOut)
			*entriesLeftOut = leftOut;
		graph->m_maxNodeId = sources.size();
		graph->m_store.reindex();
		return graph;
	}

	void Graph::appendRenumbered(const Graph& other, const std::function<void(NodeInfo&)>& place)
	{
		if (&other == this)
			throw std::invalid_argument("a graph cannot be appended to itself");
		if (m_type == Type::Undirected && other.m_type == Type::Directed)
			throw std::invalid_argument("a directed graph cannot be appended to an undirected one");
		if (other.m_nodeFeatureDescriptors.size() != m_nodeFeatureDescriptors.size() || other.m_edgeFeatureDescriptors.size() != m_edgeFeatureDescriptors.size())
			throw std::invalid_argument(fmt::format("a graph with {} node and {} edge features cannot be appended to one with {} and {}", other.m_nodeFeatureDescriptors.size(),
				other.m_edgeFeatureDescriptors.size(), m_nodeFeatureDescriptors.size(), m_edgeFeatureDescriptors.size()));
		const NodeNumbering numbering(other);
		if (numbering.empty())
			return;
		if (m_maxNodeId > std::numeric_limits<unsigned long>::max() - numbering.size())
			throw std::overflow_error(fmt::format("Graph::appendRenumbered: {} nodes do not fit above the highest node id {}", numbering.size(), m_maxNodeId));
		std::vector<const Node*> sources;
		sources.reserve(numbering.size());
		for (const auto& [id, node] : other.m_store.nodes())
			sources.push_back(&node);
		const unsigned long first = m_maxNodeId + 1;
		const unsigned long last = m_maxNodeId + numbering.size();
		// The id table grows before anything is inserted, and is given up afterwards if the ids
		// became too sparse for it: only inserting can fail in between.
		const bool indexed = m_store.isIndexed() && NodeNumbering::isDense(last, m_store.size() + numbering.size());
		const std::size_t tableSize = m_store.tableSize();
		if (indexed)
			m_store.growTable(last);
		try
		{
			m_store.appendCopies(sources, Store::Renumbering{&numbering, first, nullptr}, &place);
		}
		catch (...)
		{
			m_store.eraseFrom(first, tableSize);
			throw;
		}
		m_maxNodeId = last;
		if (m_store.isIndexed() && !indexed)
			m_store.dropIndex();
	}

	Graph& Graph::operator=(const Graph& other)
	{
		if (this == &other)
			return *this;
		// Copy first, so that a failing allocation leaves this graph as it was.
		std::vector<FeatureDescriptor> nodeDescriptors = other.m_nodeFeatureDescriptors;
		std::vector<FeatureDescriptor> edgeDescriptors = other.m_edgeFeatureDescriptors;
		m_store = other.m_store;
		m_nodeFeatureDescriptors = std::move(nodeDescriptors);
		m_edgeFeatureDescriptors = std::move(edgeDescriptors);
		m_maxNodeId = other.m_maxNodeId;
		m_type = other.m_type;
		m_dimension = other.m_dimension;
		setName(other.name());
		setMatrixToWorld(other.matrixToWorld());
		// A component of the same type takes the other's values, a new type is added; temporary
		// components (which clone to nothing) stay as they are.
		for (const DataComponentBase* component : other.components().all())
			if (auto copy = component->clone())
				components().add(std::move(copy));
		return *this;
	}

	Graph::~Graph() = default;

	Geometry::AlignedBox Graph::bounds() const
	{
		Geometry::AlignedBox box;
		if (m_store.empty())
			return box;
		const Eigen::Matrix4d m = matrixToWorld();
		const Eigen::Matrix3d linear = m.topLeftCorner<3, 3>();
		const Eigen::Vector3d translation = m.topRightCorner<3, 1>();
		// A node at NaN or infinity would make the box useless to every view that fits it; the
		// box holds the nodes that can be drawn.
		for (const auto& [id, node] : m_store.nodes())
			if (const Eigen::Vector3d world = linear * node.data.position + translation; world.allFinite())
				box.addPoint(world);
		return box;
	}

	void Graph::setMaxNodeId(unsigned long id)
	{
		if (!m_store.empty())
			id = std::max(id, m_store.nodes().rbegin()->first);
		m_maxNodeId = id;
	}

	unsigned long Graph::addNode(NodeInfo info)
	{
		// maxNodeId + 1 would wrap to 0 and replace whatever node has that id.
		if (m_maxNodeId == std::numeric_limits<unsigned long>::max())
			throw std::overflow_error(fmt::format("Graph::addNode: the highest node id {} is in use, so no further id can be handed out", m_maxNodeId));
		const unsigned long id = m_maxNodeId + 1;
		placeNode(id, std::move(info));
		return id;
	}

	bool Graph::addOrReplaceNode(unsigned long id, NodeInfo info)
	{
		return placeNode(id, std::move(info));
	}

	bool Graph::placeNode(unsigned long id, NodeInfo&& info)
	{
		Node* present = m_store.find(id);
		const bool inserted = !present;
		if (inserted)
			present = &m_store.insert(id, std::move(info), m_maxNodeId);
		else
			present->data = std::move(info);
		fixNodeInfo(present->data);
		m_maxNodeId = std::max(m_maxNodeId, id);
		return inserted;
	}

	void Graph::removeNode(unsigned long id)
	{
		Node* node = m_store.find(id);
		if (!node)
			return;
		const Adjacency& adjacency = node->adjacency;
		// Look every neighbour up before erasing anything, so a broken store fails without a half removal.
		for (const auto& [neighbour, entry] : adjacency)
			if (neighbour != id)
				m_store.at(neighbour);
		for (const auto& [neighbour, entry] : adjacency)
			if (neighbour != id)
				m_store.find(neighbour)->adjacency.erase(id);
		m_store.erase(id);
	}

	void Graph::addEdge(unsigned long a, unsigned long b, EdgeInfo info)
	{
		// Both ends are checked, and the table beside the ids grown, before anything is written, so
		// a failed call leaves the graph as it was. Either end may be the one far away: both last
		// entries (null, a harmless prefetch, for a node without entries) and both adjacencies are
		// fetched before the first insertion waits on its own.
		m_store.prefetchLastEntries(a, b);
		Node& nodeA = m_store.at(a);
		__builtin_prefetch(&nodeA.adjacency);
		Node& nodeB = m_store.at(b);
		__builtin_prefetch(&nodeB.adjacency);
		m_store.growLastEntries(a, b);
		addEdge(nodeA, nodeB, a, b, std::move(info));
		m_store.noteLastEntries(a, nodeA, b, nodeB);
	}

	void Graph::addEdges(std::vector<EdgeToAdd> edges)
	{
		std::vector<Node*> found(2 * edges.size());
		if (m_store.isIndexed())
		{
			for (std::size_t i = 0; i < edges.size(); ++i)
			{
				found[2 * i] = &m_store.at(edges[i].a);
				found[2 * i + 1] = &m_store.at(edges[i].b);
			}
			// Only now, with every end present, is anything written.
			insertFound(edges, found);
			return;
		}
		// Sparse ids: every end, sorted by id, is matched against the ascending node store in one
		// walk; a few ends in a large graph are looked up instead.
		std::vector<std::pair<unsigned long, std::size_t>> ends;
		ends.reserve(edges.size() * 2);
		for (std::size_t i = 0; i < edges.size(); ++i)
		{
			ends.emplace_back(edges[i].a, 2 * i);
			ends.emplace_back(edges[i].b, 2 * i + 1);
		}
		std::sort(ends.begin(), ends.end());
		auto& nodes = m_store.nodes();
		const bool walk = ends.size() * 16 >= nodes.size();
		auto it = nodes.begin();
		for (const auto& [id, slot] : ends)
		{
			if (walk)
				while (it != nodes.end() && it->first < id)
					++it;
			else
				it = nodes.find(id);
			if (it == nodes.end() || it->first != id)
				throwMissingEntry();
			found[slot] = &it->second;
		}
		// Only now, with every end present, is anything written.
		insertFound(edges, found);
	}

	void Graph::insertFound(std::vector<EdgeToAdd>& edges, const std::vector<Node*>& found)
	{
		// Every insertion waits on two cache misses, the end's adjacency and its last entry; the
		// list says which nodes come next, so both are fetched a few edges ahead (the last entry
		// in a second step, once its address is at hand).
		constexpr std::size_t nodesAhead = 16, entriesAhead = 8;
		const std::size_t count = edges.size();
		for (std::size_t i = 0; i < count; ++i)
		{
			if (i + nodesAhead < count)
			{
				__builtin_prefetch(&found[2 * (i + nodesAhead)]->adjacency);
				__builtin_prefetch(&found[2 * (i + nodesAhead) + 1]->adjacency);
			}
			if (i + entriesAhead < count)
				for (std::size_t end = 0; end < 2; ++end)
					if (const Adjacency& ahead = found[2 * (i + entriesAhead) + end]->adjacency; !ahead.empty())
						__builtin_prefetch(&*ahead.rbegin());
			addEdge(*found[2 * i], *found[2 * i + 1], edges[i].a, edges[i].b, std::move(edges[i].info));
		}
	}

	void Graph::addEdge(Node& nodeA, Node& nodeB, unsigned long a, unsigned long b, EdgeInfo&& info)
	{
		fixEdgeInfo(info);
		if (a == b)
		{
			// The self loop is one entry; an undirected one that exists stays as it is.
			if (m_type == Type::Undirected)
				nodeA.adjacency.try_emplace(a, std::move(info));
			else
				nodeA.adjacency[a] = std::move(info);
			return;
		}
		// b's side first: a builder's new node is usually at hand, while a's adjacency, fetched by
		// the caller, arrives meanwhile (one cache miss less to wait for per edge in a large graph).
		const bool undirected = m_type == Type::Undirected;
		// The undirected copy, or the marker of a->b; a present entry stays (try_emplace copies
		// info only when it inserts).
		const auto written = undirected ? emplaceEntry(nodeB.adjacency, a, info) : emplaceEntry(nodeB.adjacency, a);
		try
		{
			if (undirected)
				emplaceEntry(nodeA.adjacency, b, std::move(info));
			else
				emplaceEntry(nodeA.adjacency, b).first->second = std::move(info);
		}
		catch (...)
		{
			// Without room for a's side, b's new entry would stand alone.
			if (written.second)
				nodeB.adjacency.erase(written.first);
			throw;
		}
	}

	void Graph::removeEdge(unsigned long a, unsigned long b)
	{
		Node* nodeA = m_store.find(a);
		Node* nodeB = m_store.find(b);
		if (!nodeA || !nodeB)
			return;
		Adjacency& adjA = nodeA->adjacency;
		auto entryAB = adjA.find(b);
		if (entryAB == adjA.end())
			return;
		Adjacency& adjB = nodeB->adjacency;
		auto entryBA = adjB.find(a);
		const bool reverseExists = m_type == Type::Directed && entryBA != adjB.end() && entryBA->second.has_value();
		if (!reverseExists || a == b)
		{
			adjA.erase(entryAB);
			if (a != b)
				adjB.erase(a);
			return;
		}
		// b->a stays; a's entry becomes the marker of that edge.
		entryAB->second.reset();
	}

	void Graph::removeEdges(const std::vector<std::pair<unsigned long, unsigned long>>& edges)
	{
		if (m_type != Type::Undirected)
		{
			// A directed removal may leave a marker that the next one reads: one by one, in order.
			for (const auto& [a, b] : edges)
				removeEdge(a, b);
			return;
		}
		// Undirected removals do not depend on their order, and an edge's two entries exist together:
		// each entry is erased on its own, visiting the nodes in ascending id, which keeps the
		// accesses close together in memory. A few entries in a large graph are looked up instead.
		std::vector<std::pair<unsigned long, unsigned long>> entries;
		entries.reserve(2 * edges.size());
		for (const auto& [a, b] : edges)
		{
			entries.emplace_back(a, b);
			if (a != b)
				entries.emplace_back(b, a);
		}
		std::sort(entries.begin(), entries.end());
		if (m_store.isIndexed())
		{
			Node* node = nullptr;
			unsigned long current = 0;
			for (const auto& [id, neighbour] : entries)
			{
				if (!node || id != current)
				{
					current = id;
					node = m_store.find(id);
				}
				if (node)
					node->adjacency.erase(neighbour);
			}
			return;
		}
		auto& nodes = m_store.nodes();
		const bool walk = entries.size() * 16 >= nodes.size();
		auto it = nodes.begin();
		for (const auto& [id, neighbour] : entries)
		{
			if (walk)
			{
				while (it != nodes.end() && it->first < id)
					++it;
			}
			else if (it == nodes.end() || it->first != id)
				it = nodes.find(id);
			if (it != nodes.end() && it->first == id)
				it->second.adjacency.erase(neighbour);
		}
	}

	const std::optional<Graph::EdgeInfo>& Graph::edge(unsigned long a, unsigned long b) const
	{
		static const std::optional<EdgeInfo> none;
		const Node* nodeA = m_store.find(a);
		if (!nodeA)
			return none;
		auto entry = nodeA->adjacency.find(b);
		if (entry == nodeA->adjacency.end())
			return none;
		return entry->second;
	}

	const Graph::Adjacency& Graph::neighborhood(unsigned long id) const
	{
		return m_store.at(id).adjacency;
	}

	int Graph::degree(unsigned long id, DegreeType type) const
	{
		const Adjacency& adjacency = m_store.at(id).adjacency;
		if (type != DegreeType::Total && type != DegreeType::In && type != DegreeType::Out)
			return 0;
		if (m_type == Type::Undirected)
			return static_cast<int>(adjacency.size() + adjacency.count(id));

		int in = 0;
		int out = 0;
		for (const auto& [neighbour, entry] : adjacency)
		{
			if (!entry)
			{
				++in;
				continue;
			}
			++out;
			if (neighbour == id)
				++in;
			// An engaged entry hides the opposite edge b->a, which would otherwise be a marker here.
			else if (type != DegreeType::Out && m_store.at(neighbour).adjacency.at(id).has_value())
				++in;
		}
		switch (type)
		{
		case DegreeType::In:
			return in;
		case DegreeType::Out:
			return out;
		default:
			return in + out;
		}
	}

	int Graph::numEdges() const
	{
		std::size_t count = 0;
		const bool directed = m_type == Type::Directed;
		for (const auto& [id, node] : m_store.nodes())
			for (const auto& [neighbour, entry] : node.adjacency)
				if (entry && (directed || neighbour <= id))
					++count;
		return static_cast<int>(count);
	}

	void Graph::fixNodeInfo(NodeInfo& info) const
	{
		fixFeatures(info.features, m_nodeFeatureDescriptors);
	}

	void Graph::fixEdgeInfo(EdgeInfo& info) const
	{
		fixFeatures(info.features, m_edgeFeatureDescriptors);
	}

	// Iteration and editing: the std::function forms run the templates' implementation.

	void Graph::forEachNode(const std::function<void(unsigned long, const NodeInfo&)>& fn) const
	{
		auto call = [&fn](unsigned long id, const NodeInfo& node, const Adjacency&) { fn(id, node); };
		visitNodes(call);
	}

	void Graph::forEachNode(const std::function<void(unsigned long, const NodeInfo&, const Adjacency&)>& fn) const
	{
		visitNodes(fn);
	}

	void Graph::editEachNode(const std::function<void(unsigned long, NodeInfo&)>& fn)
	{
		auto call = [&fn](unsigned long id, NodeInfo& node, const Adjacency&) { fn(id, node); };
		visitNodesForEdit(call);
	}

	void Graph::editEachNode(const std::function<void(unsigned long, NodeInfo&, const Adjacency&)>& fn)
	{
		visitNodesForEdit(fn);
	}

	void Graph::forEachEdge(std::function<void(const EdgeInfo&, unsigned long, const NodeInfo&, unsigned long, const NodeInfo&)> fn) const
	{
		visitEdges<true>(fn);
	}

	void Graph::forEachEdge(std::function<void(const EdgeInfo&, const NodeInfo&, const NodeInfo&)> fn) const
	{
		auto call = [&fn](const EdgeInfo& e, unsigned long, const NodeInfo& a, unsigned long, const NodeInfo& b) { fn(e, a, b); };
		visitEdges<true>(call);
	}

	void Graph::forEachEdge(std::function<void(const EdgeInfo&, unsigned long, unsigned long)> fn) const
	{
		visitEdges<false>(fn);
	}

	void Graph::editEachEdge(const std::function<void(EdgeInfo&, unsigned long, const NodeInfo&, unsigned long, const NodeInfo&)>& fn)
	{
		visitEdgesForEdit<true>(fn);
	}

	void Graph::editEachEdge(const std::function<void(EdgeInfo&, const NodeInfo&, const NodeInfo&)>& fn)
	{
		auto call = [&fn](EdgeInfo& e, unsigned long, const NodeInfo& a, unsigned long, const NodeInfo& b) { fn(e, a, b); };
		visitEdgesForEdit<true>(call);
	}

	void Graph::editEachEdge(const std::function<void(EdgeInfo&, unsigned long, unsigned long)>& fn)
	{
		visitEdgesForEdit<false>(fn);
	}

	void Graph::editNode(unsigned long id, const std::function<void(NodeInfo&)>& fn)
	{
		Node* node = m_store.find(id);
		if (!node)
			return;
		fn(node->data);
		fixNodeInfo(node->data);
	}

	void Graph::editEdge(unsigned long a, unsigned long b, const std::function<void(EdgeInfo&)>& fn)
	{
		Node* nodeA = m_store.find(a);
		if (!nodeA)
			return;
		auto entry = nodeA->adjacency.find(b);
		if (entry == nodeA->adjacency.end() || !entry->second)
			return;
		fn(*entry->second);
		fixEdgeInfo(*entry->second);
		if (m_type == Type::Undirected && a != b)
		{
			auto& mirrored = m_store.at(b).adjacency;
			auto back = mirrored.find(a);
			if (back == mirrored.end())
				throwMissingEntry();
			back->second = entry->second;
		}
	}

	// Walks

	void Graph::forEachNode(const std::function<void(unsigned long, const NodeInfo&, const EdgeInfo*)>& fn, unsigned long start, TraversalStrategy strategy) const
	{
		walk(fn, start, strategy);
	}

	void Graph::forEachNode(const std::function<void(unsigned long, const NodeInfo&)>& fn, unsigned long start, TraversalStrategy strategy) const
	{
		auto call = [&fn](unsigned long id, const NodeInfo& node, const EdgeInfo*) { fn(id, node); };
		walk(call, start, strategy);
	}

	void Graph::traverse(unsigned long start, const std::function<const NodeInfo*(unsigned long, const NodeInfo&, const std::vector<const NodeInfo*>&, const std::vector<unsigned long>&)>& fn) const
	{
		const Node* node = m_store.find(start);
		if (!node)
			return;
		unsigned long id = start;
		// Only the path walked so far is excluded; the set stands in for a list searched at every step.
		detail::WalkIdSet visited(m_maxNodeId);
		std::vector<const NodeInfo*> candidates;
		std::vector<unsigned long> candidateIds;
		std::vector<const Node*> candidateNodes;
		while (true)
		{
			visited.insert(id);
			candidates.clear();
			candidateIds.clear();
			candidateNodes.clear();
			candidates.reserve(node->adjacency.size());
			candidateIds.reserve(node->adjacency.size());
			candidateNodes.reserve(node->adjacency.size());
			for (const auto& [neighbour, entry] : node->adjacency)
			{
				if (!entry || visited.contains(neighbour))
					continue;
				const Node& next = m_store.at(neighbour);
				candidates.push_back(&next.data);
				candidateIds.push_back(neighbour);
				candidateNodes.push_back(&next);
			}
			const std::size_t nodeCount = m_store.nodes().size();
			const NodeInfo* chosen = fn(id, node->data, candidates, candidateIds);
			if (!chosen)
				return;
			auto pos = std::find(candidates.begin(), candidates.end(), chosen);
			if (pos == candidates.end())
				return;
			const auto k = static_cast<std::size_t>(pos - candidates.begin());
			id = candidateIds[k];
			node = candidateNodes[k];
			// A callback must not remove nodes; should one have done so, the chosen node is looked up
			// again rather than trusted, and the walk ends when it is gone.
			if (m_store.nodes().size() != nodeCount)
			{
				node = m_store.find(id);
				if (!node)
					return;
			}
		}
	}

	void Graph::traverse(unsigned long start, const std::function<const NodeInfo*(unsigned long, const NodeInfo&, const std::vector<const NodeInfo*>&)>& fn) const
	{
		traverse(start, [&fn](unsigned long id, const NodeInfo& node, const std::vector<const NodeInfo*>& candidates, const std::vector<unsigned long>&) { return fn(id, node, candidates); });
	}

	void Graph::traverse(unsigned long start, const std::function<const NodeInfo*(const std::vector<const NodeInfo*>&)>& fn) const
	{
		traverse(start, [&fn](unsigned long, const NodeInfo&, const std::vector<const NodeInfo*>& candidates) { return fn(candidates); });
	}

	// Feature descriptors

	std::optional<int> Graph::getNodeFeatureIdx(const std::string& name) const
	{
		return findFeature(m_nodeFeatureDescriptors, name);
	}

	std::optional<int> Graph::getEdgeFeatureIdx(const std::string& name) const
	{
		return findFeature(m_edgeFeatureDescriptors, name);
	}

	int Graph::getOrCreateNodeFeatureIdx(const std::string& name, double defaultValue)
	{
		if (auto idx = getNodeFeatureIdx(name))
			return *idx;
		addNodeFeatureDescriptors({{name, defaultValue}});
		return static_cast<int>(m_nodeFeatureDescriptors.size()) - 1;
	}

	int Graph::getOrCreateEdgeFeatureIdx(const std::string& name, double defaultValue)
	{
		if (auto idx = getEdgeFeatureIdx(name))
			return *idx;
		addEdgeFeatureDescriptors({{name, defaultValue}});
		return static_cast<int>(m_edgeFeatureDescriptors.size()) - 1;
	}

	void Graph::addNodeFeatureDescriptors(std::vector<FeatureDescriptor> descriptors)
	{
		m_nodeFeatureDescriptors.insert(m_nodeFeatureDescriptors.end(), std::make_move_iterator(descriptors.begin()), std::make_move_iterator(descriptors.end()));
		for (auto& [id, node] : m_store.nodes())
			fixNodeInfo(node.data);
	}

	void Graph::addEdgeFeatureDescriptors(std::vector<FeatureDescriptor> descriptors)
	{
		m_edgeFeatureDescriptors.insert(m_edgeFeatureDescriptors.end(), std::make_move_iterator(descriptors.begin()), std::make_move_iterator(descriptors.end()));
		for (auto& [id, node] : m_store.nodes())
			for (auto& [neighbour, entry] : node.adjacency)
				if (entry)
					fixEdgeInfo(*entry);
	}

	void Graph::clearFeatureDescriptors()
	{
		m_nodeFeatureDescriptors.clear();
		m_edgeFeatureDescriptors.clear();
		for (auto& [id, node] : m_store.nodes())
		{
			fixNodeInfo(node.data);
			for (auto& [neighbour, entry] : node.adjacency)
				if (entry)
					fixEdgeInfo(*entry);
		}
	}

	void Graph::removeNodeFeatures(const std::vector<unsigned long>& indices)
	{
		if (indices.empty())
			return;
		const std::unordered_set<unsigned long> removed(indices.begin(), indices.end());
		for (auto& [id, node] : m_store.nodes())
			eraseSlots(node.data.features, removed);
		eraseSlots(m_nodeFeatureDescriptors, removed);
	}

	void Graph::removeNodeFeatures(const std::vector<std::string>& names)
	{
		removeNodeFeatures(namesToIndices(m_nodeFeatureDescriptors, names));
	}

	void Graph::removeEdgeFeatures(const std::vector<unsigned long>& indices)
	{
		if (indices.empty())
			return;
		const std::unordered_set<unsigned long> removed(indices.begin(), indices.end());
		for (auto& [id, node] : m_store.nodes())
			for (auto& [neighbour, entry] : node.adjacency)
				if (entry)
					eraseSlots(entry->features, removed);
		eraseSlots(m_edgeFeatureDescriptors, removed);
	}

	void Graph::removeEdgeFeatures(const std::vector<std::string>& names)
	{
		removeEdgeFeatures(namesToIndices(m_edgeFeatureDescriptors, names));
	}
}
