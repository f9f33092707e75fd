// NodeStore.h - the graph's node store behind its API: the nodes with their adjacencies in an arena
// of their own, found by id through a table while the ids are dense, and the look-ahead that
// large stores need (every node and entry is a cache miss).
#pragma once

#include "graph/GraphImpl.h"
#include "graph/HugePageAllocator.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

namespace Tervanix
{
	class NodeNumbering;
}

namespace Tervanix::detail
{
	/// The nodes in ascending id (the order of every iteration), each with its payload and its
	/// adjacency. Besides the ordered map it keeps a table from id to node while the ids are dense
	/// by NodeNumbering's rule, and where each node's last entry was put, for addEdge's look-ahead.
	/// The graph keeps its rules (which entries exist, feature counts); the store only keeps its
	/// tables in step with its map.
	template <typename NodeData, typename EdgeData>
	class NodeStore
	{
	public:
		using Impl = GraphImpl<EdgeData, NodeData, unsigned long>;
		using Adjacency = typename Impl::Adjacency;
		using Node = typename Impl::Node;
		using NodeMap = typename Impl::NodeMap;

		/// The ids that appendCopies gives its copies: with a numbering, source i becomes first + i
		/// and an entry's neighbour first + its number; without one, the ids in kept stay.
		struct Renumbering
		{
			const NodeNumbering* numbering;
			unsigned long first;
			const std::vector<unsigned long>* kept;
		};

		NodeStore() = default;
		/// Node by node in ascending id: the copy's memory lies in the order every iteration takes.
		NodeStore(const NodeStore& other);
		NodeStore(NodeStore&&) = default;
		/// Copies first, so that a failing allocation leaves this store as it was.
		NodeStore& operator=(const NodeStore& other);
		NodeStore& operator=(NodeStore&&) = default;

		const NodeMap& nodes() const { return m_store.nodes; }
		/// For the graph's own passes over every node; inserting or erasing nodes here bypasses the
		/// id table (reindex() afterwards).
		NodeMap& nodes() { return m_store.nodes; }
		std::size_t size() const { return m_store.nodes.size(); }
		bool empty() const { return m_store.nodes.empty(); }
		/// Whether ids are found through the table (dense ids) rather than the map.
		bool isIndexed() const { return m_indexed; }

		/// The node with this id, or null: one array access while ids are dense.
		Node* find(unsigned long id)
		{
			if (m_indexed)
				return id < m_byId.size() ? m_byId[id] : nullptr;
			const auto it = m_store.nodes.find(id);
			return it == m_store.nodes.end() ? nullptr : &it->second;
		}
		const Node* find(unsigned long id) const { return const_cast<NodeStore*>(this)->find(id); }
		/// Throws std::out_of_range("map::at") for an absent id, as the standard map does.
		Node& at(unsigned long id)
		{
			if (Node* node = find(id))
				return *node;
			throwMissingNode();
		}
		const Node& at(unsigned long id) const { return const_cast<NodeStore*>(this)->at(id); }

		/// Inserts a node under an absent id, above or among the present ones; maxNodeId is the
		/// graph's highest id, which sizes a table made again.
		Node& insert(unsigned long id, NodeData&& data, unsigned long maxNodeId);
		/// Erases the node with its adjacency; the other nodes' entries are the caller's.
		void erase(unsigned long id);
		/// Nodes with an id from first on go (a failed append); the id table shrinks back to size.
		void eraseFrom(unsigned long first, std::size_t tableSize);

		/// Makes room in the id table for a node about to be inserted under id, or gives the table
		/// up when the ids would be too sparse for it. Called before the insertion, so that a
		/// failed allocation leaves store and table as they were.
		void prepareIndex(unsigned long id, unsigned long maxNodeId);
		/// Rebuilds the id table from the map.
		void reindex();
		/// Gives the id table (and the table beside it) up: the ids are too sparse for it.
		void dropIndex();
		/// The id table's size, for appendRenumbered's undo.
		std::size_t tableSize() const { return m_byId.size(); }
		/// Grows the id table to hold ids up to last before an append.
		void growTable(unsigned long last) { m_byId.resize(last + 1, nullptr); }

		/// Copies the nodes sources (in ascending id) to the ids that ids gives them, above every
		/// present one, each with its entries to numbered nodes (place, when given, applied to each
		/// payload); fills the id table where it has room. Returns the number of entries naming a
		/// node that is not numbered.
		std::size_t appendCopies(const std::vector<const Node*>& sources, const Renumbering& ids, const std::function<void(NodeData&)>* place);

