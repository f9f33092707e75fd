// EndPoints.h - where a graph's end points lie, checked against where a vessel's ends should be.
#pragma once

#include <Eigen/Core>

#include <gtest/gtest.h>

#include <vector>

namespace Tervanix
{
	/// An expected end: a position and how far from it the nearest end point may lie.
	struct ExpectedEnd
	{
		Eigen::Vector3d at;
		double within = 1.0;
	};

	/// For EXPECT_TRUE: as many end points as expected ends, and an end point within reach of every
	/// expected end; the message lists the end points found.
	::testing::AssertionResult endsLieNear(const std::vector<Eigen::Vector3d>& found, const std::vector<ExpectedEnd>& expected);
}
