// Graph.h - the spatial graph data type: nodes with positions, features and properties, joined by
// directed or undirected edges with features and properties, placed in world space by the data's matrix.
#pragma once

#include "graph/NodeStore.h"
#include "graph/WalkIdSet.h"
#include "sdk/core/Properties.h"
#include "sdk/lib/Data.h"

#include <Eigen/Core>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace Tervanix
{
	class NodeNumbering;

	/// Nodes are keyed by 64-bit ids and kept in ascending id order; every iteration runs in that
	/// order and, within a node, in ascending neighbour id.
	///
	/// Storage rules that every operation keeps (tests/support/GraphInvariants checks them):
	/// 1. node ids are the keys of the node store, and maxNodeId() is at least every one of them;
	/// 2. adjacency keys are symmetric: a has an entry for b exactly when b has one for a;
	/// 3. an entry is engaged (holds an EdgeInfo) or a marker (an empty optional);
	/// 4. undirected: an edge {a, b}, a != b, is two engaged entries holding equal copies;
	/// 5. directed: a->b is a's engaged entry for b; b's entry for a is a marker unless b->a exists;
	/// 6. a self loop is one engaged entry in the node's own adjacency;
	/// 7. every NodeInfo has one feature value per node descriptor, every engaged EdgeInfo one per
	///    edge descriptor.
	///
	/// A Graph is not locked: it must not be changed while another thread uses it.
	class Graph : public Data
	{
	public:
		enum class Type : std::uint32_t
		{
			Directed = 0,
			Undirected = 1,
		};

		enum class Dimension : std::uint32_t
		{
			TwoD = 0,
			ThreeD = 1,
		};

		enum class DegreeType : std::uint32_t
		{
			Total = 0,
			In = 1,
			Out = 2,
		};

		/// Any value other than BreadthFirst walks depth-first.
		enum class TraversalStrategy : std::uint32_t
		{
			BreadthFirst = 0,
			DepthFirst = 1,
		};

		struct FeatureDescriptor
		{
			std::string name;
			double defaultValue = 0.0;

			bool operator==(const FeatureDescriptor&) const = default;
		};

		struct NodeInfo
		{
			NodeInfo()
				: position(Eigen::Vector3d::Zero())
			{
			}
			NodeInfo(const Eigen::Vector3d& position, std::vector<double> features)
				: position(position)
				, features(std::move(features))
			{
			}

			bool operator==(const NodeInfo& other) const { return position == other.position && features == other.features && properties == other.properties; }

			/// In graph coordinates; matrixToWorld() places it in the world.
			Eigen::Vector3d position;
			/// One value per node feature descriptor, in descriptor order.
			std::vector<double> features;
			Properties properties;
		};

		struct EdgeInfo
		{
			/// One value per edge feature descriptor, in descriptor order.
			std::vector<double> features;
			Properties properties;

			bool operator==(const EdgeInfo&) const = default;
		};

		using Store = detail::NodeStore<NodeInfo, std::optional<EdgeInfo>>;
		/// Neighbour id to entry: engaged for an edge leaving the node, empty for a marker.
		using Adjacency = Store::Adjacency;
		using Node = Store::Node;
		using NodeMap = Store::NodeMap;

		Graph(Type type, Dimension dimension);
		/// Member-wise: the Data part as Data copies it, then every node, entry and descriptor.
		Graph(const Graph& other);
		/// The same as a copy followed by removeEdges(leftOut), but an undirected graph's left-out
		/// edges are never copied: for results that keep a small part of a large graph's edges.
		Graph(const Graph& other, const std::vector<std::pair<unsigned long, unsigned long>>& leftOut);
		/// A new graph (name and components of a new graph) of the same type, dimension, matrix and
		/// feature descriptors holding the nodes with these ids, renumbered 1, 2, ... in the given
		/// order, and every entry between two of them: what adding the nodes in turn and then their
		/// edges would give, in one ascending pass. The ids must ascend strictly and be nodes;
		/// otherwise std::invalid_argument or std::out_of_range("map::at"), and nothing is made.
		/// *entriesLeftOut (when given) receives the number of entries naming a node not kept.
		std::unique_ptr<Graph> inducedSubgraph(const std::vector<unsigned long>& ascendingIds, std::size_t* entriesLeftOut = nullptr) const;
		/// Appends a copy of other: its i-th node in ascending id becomes maxNodeId() + 1 + i (ids
		/// keep their order), with place applied to the copied payload, and every entry comes along
		/// between the copies, in one ascending pass. Into a directed graph an undirected graph's
		/// edge comes in both directions. std::invalid_argument, and nothing appended, for the graph
		/// itself, a directed graph into an undirected one or other feature descriptor counts; a
		/// failed allocation leaves this graph as it was.
		void appendRenumbered(const Graph& other, const std::function<void(NodeInfo&)>& place);
		/// Replaces name, matrix, the copyable components and every graph member.
		Graph& operator=(const Graph& other);
		~Graph() override;

		// Data
		Kind kind() const override { return UNKNOWN; }
		Modality modality() const override { return NA; }
		/// The matrix maps graph coordinates to the world.
		int matrixConvention() const override { return 1; }
		/// The world-space box of all node positions; an empty box for a graph without nodes.
		Geometry::AlignedBox bounds() const override;

		// Read access
		Type type() const { return m_type; }
		Dimension dimension() const { return m_dimension; }
		int numNodes() const { return static_cast<int>(m_store.size()); }
		/// The highest id any node of this graph has had; addNode hands out the next one.
		unsigned long maxNodeId() const { return m_maxNodeId; }
		const NodeMap& nodes() const { return m_store.nodes(); }
		const std::vector<FeatureDescriptor>& nodeFeatureDescriptors() const { return m_nodeFeatureDescriptors; }
		const std::vector<FeatureDescriptor>& edgeFeatureDescriptors() const { return m_edgeFeatureDescriptors; }

		/// For storage readers only, which restore a saved graph's type.
		void setType(Type type) { m_type = type; }
		/// For storage readers only, which restore a saved graph's dimension.
		void setDimension(Dimension dimension) { m_dimension = dimension; }
		/// For storage readers only. Never set below a present node id, so addNode cannot hand out
		/// an id that is in use.
		void setMaxNodeId(unsigned long id);

		// Nodes and edges
		/// Adds a node under maxNodeId() + 1 and returns that id.
		/// Throws std::overflow_error when maxNodeId() is already the largest id.
		unsigned long addNode(NodeInfo info);
		/// Inserts a node under id (true) or replaces the info of the present one, keeping its edges
		/// (false). Raises maxNodeId() to id when that is higher.
		bool addOrReplaceNode(unsigned long id, NodeInfo info);
		/// Removes the node with every edge into and out of it; nothing when it is absent.
		void removeNode(unsigned long id);
		/// Adds the edge a->b (directed; overwrites a present a->b) or {a, b} (undirected; a present
		/// edge stays unchanged). Throws std::out_of_range("map::at") and changes nothing when a or b
		/// is not a node.
		void addEdge(unsigned long a, unsigned long b, EdgeInfo info);
		struct EdgeToAdd
		{
			unsigned long a = 0;
			unsigned long b = 0;
			EdgeInfo info;
		};
		/// For loaders: the same as addEdge for each edge in turn, but the ends are found in one
		/// ordered pass over the nodes instead of a tree descent each. Throws
		/// std::out_of_range("map::at") and changes nothing when an end is not a node.
		void addEdges(std::vector<EdgeToAdd> edges);
		/// Edges per addEdges call for callers that stream them: enough for its look-ahead, few
		/// enough to stay in cache.
		static constexpr std::size_t edgeBatchSize = 4096;
		/// Removes a->b (directed; b->a stays) or {a, b}; nothing when it is absent.
		void removeEdge(unsigned long a, unsigned long b);
		/// The same as removeEdge for each pair in turn. Undirected graphs remove them in one
		/// ascending pass over the nodes instead of two tree descents per edge.
		void removeEdges(const std::vector<std::pair<unsigned long, unsigned long>>& edges);
		bool hasNode(unsigned long id) const { return m_store.find(id) != nullptr; }
		/// The node's info. Throws std::out_of_range("map::at") for an absent id.
		const NodeInfo& nodeInfo(unsigned long id) const { return m_store.at(id).data; }
		/// The node's entries, markers included, a self loop once (a node inside a chain has 2).
		/// Throws std::out_of_range("map::at") for an absent id.
		std::size_t entryCount(unsigned long id) const { return m_store.at(id).adjacency.size(); }
		/// a's entry for b; a shared empty optional when a is not a node or has no entry for b.
		const std::optional<EdgeInfo>& edge(unsigned long a, unsigned long b) const;
		/// The node's adjacency, markers included. Throws std::out_of_range("map::at") for an absent id.
		const Adjacency& neighborhood(unsigned long id) const;
		/// Undirected: entries with a self loop counted twice, for Total, In and Out alike.
		/// Directed: Out the edges leaving, In the edges arriving, Total both. Other types give 0.
		/// Throws std::out_of_range("map::at") for an absent id.
		int degree(unsigned long id, DegreeType type) const;
		/// Every edge once, self loops once.
		int numEdges() const;

		/// Cuts or pads (with descriptor defaults) a feature vector to the descriptor count.
		void fixNodeInfo(NodeInfo& info) const;
		void fixEdgeInfo(EdgeInfo& info) const;

		// Iteration and editing. Callbacks must not add or remove nodes or edges of this graph.
		//
		// Every operation comes twice: with a std::function, and as a template that a lambda picks
		// by its parameters, so that hot loops make a direct (inlinable) call per element. Both
		// share one implementation below.
		void forEachNode(const std::function<void(unsigned long, const NodeInfo&)>& fn) const;
		void forEachNode(const std::function<void(unsigned long, const NodeInfo&, const Adjacency&)>& fn) const;
		template <typename F>
			requires std::is_invocable_v<F&, unsigned long, const NodeInfo&> || std::is_invocable_v<F&, unsigned long, const NodeInfo&, const Adjacency&>
		void forEachNode(F&& fn) const;
		/// forEachNode for visits that read each node's entries: those of the nodes a few ahead are
		/// fetched meanwhile (a visit that reads none, a degree or a position, is faster without).
		template <typename F>
			requires std::is_invocable_v<F&, unsigned long, const NodeInfo&, const Adjacency&>
		void forEachNodeReadingEntries(F&& fn) const
		{
			m_store.visitAhead([&fn](unsigned long id, const Node& node) { fn(id, node.data, node.adjacency); }, m_type == Type::Undirected);
		}
		/// The feature vector is fixed after each call.
		void editEachNode(const std::function<void(unsigned long, NodeInfo&)>& fn);
		void editEachNode(const std::function<void(unsigned long, NodeInfo&, const Adjacency&)>& fn);
		template <typename F>
			requires std::is_invocable_v<F&, unsigned long, NodeInfo&> || std::is_invocable_v<F&, unsigned long, NodeInfo&, const Adjacency&>
		void editEachNode(F&& fn);

		/// Every edge once: directed from its source, undirected from its lower id.
		void forEachEdge(std::function<void(const EdgeInfo&, unsigned long, const NodeInfo&, unsigned long, const NodeInfo&)> fn) const;
		void forEachEdge(std::function<void(const EdgeInfo&, const NodeInfo&, const NodeInfo&)> fn) const;
		void forEachEdge(std::function<void(const EdgeInfo&, unsigned long, unsigned long)> fn) const;
		template <typename F>
			requires std::is_invocable_v<F&, const EdgeInfo&, unsigned long, unsigned long> || std::is_invocable_v<F&, const EdgeInfo&, const NodeInfo&, const NodeInfo&> ||
			std::is_invocable_v<F&, const EdgeInfo&, unsigned long, const NodeInfo&, unsigned long, const NodeInfo&>
		void forEachEdge(F&& fn) const;
		/// forEachEdge for visits that read every edge's features at some length (a writer): those
		/// of the edges a few nodes ahead are fetched meanwhile. A visit that does little per edge
		/// is faster without.
		template <typename F>
			requires std::is_invocable_v<F&, const EdgeInfo&, unsigned long, unsigned long>
		void forEachEdgeReadingFeatures(F&& fn) const
		{
			visitEdges<false, true>(fn);
		}
		/// As forEachEdge; the edge is fixed after each call and an undirected edge's other copy follows.
		void editEachEdge(const std::function<void(EdgeInfo&, unsigned long, const NodeInfo&, unsigned long, const NodeInfo&)>& fn);
		void editEachEdge(const std::function<void(EdgeInfo&, const NodeInfo&, const NodeInfo&)>& fn);
		void editEachEdge(const std::function<void(EdgeInfo&, unsigned long, unsigned long)>& fn);
		template <typename F>
			requires std::is_invocable_v<F&, EdgeInfo&, unsigned long, unsigned long> || std::is_invocable_v<F&, EdgeInfo&, const NodeInfo&, const NodeInfo&> ||
			std::is_invocable_v<F&, EdgeInfo&, unsigned long, const NodeInfo&, unsigned long, const NodeInfo&>
		void editEachEdge(F&& fn);

		/// Nothing when the id is absent.
		void editNode(unsigned long id, const std::function<void(NodeInfo&)>& fn);
		/// Edits a's engaged entry for b (an undirected edge on both sides); nothing for an absent
		/// node or entry, or for a marker.
		void editEdge(unsigned long a, unsigned long b, const std::function<void(EdgeInfo&)>& fn);

		/// Visits every node reachable from start along engaged entries once, breadth- or
		/// depth-first, with the edge it was first reached by (null for start). Neighbours are
		/// queued in ascending id. Throws std::out_of_range("map::at") when start is absent.
		void forEachNode(const std::function<void(unsigned long, const NodeInfo&, const EdgeInfo*)>& fn, unsigned long start, TraversalStrategy strategy) const;
		void forEachNode(const std::function<void(unsigned long, const NodeInfo&)>& fn, unsigned long start, TraversalStrategy strategy) const;
		template <typename F>
			requires std::is_invocable_v<F&, unsigned long, const NodeInfo&, const EdgeInfo*> || std::is_invocable_v<F&, unsigned long, const NodeInfo&>
		void forEachNode(F&& fn, unsigned long start, TraversalStrategy strategy) const;

		/// The guided walk: at each node the callback gets the unvisited neighbours joined by an
		/// engaged entry (ascending id) and returns the one to go on with; null or anything not
		/// offered ends the walk. Nothing when start is absent.
		void traverse(unsigned long start, const std::function<const NodeInfo*(unsigned long, const NodeInfo&, const std::vector<const NodeInfo*>&, const std::vector<unsigned long>&)>& fn) const;
		void traverse(unsigned long start, const std::function<const NodeInfo*(unsigned long, const NodeInfo&, const std::vector<const NodeInfo*>&)>& fn) const;
		void traverse(unsigned long start, const std::function<const NodeInfo*(const std::vector<const NodeInfo*>&)>& fn) const;

		// Feature descriptors. Names compare exactly; look-ups find the first match.
		std::optional<int> getNodeFeatureIdx(const std::string& name) const;
		std::optional<int> getEdgeFeatureIdx(const std::string& name) const;
		/// The index of the name, or of a new descriptor {name, defaultValue} given to every node.
		int getOrCreateNodeFeatureIdx(const std::string& name, double defaultValue);
		int getOrCreateEdgeFeatureIdx(const std::string& name, double defaultValue);
		/// Appends (also names already there) and pads every node with the defaults.
		void addNodeFeatureDescriptors(std::vector<FeatureDescriptor> descriptors);
		/// Appends (also names already there) and pads every engaged edge entry with the defaults.
		void addEdgeFeatureDescriptors(std::vector<FeatureDescriptor> descriptors);
		/// Empties both lists and every feature vector.
		void clearFeatureDescriptors();
		/// Indices beyond the list and repeated indices are ignored.
		void removeNodeFeatures(const std::vector<unsigned long>& indices);
		/// Names that are not features are ignored.
		void removeNodeFeatures(const std::vector<std::string>& names);
		void removeEdgeFeatures(const std::vector<unsigned long>& indices);
		void removeEdgeFeatures(const std::vector<std::string>& names);

	private:
		// The one implementation of each iteration, for any callable of the full signature.
		template <typename F>
		void visitNodes(F& fn) const;
		template <typename F>
		void visitNodesForEdit(F& fn);
		/// WithNodes: the callback also gets both nodes (looked up); otherwise only the ids.
		/// Features: the features of the edges ahead are fetched (NodeStore::prefetchFeatures).
		template <bool WithNodes, bool Features = false, typename F>
		void visitEdges(F& fn) const;
		template <bool WithNodes, typename F>
		void visitEdgesForEdit(F& fn);
		template <typename F>
		void walk(F& fn, unsigned long start, TraversalStrategy strategy) const;

		/// addOrReplaceNode without a copy of the payload on the way in.
		bool placeNode(unsigned long id, NodeInfo&& info);
		/// addEdge once both ends are found.
		void addEdge(Node& nodeA, Node& nodeB, unsigned long a, unsigned long b, EdgeInfo&& info);
		/// addEdges once every end is found: found[2 i] and found[2 i + 1] are edge i's ends.
		void insertFound(std::vector<EdgeToAdd>& edges, const std::vector<Node*>& found);

		unsigned long m_maxNodeId = 0;
		Store m_store;
		Type m_type;
		Dimension m_dimension;
		std::vector<FeatureDescriptor> m_nodeFeatureDescriptors;
		std::vector<FeatureDescriptor> m_edgeFeatureDescriptors;
	};

	// The iterations' implementations: templates, so that a lambda's call is direct.

	template <typename F>
	void Graph::visitNodes(F& fn) const
	{
		// Without look-ahead: many node visits read no entry (a degree, a position), and fetching
		// entries for them only costs.
		m_store.visitInOrder([&fn](unsigned long id, const Node& node) { fn(id, node.data, node.adjacency); });
	}

	template <typename F>
	void Graph::visitNodesForEdit(F& fn)
	{
		m_store.editInOrder([&](unsigned long id, Node& node) {
			fn(id, node.data, static_cast<const Adjacency&>(node.adjacency));
			fixNodeInfo(node.data);
		});
	}

	template <bool WithNodes, bool Features, typename F>
	void Graph::visitEdges(F& fn) const
	{
		const bool undirected = m_type == Type::Undirected;
		m_store.visitAhead<Features>([&](unsigned long id, const Node& node) {
			for (const auto& [neighbour, entry] : node.adjacency)
			{
				if (!entry || (undirected && id > neighbour))
					continue;
				if constexpr (WithNodes)
					fn(*entry, id, node.data, neighbour, neighbour == id ? node.data : m_store.at(neighbour).data);
				else
					fn(*entry, id, neighbour);
			}
		}, undirected);
	}

	template <bool WithNodes, typename F>
	void Graph::visitEdgesForEdit(F& fn)
	{
		const bool undirected = m_type == Type::Undirected;
		for (auto& [id, node] : m_store.nodes())
			for (auto& [neighbour, entry] : node.adjacency)
			{
				if (!entry || (undirected && id > neighbour))
					continue;
				// Only the undirected copy needs the other node when the callback does not.
				Node* other = WithNodes || (undirected && neighbour != id) ? (neighbour == id ? &node : &m_store.at(neighbour)) : nullptr;
				if constexpr (WithNodes)
					fn(*entry, id, static_cast<const NodeInfo&>(node.data), neighbour, static_cast<const NodeInfo&>(other->data));
				else
					fn(*entry, id, neighbour);
				fixEdgeInfo(*entry);
				// Both stored copies of an undirected edge change together, or the copies drift apart.
				if (undirected && neighbour != id)
					other->adjacency[id] = *entry;
			}
	}

	template <typename F>
	void Graph::walk(F& fn, unsigned long start, TraversalStrategy strategy) const
	{
		// The state lives on the heap, so chains of any length need no deeper stack. Each item
		// keeps its node, looked up once when it is queued; a breadth-first walk reads the
		// queue front to back from one array, and fetches the nodes it will reach a few items
		// ahead, since in a large graph every node is a cache miss.
		struct Item
		{
			const Node* node;
			unsigned long id;
			const EdgeInfo* via;
		};
		const bool breadthFirst = strategy == TraversalStrategy::BreadthFirst;
		std::vector<Item> work;
		std::size_t head = 0;
		detail::WalkIdSet queued(m_maxNodeId);
		work.push_back({&m_store.at(start), start, nullptr});
		queued.insert(start);
		constexpr std::size_t nodeAhead = 16, entriesAhead = 8;
		while (head < work.size())
		{
			Item item;
			if (breadthFirst)
			{
				if (head + nodeAhead < work.size())
				{
					__builtin_prefetch(work[head + nodeAhead].node);
					__builtin_prefetch(&work[head + nodeAhead].node->adjacency);
				}
				if (head + entriesAhead < work.size())
					Store::prefetchEnds(work[head + entriesAhead].node->adjacency);
				item = work[head++];
				// Items already walked go once they are half the array, so that it stays about
				// as long as the queue.
				if (head >= 4096 && 2 * head >= work.size())
				{
					work.erase(work.begin(), work.begin() + static_cast<std::ptrdiff_t>(head));
					head = 0;
				}
			}
			else
			{
				item = work.back();
				work.pop_back();
			}
			fn(item.id, item.node->data, item.via);
			for (const auto& [neighbour, entry] : item.node->adjacency)
				if (entry && queued.insert(neighbour))
					work.push_back({&m_store.at(neighbour), neighbour, &*entry});
		}
	}

	template <typename F>
		requires std::is_invocable_v<F&, unsigned long, const Graph::NodeInfo&> || std::is_invocable_v<F&, unsigned long, const Graph::NodeInfo&, const Graph::Adjacency&>
	void Graph::forEachNode(F&& fn) const
	{
		if constexpr (std::is_invocable_v<F&, unsigned long, const NodeInfo&, const Adjacency&>)
			visitNodes(fn);
		else
		{
			auto call = [&fn](unsigned long id, const NodeInfo& node, const Adjacency&) { fn(id, node); };
			visitNodes(call);
		}
	}

	template <typename F>
		requires std::is_invocable_v<F&, unsigned long, Graph::NodeInfo&> || std::is_invocable_v<F&, unsigned long, Graph::NodeInfo&, const Graph::Adjacency&>
	void Graph::editEachNode(F&& fn)
	{
		if constexpr (std::is_invocable_v<F&, unsigned long, NodeInfo&, const Adjacency&>)
			visitNodesForEdit(fn);
		else
		{
			auto call = [&fn](unsigned long id, NodeInfo& node, const Adjacency&) { fn(id, node); };
			visitNodesForEdit(call);
		}
	}

	template <typename F>
		requires std::is_invocable_v<F&, const Graph::EdgeInfo&, unsigned long, unsigned long> ||
		std::is_invocable_v<F&, const Graph::EdgeInfo&, const Graph::NodeInfo&, const Graph::NodeInfo&> ||
		std::is_invocable_v<F&, const Graph::EdgeInfo&, unsigned long, const Graph::NodeInfo&, unsigned long, const Graph::NodeInfo&>
	void Graph::forEachEdge(F&& fn) const
	{
		if constexpr (std::is_invocable_v<F&, const EdgeInfo&, unsigned long, unsigned long>)
			visitEdges<false>(fn);
		else if constexpr (std::is_invocable_v<F&, const EdgeInfo&, const NodeInfo&, const NodeInfo&>)
		{
			auto call = [&fn](const EdgeInfo& e, unsigned long, const NodeInfo& a, unsigned long, const NodeInfo& b) { fn(e, a, b); };
			visitEdges<true>(call);
		}
		else
			visitEdges<true>(fn);
	}

	template <typename F>
		requires std::is_invocable_v<F&, Graph::EdgeInfo&, unsigned long, unsigned long> ||
		std::is_invocable_v<F&, Graph::EdgeInfo&, const Graph::NodeInfo&, const Graph::NodeInfo&> ||
		std::is_invocable_v<F&, Graph::EdgeInfo&, unsigned long, const Graph::NodeInfo&, unsigned long, const Graph::NodeInfo&>
	void Graph::editEachEdge(F&& fn)
	{
		if constexpr (std::is_invocable_v<F&, EdgeInfo&, unsigned long, unsigned long>)
			visitEdgesForEdit<false>(fn);
		else if constexpr (std::is_invocable_v<F&, EdgeInfo&, const NodeInfo&, const NodeInfo&>)
		{
			auto call = [&fn](EdgeInfo& e, unsigned long, const NodeInfo& a, unsigned long, const NodeInfo& b) { fn(e, a, b); };
			visitEdgesForEdit<true>(call);
		}
		else
			visitEdgesForEdit<true>(fn);
	}

	template <typename F>
		requires std::is_invocable_v<F&, unsigned long, const Graph::NodeInfo&, const Graph::EdgeInfo*> || std::is_invocable_v<F&, unsigned long, const Graph::NodeInfo&>
	void Graph::forEachNode(F&& fn, unsigned long start, TraversalStrategy strategy) const
	{
		if constexpr (std::is_invocable_v<F&, unsigned long, const NodeInfo&, const EdgeInfo*>)
			walk(fn, start, strategy);
		else
		{
			auto call = [&fn](unsigned long id, const NodeInfo& node, const EdgeInfo*) { fn(id, node); };
			walk(call, start, strategy);
		}
	}

	// Instantiated once, in NodeStore.cpp.
	extern template class detail::NodeStore<Graph::NodeInfo, std::optional<Graph::EdgeInfo>>;
}
