// StoreArenaTest.cpp - the node store's arena and its huge-page blocks: freed map nodes are used
// again, copies and moves of a store never share memory that one of them gives back, and large
// blocks are aligned, zeroed and keep their contents.
#include "graph/Graph.h"
#include "graph/GraphImpl.h"
#include "graph/HugePageBlocks.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <vector>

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

TEST(StoreArena, LargeStoresLiveOnHugePageChunks)
{
	// Enough nodes for chunks of a huge page and more, which come from their own mappings.
	constexpr unsigned long n = 60000;
	auto source = std::make_unique<Store>(makeStore(n, 3));
	Store copy(*source);
	source.reset();
	expectStore(copy, n, 3);
	for (unsigned long id = 2; id <= n; id += 2)
		copy.nodes.erase(id);
	EXPECT_EQ(copy.nodes.size(), n / 2);
}

TEST(HugePageBlocks, BlocksAreAlignedZeroedAndWritable)
{
	using detail::HugePageBlocks;
	for (const std::size_t bytes : {std::size_t(1), HugePageBlocks::PageSize - 1, HugePageBlocks::PageSize, 3 * HugePageBlocks::PageSize + 5})
	{
		auto* block = static_cast<unsigned char*>(HugePageBlocks::allocate(bytes));
		ASSERT_NE(block, nullptr);
		EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % HugePageBlocks::PageSize, 0u) << bytes;
		EXPECT_EQ(block[0], 0u);
		EXPECT_EQ(block[bytes - 1], 0u);
		block[0] = 1;
		block[bytes - 1] = 2;
		HugePageBlocks::deallocate(block, bytes);
	}
	EXPECT_THROW(HugePageBlocks::allocate(std::numeric_limits<std::size_t>::max() - 16), std::bad_alloc);
}

TEST(HugePageBlocks, VectorKeepsItsValuesAcrossTheSizeThreshold)
{
	// Growing from heap memory into a huge-page block and shrinking back copies between the two kinds.
	std::vector<std::uint64_t, detail::HugePageAllocator<std::uint64_t>> values;
	const std::size_t large = detail::HugePageBlocks::PageSize / sizeof(std::uint64_t) * 2 + 7;
	for (std::uint64_t i = 0; i < large; ++i)
		values.push_back(i * 3);
	values.resize(10);
	values.shrink_to_fit();
	values.resize(large, 5);
	EXPECT_EQ(values[9], 27u);
	EXPECT_EQ(values[10], 5u);
	EXPECT_EQ(values.back(), 5u);
	auto copy = values;
	EXPECT_EQ(copy, values);
}