		/// Before an edge between a and b: starts fetching both ends' last entries (null, a
		/// harmless prefetch, for a node without entries). Always inlined, as prefetchEnds: without
		/// it g++ dropped both prefetches (the one-call build took 14 % longer).
		[[gnu::always_inline]] void prefetchLastEntries(unsigned long a, unsigned long b) const
		{
			for (const unsigned long end : {a, b})
				if (end < m_lastEntry.size())
					__builtin_prefetch(m_lastEntry[end]);
		}
		/// Once both ends are found: room for their last entries, grown with the id table's
		/// capacity rather than its size (once per reallocation of that table instead of once per
		/// edge to a new node).
		void growLastEntries(unsigned long a, unsigned long b)
		{
			if (m_indexed && std::max(a, b) >= m_lastEntry.size())
				m_lastEntry.resize(m_byId.capacity(), nullptr);
		}
		/// After an edge: where the ends' last entries are now.
		void noteLastEntries(unsigned long a, const Node& nodeA, unsigned long b, const Node& nodeB)
		{
			if (m_indexed)
			{
				m_lastEntry[a] = &*nodeA.adjacency.rbegin();
				m_lastEntry[b] = &*nodeB.adjacency.rbegin();
			}
		}

		/// Every node in ascending id: through the id table while there is one, where the next
		/// node is known before this one is read (a tree step waits for this node's links).
		template <typename F>
		void visitInOrder(F&& fn) const
		{
			if (m_indexed)
			{
				for (std::size_t id = 0; id < m_byId.size(); ++id)
					if (const Node* node = m_byId[id])
						fn(static_cast<unsigned long>(id), *node);
			}
			else
				for (const auto& [id, node] : m_store.nodes)
					fn(id, node);
		}
		template <typename F>
		void editInOrder(F&& fn)
		{
			if (m_indexed)
			{
				for (std::size_t id = 0; id < m_byId.size(); ++id)
					if (Node* node = m_byId[id])
						fn(static_cast<unsigned long>(id), *node);
			}
			else
				for (auto& [id, node] : m_store.nodes)
					fn(id, node);
		}

		/// Every node in ascending id, with the ends of the node eight ahead fetched
		/// (prefetchEnds): in a large store each is a cache miss. For visits that read the entries;
		/// with Features, for edge visits that read the entries' features (prefetchFeatures).
		template <bool Features = false, typename F>
		void visitAhead(F&& fn, bool undirected) const;

		/// Starts fetching the first and the last entry: all of an adjacency of one or two
		/// entries, which most nodes of a tree or a centerline have. Always inlined: g++ takes a
		/// function that only prefetches for one without effect and drops the calls to it.
		[[gnu::always_inline]] static void prefetchEnds(const Adjacency& adjacency)
		{
			if (!adjacency.empty())
			{
				__builtin_prefetch(&*adjacency.begin());
				__builtin_prefetch(&*adjacency.rbegin());
			}
		}

		/// Starts fetching the features of the entries an edge visit will read (an undirected
		/// edge is read at its lower id): a block of their own each, wherever the heap put it.
		/// Only for an adjacency whose entries are already at hand (fetched before by
		/// prefetchEnds). Always inlined, as prefetchEnds.
		[[gnu::always_inline]] static void prefetchFeatures(unsigned long id, const Adjacency& adjacency, bool undirected)
		{
			for (const auto& [neighbour, entry] : adjacency)
				if (entry && !(undirected && id > neighbour) && !entry->features.empty())
					__builtin_prefetch(entry->features.data());
		}

	private:
		[[noreturn]] static void throwMissingNode();

		/// Read at random by id: huge pages once large.
		template <typename T>
		using IdTable = HugePageVector<T>;

		Impl m_store;
		/// Node by id (null for an absent id) while the ids are dense by NodeNumbering's rule; empty,
		/// with m_indexed false, otherwise. Map nodes never move, so the pointers stay valid until
		/// their node is erased.
		IdTable<Node*> m_byId;
		/// Beside the id table, filled by addEdge: where each node's last entry was after its latest
		/// edge, so that the next edge to it fetches that entry while the node itself is still on
		/// its way (one cache miss less to wait for). Only ever prefetched, never read: a stale
		/// address costs nothing.
		IdTable<const void*> m_lastEntry;
		bool m_indexed = true;
	};

	template <typename NodeData, typename EdgeData>
	template <bool Features, typename F>
	void NodeStore<NodeData, EdgeData>::visitAhead(F&& fn, bool undirected) const
	{
		constexpr int entriesAhead = 8, featuresAhead = 4;
		const auto& nodes = m_store.nodes;
		auto ahead = nodes.begin();
		for (int k = 0; k < entriesAhead && ahead != nodes.end(); ++k)
			++ahead;
		auto near = nodes.begin();
		if constexpr (Features)
			for (int k = 0; k < featuresAhead && near != nodes.end(); ++k)
				++near;
		for (const auto& [id, node] : nodes)
		{
			if (ahead != nodes.end())
			{
				prefetchEnds(ahead->second.adjacency);
				++ahead;
			}
			if constexpr (Features)
				if (near != nodes.end())
				{
					prefetchFeatures(near->first, near->second.adjacency, undirected);
					++near;
				}
			fn(id, node);
		}
	}
}
