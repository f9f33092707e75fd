// GraphImpl.h - the generic adjacency store: nodes by id, each with a payload and an ordered map
// from neighbour id to an edge payload.
#pragma once

#include "graph/StoreArena.h"

#include <map>
#include <memory>
#include <memory_resource>
#include <utility>

namespace Tervanix::detail
{
	/// A plain two-level store without operations of its own: its owner works on the maps directly
	/// (operator[] creates missing nodes and entries). Both levels iterate in ascending id, which is
	/// the order every iteration over a graph promises.
	///
	/// The map nodes of both levels come from the store's own arena, so building, copying and
	/// destroying a store make no call to the global heap per node. Each store owns its arena: a
	/// copy gets a new one, a move takes the arena along with the maps.
	template <typename EdgeData, typename NodeData, typename Id>
	struct GraphImpl
	{
		using IdType = Id;
		using Adjacency = std::pmr::map<Id, EdgeData>;

		struct Node
		{
			using allocator_type = std::pmr::polymorphic_allocator<std::byte>;

			NodeData data{};
			/// Neighbour id to edge payload.
			Adjacency adjacency;

			Node() = default;
			Node(NodeData nodeData, Adjacency entries)
				: data(std::move(nodeData))
				, adjacency(std::move(entries))
			{
			}
			Node(const Node&) = default;
			Node(Node&&) = default;
			Node& operator=(const Node&) = default;
			Node& operator=(Node&&) = default;
			// The maps of the store hand their allocator to the node they make.
			explicit Node(const allocator_type& allocator)
				: adjacency(allocator)
			{
			}
			Node(NodeData&& nodeData, const allocator_type& allocator)
				: data(std::move(nodeData))
				, adjacency(allocator)
			{
			}
			Node(const Node& other, const allocator_type& allocator)
				: data(other.data)
				, adjacency(other.adjacency, allocator)
			{
			}
			Node(Node&& other, const allocator_type& allocator)
				: data(std::move(other.data))
				, adjacency(std::move(other.adjacency), allocator)
			{
			}

			bool operator==(const Node& other) const { return data == other.data && adjacency == other.adjacency; }
		};

		using NodeMap = std::pmr::map<Id, Node>;

	private:
		// Declared before the map, so that the map is destroyed first.
		std::unique_ptr<StoreArena> m_arena = std::make_unique<StoreArena>();

	public:
		// In a union so that the destructor can give the map's nodes back with the arena.
		union
		{
			NodeMap nodes;
		};

		GraphImpl()
			: nodes(m_arena.get())
		{
		}
		GraphImpl(const GraphImpl& other)
			: nodes(other.nodes, m_arena.get())
		{
		}
		GraphImpl(GraphImpl&& other)
			: m_arena(std::exchange(other.m_arena, std::make_unique<StoreArena>()))
			, nodes(std::move(other.nodes))
		{
			other.resetNodes();
		}
		/// Keeps this store's arena; freed blocks are handed out again to the copy.
		GraphImpl& operator=(const GraphImpl& other)
		{
			if (this != &other)
				nodes = other.nodes;
			return *this;
		}
		GraphImpl& operator=(GraphImpl&& other)
		{
			if (this == &other)
				return *this;
			auto fresh = std::make_unique<StoreArena>();
			std::destroy_at(&nodes);
			m_arena = std::exchange(other.m_arena, std::move(fresh));
			std::construct_at(&nodes, std::move(other.nodes));
			other.resetNodes();
			return *this;
		}
		/// The nodes are destroyed in ascending order, the order their memory has after a build or a
		/// copy; the map's own destructor would take them in the order of its tree, one far jump
		/// per level. Its nodes' memory is the arena's and goes with it, so the map itself is left.
		~GraphImpl()
		{
			// A map node is its value and the tree's three links and colour: it must come from a
			// chunk, or leaving the map would leak it.
			static_assert(sizeof(typename NodeMap::value_type) + 4 * sizeof(void*) <= StoreArena::LargestChunkBlock);
			static_assert(alignof(typename NodeMap::value_type) <= StoreArena::Grain);
			for (auto it = nodes.begin(); it != nodes.end();)
				std::destroy_at(&*it++);
		}

		bool operator==(const GraphImpl& other) const { return nodes == other.nodes; }

	private:
		/// After a move: an empty map on the fresh arena (the moved-from map still names the old one).
		void resetNodes() noexcept
		{
			std::destroy_at(&nodes);
			std::construct_at(&nodes, m_arena.get());
		}
	};
}
