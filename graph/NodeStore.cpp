// NodeStore.cpp - the node store's copies, id table and insertions, made for the graph's payloads.
#include "graph/NodeStore.h"

#include "graph/Graph.h"
#include "graph/GraphErrors.h"
#include "graph/NodeNumbering.h"

#include <optional>

namespace Tervanix::detail
{
	template <typename NodeData, typename EdgeData>
	NodeStore<NodeData, EdgeData>::NodeStore(const NodeStore& other)
	{
		if (!other.m_indexed)
		{
			m_store = other.m_store;
			reindex();
			return;
		}
		// Node by node in ascending id rather than the map's copy of its tree: the copy's memory
		// then lies in the order every iteration takes, and the features of the entries can be
		// fetched ahead (a block of their own each, wherever the source's build put it).
		std::vector<const Node*> sources;
		std::vector<unsigned long> ids;
		sources.reserve(other.m_store.nodes.size());
		ids.reserve(other.m_store.nodes.size());
		for (unsigned long id = 0; id < other.m_byId.size(); ++id)
			if (const Node* node = other.m_byId[id])
			{
				sources.push_back(node);
				ids.push_back(id);
			}
		m_byId.assign(other.m_byId.size(), nullptr);
		appendCopies(sources, Renumbering{nullptr, 0, &ids}, nullptr);
	}

	template <typename NodeData, typename EdgeData>
	NodeStore<NodeData, EdgeData>& NodeStore<NodeData, EdgeData>::operator=(const NodeStore& other)
	{
		if (this == &other)
			return *this;
		Impl store = other.m_store;
		IdTable<Node*> byId;
		byId.reserve(other.m_byId.size());
		m_store = std::move(store);
		m_byId = std::move(byId);
		reindex();
		return *this;
	}

	template <typename NodeData, typename EdgeData>
	void NodeStore<NodeData, EdgeData>::throwMissingNode()
	{
		throwMissingEntry();
	}

	template <typename NodeData, typename EdgeData>
	typename NodeStore<NodeData, EdgeData>::Node& NodeStore<NodeData, EdgeData>::insert(unsigned long id, NodeData&& data, unsigned long maxNodeId)
	{
		// Ids handed out by addNode are above every present one: hinting the end spares the descent.
		auto& nodes = m_store.nodes;
		prepareIndex(id, maxNodeId);
		Node& node = nodes.try_emplace(nodes.end(), id, std::move(data))->second;
		if (m_indexed)
			m_byId[id] = &node;
		return node;
	}

	template <typename NodeData, typename EdgeData>
	void NodeStore<NodeData, EdgeData>::erase(unsigned long id)
	{
		m_store.nodes.erase(id);
		if (m_indexed)
			m_byId[id] = nullptr;
	}

	template <typename NodeData, typename EdgeData>
	void NodeStore<NodeData, EdgeData>::eraseFrom(unsigned long first, std::size_t tableSize)
	{
		m_store.nodes.erase(m_store.nodes.lower_bound(first), m_store.nodes.end());
		m_byId.resize(tableSize);
	}

	template <typename NodeData, typename EdgeData>
	void NodeStore<NodeData, EdgeData>::prepareIndex(unsigned long id, unsigned long maxNodeId)
	{
		if (!m_indexed)
		{
			// Ids that have grown dense again (many nodes added below a high id) get a table back.
			if (NodeNumbering::isDense(std::max(id, maxNodeId), m_store.nodes.size() + 1))
			{
				IdTable<Node*> byId(std::max(id, maxNodeId) + 1, nullptr);
				for (auto& [present, node] : m_store.nodes)
					byId[present] = &node;
				m_byId = std::move(byId);
				m_indexed = true;
			}
			return;
		}
		if (id < m_byId.size())
			return;
		if (!NodeNumbering::isDense(id, m_store.nodes.size() + 1))
		{
			dropIndex();
			return;
		}
		// A builder adds the next id: one more slot, without the call that resizing makes.
		if (id == m_byId.size())
			m_byId.push_back(nullptr);
		else
			m_byId.resize(id + 1, nullptr);
	}

	template <typename NodeData, typename EdgeData>
	void NodeStore<NodeData, EdgeData>::dropIndex()
	{
		m_byId.clear();
		m_byId.shrink_to_fit();
		m_lastEntry = {};
		m_indexed = false;
	}

	template <typename NodeData, typename EdgeData>
	void NodeStore<NodeData, EdgeData>::reindex()
	{
		const unsigned long maxId = m_store.nodes.empty() ? 0 : m_store.nodes.rbegin()->first;
		if (!m_store.nodes.empty() && !NodeNumbering::isDense(maxId, m_store.nodes.size()))
		{
			dropIndex();
			return;
		}
		m_indexed = true;
		m_lastEntry = {};
		m_byId.assign(m_store.nodes.empty() ? 0 : maxId + 1, nullptr);
		for (auto& [id, node] : m_store.nodes)
			m_byId[id] = &node;
	}

	template <typename NodeData, typename EdgeData>
	std::size_t NodeStore<NodeData, EdgeData>::appendCopies(const std::vector<const Node*>& sources, const Renumbering& ids, const std::function<void(NodeData&)>* place)
	{
		std::size_t leftOut = 0;
		auto& nodes = m_store.nodes;
		// The source's entries lie wherever its build put them: fetch the nodes, then their first
		// and last entries, then what copying an entry waits on (its features, a block of their
		// own, and its neighbour's slot in the numbering), each stage closer than the one before,
		// so that a node's misses arrive together rather than one after the other.
		constexpr std::size_t nodeAhead = 24, entriesAhead = 16, featuresAhead = 8;
		const std::size_t n = sources.size();
		for (std::size_t i = 0; i < n; ++i)
		{
			if (i + nodeAhead < n)
				__builtin_prefetch(sources[i + nodeAhead]);
			if (i + entriesAhead < n)
				prefetchEnds(sources[i + entriesAhead]->adjacency);
			if (i + featuresAhead < n)
				for (const auto& [neighbour, entry] : sources[i + featuresAhead]->adjacency)
				{
					if (ids.numbering)
						ids.numbering->prefetch(neighbour);
					if (entry && !entry->features.empty())
						__builtin_prefetch(entry->features.data());
				}
			const unsigned long id = ids.kept ? (*ids.kept)[i] : ids.first + i;
			Node& copy = nodes.emplace_hint(nodes.end(), id, Node{sources[i]->data, {}})->second;
			if (place)
				(*place)(copy.data);
			// New ids follow the numbered ids' order, so the renumbered entries still ascend.
			for (const auto& [neighbour, entry] : sources[i]->adjacency)
			{
				if (!ids.numbering)
					copy.adjacency.emplace_hint(copy.adjacency.end(), neighbour, entry);
				else if (const std::size_t j = ids.numbering->find(neighbour); j != NodeNumbering::npos)
					copy.adjacency.emplace_hint(copy.adjacency.end(), ids.first + j, entry);
				else
					++leftOut;
			}
			if (m_indexed && id < m_byId.size())
				m_byId[id] = &copy;
		}
		return leftOut;
	}

	// The graph's store; the graph's header declares it instantiated here.
	template class NodeStore<Graph::NodeInfo, std::optional<Graph::EdgeInfo>>;
}
