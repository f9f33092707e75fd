// EndPoints.cpp - where a graph's end points lie, checked against where a vessel's ends should be.
#include "support/EndPoints.h"

#include <algorithm>
#include <limits>
#include <sstream>

namespace Tervanix
{
	::testing::AssertionResult endsLieNear(const std::vector<Eigen::Vector3d>& found, const std::vector<ExpectedEnd>& expected)
	{
		// The found positions are written out once, so that either failure below can list them.
		std::ostringstream ends;
		for (const Eigen::Vector3d& p : found)
			ends << " (" << p.x() << ", " << p.y() << ", " << p.z() << ")";
		if (found.size() != expected.size())
			return ::testing::AssertionFailure() << found.size() << " end points where " << expected.size() << " were expected; ends at" << ends.str();
		// Matching is not one to one: with equal counts, two expected ends may still be met by the
		// same found point.
		for (const ExpectedEnd& end : expected)
		{
			double nearest = std::numeric_limits<double>::infinity();
			for (const Eigen::Vector3d& p : found)
				nearest = std::min(nearest, (p - end.at).norm());
			// Written as !(<=) so that a NaN distance fails too.
			if (!(nearest <= end.within))
				return ::testing::AssertionFailure() << "no end within " << end.within << " of (" << end.at.transpose() << "), the nearest " << nearest << " away; ends at" << ends.str();
		}
		return ::testing::AssertionSuccess();
	}
}
