// ZeroDiameterFillTest.cpp - filling zero diameters from the nearest positive ones, and components
// that have none.
#include "graph/ZeroDiameterFill.h"

#include "support/GraphInvariants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace Tervanix;

namespace
{
	/// A path 1 - 2 - ... - (n + 1) whose edge i carries values[i] as its diameter (feature 0).
	Graph path(const std::vector<double>& values, Graph::Type type = Graph::Type::Undirected)
	{
		Graph g(type, Graph::Dimension::ThreeD);
		unsigned long previous = g.addNode({Eigen::Vector3d::Zero(), {}});
		for (std::size_t i = 0; i < values.size(); ++i)
		{
			const unsigned long next = g.addNode({Eigen::Vector3d(double(i + 1), 0, 0), {}});
			g.addEdge(previous, next, {{values[i]}, {}});
			previous = next;
		}
		return g;
	}

	std::vector<double> values(const Graph& g)
	{
		std::vector<double> result;
		g.forEachEdge([&](const Graph::EdgeInfo& e, unsigned long, unsigned long) { result.push_back(e.features.at(0)); });
		return result;
	}
}

TEST(ZeroDiameterFill, NearestPositiveRingDecides)
{
	const double nan = std::numeric_limits<double>::quiet_NaN();
	struct Case
	{
		const char* name;
		std::vector<double> in;
		std::vector<double> out;
	};
	const Case cases[] = {
		{"zeros between values", {2, 0, 6, 0}, {2, 4, 6, 6}},
		{"a single zero edge", {0}, {0}},
		{"a value far away reaches every edge", {0, 0, 0, 0, 8}, {8, 8, 8, 8, 8}},
		{"negative zero counts as zero", {-0.0, 3}, {3, 3}},
		{"NaN and negative values stay and are no source", {nan, 0, -2, 0, 5}, {nan, 5, -2, 5, 5}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		Graph g = path(c.in);
		fillZeroEdgesWithNeighborAverage(g, 0);
		const std::vector<double> got = values(g);
		ASSERT_EQ(got.size(), c.out.size());
		for (std::size_t i = 0; i < got.size(); ++i)
		{
			if (std::isnan(c.out[i]))
				EXPECT_TRUE(std::isnan(got[i])) << i;
			else
				EXPECT_EQ(got[i], c.out[i]) << i;
		}
		EXPECT_TRUE(keepsGraphInvariants(g));
	}
}

TEST(ZeroDiameterFill, RingSearchAveragesTheNearestRing)
{
	// Star: centre 1 with edges to 2, 3, 4 (values 0, 2, 4), and 4 continues to 5 (value 100).
	Graph g(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	for (int i = 0; i < 5; ++i)
		g.addNode({Eigen::Vector3d::Zero(), {}});
	g.addEdge(1, 2, {{0.0}, {}});
	g.addEdge(1, 3, {{2.0}, {}});
	g.addEdge(1, 4, {{4.0}, {}});
	g.addEdge(4, 5, {{100.0}, {}});
	std::unordered_set<unsigned long> visited;
	EXPECT_EQ(computeNeighborAverageDiameter(g, 0, {1, 2}, visited), 3.0);
	EXPECT_EQ(visited, (std::unordered_set<unsigned long>{1, 2}));
	EXPECT_EQ(computeNeighborAverageDiameter(g, 0, {}, visited), 0.0);
}

TEST(ZeroDiameterFill, DirectedEdgesAreReachedThroughMarkers)
{
	// 1 -> 2 -> 3 with values 0 and 5: from edge 1->2 the search also walks the marker of 2 for 1.
	Graph g = path({0, 5}, Graph::Type::Directed);
	fillZeroEdgesWithNeighborAverage(g, 0);
	EXPECT_EQ(values(g), (std::vector<double>{5, 5}));
}

TEST(ZeroDiameterFill, ComponentsWithoutAnyValueAreSearchedOnce)
{
	// A long chain of zeros next to a short chain with a value. Searching the zero chain again from
	// each of its edges would visit it once per edge (quadratic); it is searched once and stays 0.
	const int n = 5000;
	Graph g(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	unsigned long previous = g.addNode({Eigen::Vector3d::Zero(), {}});
	for (int i = 0; i < n; ++i)
	{
		const unsigned long next = g.addNode({Eigen::Vector3d::Zero(), {}});
		g.addEdge(previous, next, {{0.0}, {}});
		previous = next;
	}
	const unsigned long a = g.addNode({Eigen::Vector3d::Zero(), {}});
	const unsigned long b = g.addNode({Eigen::Vector3d::Zero(), {}});
	const unsigned long c = g.addNode({Eigen::Vector3d::Zero(), {}});
	g.addEdge(a, b, {{0.0}, {}});
	g.addEdge(b, c, {{4.0}, {}});

	fillZeroEdgesWithNeighborAverage(g, 0);
	int zeros = 0;
	g.forEachEdge([&](const Graph::EdgeInfo& e, unsigned long, unsigned long) { zeros += e.features[0] == 0.0; });
	EXPECT_EQ(zeros, n);
	EXPECT_EQ(g.edge(a, b)->features[0], 4.0);
}
