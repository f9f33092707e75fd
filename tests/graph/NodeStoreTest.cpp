// NodeStoreTest.cpp - the node store's id table: kept while ids are dense, given up and taken back
// as they spread and fill in, and every node found through it or through the map alike.
#include "graph/Graph.h"
#include "graph/NodeStore.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Tervanix;

namespace
{
	using Store = Graph::Store;

	/// Every node of the map is found under its id, and a few ids around them are not.
	void expectFindsExactlyTheMap(const Store& store)
	{
		for (const auto& [id, node] : store.nodes())
		{
			EXPECT_EQ(store.find(id), &node) << "id " << id;
			EXPECT_EQ(&store.at(id), &node) << "id " << id;
		}
		for (const unsigned long id : {0ul, 5ul, 999ul, 1000000000ul, 1000000001ul})
			if (!store.nodes().contains(id))
			{
				EXPECT_EQ(store.find(id), nullptr) << "id " << id;
				try
				{
					store.at(id);
					ADD_FAILURE() << "no exception for id " << id;
				}
				catch (const std::out_of_range& e)
				{
					EXPECT_STREQ(e.what(), "map::at");
				}
			}
	}

	Graph::NodeInfo payload(double x)
	{
		return Graph::NodeInfo(Eigen::Vector3d(x, 0.0, 0.0), {});
	}
}

TEST(NodeStore, IdTableFollowsTheDensityOfTheIds)
{
	Store store;
	for (unsigned long id = 1; id <= 3; ++id)
		store.insert(id, payload(static_cast<double>(id)), id - 1);
	EXPECT_TRUE(store.isIndexed());
	expectFindsExactlyTheMap(store);

	// One far id makes the table too sparse: it goes, and the map finds the nodes.
	store.insert(1000000000ul, payload(9.0), 3);
	EXPECT_FALSE(store.isIndexed());
	expectFindsExactlyTheMap(store);

	// A copy of a sparse store is sparse as well and finds the same ids in its own nodes.
	const Store copy(store);
	EXPECT_FALSE(copy.isIndexed());
	ASSERT_EQ(copy.size(), store.size());
	EXPECT_NE(copy.find(2), store.find(2));
	expectFindsExactlyTheMap(copy);

	// Nodes filling in below the far id make the ids dense again: the table comes back.
	bool indexedAgain = false;
	for (unsigned long id = 4; id < 400 && !indexedAgain; ++id)
	{
		store.insert(id, payload(static_cast<double>(id)), 1000000000ul);
		indexedAgain = store.isIndexed();
	}
	EXPECT_FALSE(indexedAgain) << "400 nodes do not make 10^9 ids dense";

	Store filling;
	filling.insert(1, payload(1.0), 0);
	filling.insert(5000, payload(5000.0), 1);
	EXPECT_FALSE(filling.isIndexed());
	for (unsigned long id = 2; id < 2000 && !indexedAgain; ++id)
	{
		filling.insert(id, payload(static_cast<double>(id)), 5000);
		indexedAgain = filling.isIndexed();
	}
	EXPECT_TRUE(indexedAgain);
	expectFindsExactlyTheMap(filling);
	EXPECT_EQ(store.at(4).data.position.x(), 4.0);
}

TEST(NodeStore, CopiesLieInIdOrderAndErasingFromAnIdUndoesAnAppend)
{
	Store store;
	for (const unsigned long id : {3ul, 1ul, 2ul, 7ul})
		store.insert(id, payload(static_cast<double>(id)), 7);
	store.nodes().at(1).adjacency.try_emplace(2, Graph::EdgeInfo{{1.5}, {}});
	store.nodes().at(2).adjacency.try_emplace(1, Graph::EdgeInfo{{1.5}, {}});

	const Store copy(store);
	expectFindsExactlyTheMap(copy);
	EXPECT_TRUE(copy.nodes() == store.nodes());
	// The copy's nodes were made in ascending id, one after the other.
	const Store::Node* previous = nullptr;
	for (const auto& [id, node] : copy.nodes())
	{
		if (previous)
		{
			EXPECT_LT(previous, &node) << "id " << id;
		}
		previous = &node;
	}

	Store assigned;
	assigned.insert(9, payload(9.0), 9);
	assigned = store;
	EXPECT_TRUE(assigned.nodes() == store.nodes());
	EXPECT_EQ(assigned.find(9), nullptr);
	expectFindsExactlyTheMap(assigned);

	const std::size_t tableSize = store.tableSize();
	store.growTable(12);
	for (unsigned long id = 10; id <= 12; ++id)
		store.insert(id, payload(static_cast<double>(id)), id - 1);
	store.eraseFrom(10, tableSize);
	EXPECT_EQ(store.size(), 4u);
	EXPECT_EQ(store.tableSize(), tableSize);
	expectFindsExactlyTheMap(store);
}
