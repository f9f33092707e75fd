// NearestNeighborSearchTest.cpp - radius and k-nearest queries against brute force: nearest first,
// ties by index, inclusive radius, transformed index, refused queries.
#include "sdk/lib/NearestNeighborSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace Tervanix;

namespace
{
	/// Indices within r of p, nearest first, ties by index.
	std::vector<int> bruteForce(const std::vector<Eigen::Vector3d>& points, const Eigen::Vector3d& p, double r)
	{
		std::vector<int> result;
		for (int i = 0; i < static_cast<int>(points.size()); ++i)
			if ((points[static_cast<std::size_t>(i)] - p).norm() <= r)
				result.push_back(i);
		std::stable_sort(result.begin(), result.end(), [&](int a, int b) { return (points[static_cast<std::size_t>(a)] - p).squaredNorm() < (points[static_cast<std::size_t>(b)] - p).squaredNorm(); });
		return result;
	}
}

TEST(NearestNeighborSearchTest, AgreesWithBruteForceIncludingTies)
{
	// A grid (many equal distances) plus duplicates of some grid points.
	std::vector<Eigen::Vector3d> points;
	for (int x = 0; x < 6; ++x)
		for (int y = 0; y < 6; ++y)
			for (int z = 0; z < 4; ++z)
				points.emplace_back(x, y, z);
	points.push_back(points[7]);
	points.push_back(points[40]);
	NearestNeighborSearch search;
	search.buildIndex<double, 3>(points);
	EXPECT_EQ(search.size(), static_cast<int>(points.size()));

	std::mt19937 random(3);
	std::uniform_real_distribution<double> coordinate(-1.0, 6.0);
	std::vector<int> found;
	std::vector<double> distances;
	for (int q = 0; q < 200; ++q)
	{
		// Half the queries on grid points, where ties abound.
		const Eigen::Vector3d p = q % 2 ? Eigen::Vector3d(coordinate(random), coordinate(random), coordinate(random)) : points[static_cast<std::size_t>(q % points.size())];
		const double r = (q % 5) * 0.75;
		ASSERT_TRUE(search.findNearestNeighborsRadius(p, r, found, &distances));
		ASSERT_EQ(found, bruteForce(points, p, r)) << q;
		ASSERT_EQ(found.size(), distances.size());
		for (std::size_t i = 0; i < found.size(); ++i)
			EXPECT_DOUBLE_EQ(distances[i], (points[static_cast<std::size_t>(found[i])] - p).norm());

		const std::vector<int> all = bruteForce(points, p, 100.0);
		ASSERT_TRUE(search.findNearestNeighbors(p, 1, found));
		EXPECT_EQ((points[static_cast<std::size_t>(found[0])] - p).norm(), (points[static_cast<std::size_t>(all[0])] - p).norm());
	}
	// A radius exactly reaching a point includes it; ties by index.
	ASSERT_TRUE(search.findNearestNeighborsRadius(Eigen::Vector3d(0, 0, 0), 1.0, found));
	EXPECT_EQ(found, (std::vector<int>{0, 1, 4, 24}));
}

TEST(NearestNeighborSearchTest, TransformedIndexAndRefusals)
{
	const std::vector<Eigen::Vector3f> points = {{0, 0, 0}, {1, 0, 0}, {std::numeric_limits<float>::quiet_NaN(), 0, 0}, {5, 0, 0}};
	Eigen::Matrix4d shift = Eigen::Matrix4d::Identity();
	shift(1, 3) = 10.0;
	NearestNeighborSearch search;
	std::vector<int> found;
	EXPECT_FALSE(search.findNearestNeighborsRadius(Eigen::Vector3d::Zero(), 1.0, found));	// no index yet
	search.buildIndex<float, 3>(points, shift);
	EXPECT_EQ(search.size(), 3);	// the NaN point is left out
	ASSERT_TRUE(search.findNearestNeighbors(Eigen::Vector3d(4, 10, 0), 2, found));
	EXPECT_EQ(found, (std::vector<int>{3, 1}));	// indices of the caller's list
	ASSERT_TRUE(search.findNearestNeighbors(Eigen::Vector3d(4, 10, 0), 10, found));
	EXPECT_EQ(found.size(), 3u);

	const double nan = std::numeric_limits<double>::quiet_NaN();
	EXPECT_FALSE(search.findNearestNeighborsRadius(Eigen::Vector3d(nan, 0, 0), 1.0, found));
	EXPECT_FALSE(search.findNearestNeighborsRadius(Eigen::Vector3d::Zero(), -1.0, found));
	EXPECT_FALSE(search.findNearestNeighborsRadius(Eigen::Vector3d::Zero(), nan, found));
	EXPECT_FALSE(search.findNearestNeighbors(Eigen::Vector3d::Zero(), 0, found));
	EXPECT_TRUE(found.empty());
	// An infinite radius finds everything.
	ASSERT_TRUE(search.findNearestNeighborsRadius(Eigen::Vector3d(0, 10, 0), std::numeric_limits<double>::infinity(), found));
	EXPECT_EQ(found, (std::vector<int>{0, 1, 3}));
}
