// NodeNumberingTest.cpp - the one numbering of nodes, under each of its look-ups, and the one
// union-find structure.
#include "graph/DisjointSets.h"
#include "graph/NodeNumbering.h"
#include "tests/graph/GraphUtilsFixtures.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace Tervanix;

namespace
{
	// Returns count ids spaced by step. For example, range(3, 3000, 3) gives 3, 6, …, 9000.
	std::vector<unsigned long> range(unsigned long first, unsigned long count, unsigned long step)
	{
		std::vector<unsigned long> ids;
		for (unsigned long i = 0; i < count; ++i)
			ids.push_back(first + i * step);
		return ids;
	}
}

TEST(NodeNumbering, IndicesFollowAscendingIdsWhateverTheDensity)
{
	struct Case
	{
		const char* name;
		std::vector<unsigned long> ids;
	};
	// Densities run from empty through contiguous runs and every third id to ids a million apart
	// and ids up to ~0ul. The same index and id round trip is expected in each case.
	const std::vector<Case> cases = {
		{"empty", {}},
		{"contiguous from 1", range(1, 50, 1)},
		{"contiguous from 0", range(0, 5, 1)},
		{"gaps, table", range(3, 3000, 3)},
		{"sparse, search", range(7, 100, 1000000)},
		{"huge ids", {1ul << 40, (1ul << 40) + 5, ~0ul}},
	};
	for (const auto& [name, ids] : cases)
	{
		SCOPED_TRACE(name);
		const NodeNumbering numbering(ids);
		ASSERT_EQ(numbering.size(), ids.size());
		EXPECT_EQ(numbering.ids(), ids);
		for (std::size_t i = 0; i < ids.size(); ++i)
		{
			EXPECT_EQ(numbering.index(ids[i]), i);
			EXPECT_EQ(numbering.id(i), ids[i]);
		}
		// Ids around and between the numbered ones are not numbered.
		for (const unsigned long absent : {0ul, 2ul, 4ul, 8ul, 1000ul, (1ul << 40) + 1, ~0ul - 1})
		{
			// A candidate that the case itself numbers is skipped. For example, 2, 4 and 8 lie
			// inside range(1, 50, 1).
			if (std::find(ids.begin(), ids.end(), absent) != ids.end())
				continue;
			// An absent id gives npos from find. index throws out_of_range with the text
			// "map::at".
			EXPECT_EQ(numbering.find(absent), NodeNumbering::npos) << absent;
			try
			{
				numbering.index(absent);
				ADD_FAILURE() << "no exception for " << absent;
			}
			catch (const std::out_of_range& e)
			{
				EXPECT_EQ(std::string(e.what()), "map::at");
			}
		}
	}
}

TEST(NodeNumbering, NumbersAGraphInIterationOrderAndRejectsUnsortedIds)
{
	auto g = UtilsFixtures::makeGraph(Graph::Type::Undirected, {3, 7, 10}, {});
	const NodeNumbering numbering(*g);
	EXPECT_EQ(numbering.ids(), (std::vector<unsigned long>{3, 7, 10}));
	EXPECT_EQ(numbering.index(10), 2u);
	// Ids must be strictly ascending: both a descending step and a duplicate are refused.
	EXPECT_THROW(NodeNumbering(std::vector<unsigned long>{1, 3, 2}), std::invalid_argument);
	EXPECT_THROW(NodeNumbering(std::vector<unsigned long>{1, 1}), std::invalid_argument);
}

TEST(DisjointSets, JoinsByRankWithPathHalving)
{
	// Elements 0 to 4 each start in a set of their own.
	DisjointSets sets(5);
	EXPECT_TRUE(sets.unite(1, 0));	// equal ranks: the first argument's root stays root
	EXPECT_EQ(sets.find(0), 1);
	// Uniting two members of one set changes nothing and returns false.
	EXPECT_FALSE(sets.unite(0, 1));
	EXPECT_TRUE(sets.unite(2, 0));	// rank 0 joins rank 1: 2 goes under 1
	EXPECT_EQ(sets.find(2), 1);
	EXPECT_FALSE(sets.sameSet(3, 4));
	EXPECT_TRUE(sets.unite(3, 4));
	EXPECT_TRUE(sets.unite(4, 2));	// equal ranks 1: 3 stays root
	for (int i = 0; i < 5; ++i)
		EXPECT_EQ(sets.find(i), 3);

	// The caller's arrays: the chain 0 -> 1 -> 2 -> 3 is halved, parent[0] itself stays.
	std::vector<int> parent = {1, 2, 3, 3};
	// Only parent[1] moves, from 2 to its grandparent 3. find returns the root 3.
	EXPECT_EQ(DisjointSets::find(parent, 0), 3);
	EXPECT_EQ(parent, (std::vector<int>{1, 3, 3, 3}));
}
