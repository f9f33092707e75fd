// StoreArenaTest.cpp - the node store's arena: freed map nodes are used again, copies and moves of
// a store never share memory that one of them gives back, every payload is destroyed with its
// store, and the largest chunks of a destroyed store go to the next one.
#include "graph/Graph.h"
#include "graph/GraphImpl.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Tervanix;

namespace
{
	using Store = detail::GraphImpl<int, int, unsigned long>;

	Store makeStore(unsigned long n, int salt)
	{
		Store store;
		for (unsigned long id = 1; id <= n; ++id)
		{
			store.nodes[id].data = static_cast<int>(id) + salt;
			if (id > 1)
				store.nodes[id].adjacency[id - 1] = salt;
		}
		return store;
	}

	/// Counts the payloads alive, to see that a store destroys each one.
	struct Tracked
	{
		static inline int alive = 0;
		int value = 0;
		Tracked() { ++alive; }
		Tracked(const Tracked& other)
			: value(other.value)
		{
			++alive;
		}
		Tracked& operator=(const Tracked&) = default;
		~Tracked() { --alive; }
		bool operator==(const Tracked& other) const { return value == other.value; }
	};

	void expectStore(const Store& store, unsigned long n, int salt)
	{
		ASSERT_EQ(store.nodes.size(), n);
		for (const auto& [id, node] : store.nodes)
		{
			EXPECT_EQ(node.data, static_cast<int>(id) + salt);
			EXPECT_EQ(node.adjacency.size(), id > 1 ? 1u : 0u);
			for (const auto& [neighbour, entry] : node.adjacency)
				EXPECT_EQ(entry, salt);
		}
	}
}

TEST(StoreArena, EditingSessionReusesFreedNodes)
{
	Store store = makeStore(200, 0);
	const auto round = [&store] {
		for (unsigned long a = 1; a < 200; ++a)
			store.nodes[a].adjacency[a + 1] = 1;
		for (unsigned long a = 1; a < 200; ++a)
			store.nodes[a].adjacency.erase(a + 1);
		store.nodes[1000].adjacency[1] = 1;
		store.nodes.erase(1000);
	};
	round();
	// Later rounds take only blocks the first one gave back: the arena does not grow with edits.
	AllocationCounter count;
	for (int i = 0; i < 20; ++i)
		round();
	EXPECT_EQ(count.count(), 0);
	expectStore(store, 200, 0);
}

TEST(StoreArena, CopiesAndMovesOutliveTheirSource)
{
	Store copied;
	Store assigned = makeStore(3, 7);
	Store moved;
	Store moveAssigned = makeStore(5, 9);
	{
		auto source = std::make_unique<Store>(makeStore(100, 1));
		copied = Store(*source);
		assigned = *source;
		Store again(*source);
		moved = Store(std::move(again));
		// The moved-from store stays usable on memory of its own.
		again.nodes[1].adjacency[2] = 4;
		EXPECT_EQ(again.nodes.size(), 1u);
		moveAssigned = std::move(*source);
		source->nodes[5].data = 1;
		EXPECT_EQ(source->nodes.size(), 1u);
	}
	expectStore(copied, 100, 1);
	expectStore(assigned, 100, 1);
	expectStore(moved, 100, 1);
	expectStore(moveAssigned, 100, 1);
	EXPECT_EQ(copied, moveAssigned);
	// Each still edits on its own.
	copied.nodes.erase(50);
	assigned.nodes[101].adjacency[100] = 1;
	EXPECT_EQ(moved.nodes.size(), 100u);

	Graph g(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	for (int i = 0; i < 10; ++i)
		g.addNode(Graph::NodeInfo(Eigen::Vector3d(i, 0, 0), {}));
	for (unsigned long a = 1; a < 10; ++a)
		g.addEdge(a, a + 1, {});
	auto original = std::make_unique<Graph>(g);
	Graph copy(*original);
	g = *original;
	original.reset();
	EXPECT_EQ(copy.numEdges(), 9);
	EXPECT_EQ(g.numEdges(), 9);
	copy.removeNode(5);
	EXPECT_EQ(copy.numEdges(), 7);
	EXPECT_EQ(g.numEdges(), 9);
}

TEST(StoreArena, LargeStoresOutliveTheirSource)
{
	// Enough nodes for the largest chunks, whose pages are asked for in one call.
	constexpr unsigned long n = 60000;
	auto source = std::make_unique<Store>(makeStore(n, 3));
	Store copy(*source);
	source.reset();
	expectStore(copy, n, 3);
	for (unsigned long id = 2; id <= n; id += 2)
		copy.nodes.erase(id);
	EXPECT_EQ(copy.nodes.size(), n / 2);
}

TEST(StoreArena, EveryPayloadIsDestroyedWithItsStore)
{
	using TrackedStore = detail::GraphImpl<Tracked, Tracked, unsigned long>;
	{
		TrackedStore store;
		for (unsigned long id = 1; id <= 5000; ++id)
		{
			store.nodes[id].data.value = static_cast<int>(id);
			store.nodes[(id * 7919) % 5000 + 1].adjacency[id] = Tracked();
		}
		store.nodes.erase(17);
		TrackedStore copy(store);
		TrackedStore moved(std::move(copy));
		EXPECT_EQ(moved, store);
	}
	EXPECT_EQ(Tracked::alive, 0);
}

TEST(StoreArena, TheNextStoreTakesTheLargestChunksOfADestroyedOne)
{
	// Enough nodes for several chunks of the largest size (about 160 bytes a node).
	constexpr unsigned long n = 400000;
	{
		const Store first = makeStore(n, 0);
	}
	AllocationCounter afterDestroyed;
	const Store second = makeStore(n, 1);
	const int secondAllocations = afterDestroyed.count();
	// A store built while the other lives cannot have them.
	AllocationCounter whileAlive;
	const Store third = makeStore(n, 2);
	const int thirdAllocations = whileAlive.count();
	EXPECT_LT(secondAllocations, thirdAllocations);
	expectStore(second, n, 1);
	expectStore(third, n, 2);
}
