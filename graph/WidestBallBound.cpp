// WidestBallBound.cpp - the extraction's bound on its label's widest ball, and the labels it holds for.
#include "graph/WidestBallBound.h"

#include "sdk/lib/SharedImage.h"

#include <cmath>

namespace Tervanix
{
	WidestBallBound::WidestBallBound(double radius, const Eigen::Vector3d& boxMin, const Eigen::Vector3d& boxMax)
		: m_radius(radius)
		, m_boxMin(boxMin)
		, m_boxMax(boxMax)
	{
	}

	double WidestBallBound::radiusFor(const SharedImage& labels, double threshold, bool integral) const
	{
		// The extraction takes non-zero voxels of whole-number labels and those above 0.5 of others;
		// a lower threshold would take more of the label as vessel, and wider balls.
		if (!(integral ? std::floor(threshold) >= 0.0 : threshold >= 0.5))
			return -1.0;
		// The measuring label on split voxels covers the same box; another image does not.
		Eigen::Vector3d lo, hi;
		labels.descriptorWorld().cornerBounds(lo, hi);
		const double tolerance = 1e-3 * labels.descriptor().spacing.head(labels.descriptor().slices == 1 ? 2 : 3).minCoeff();
		if (!((lo - m_boxMin).cwiseAbs().maxCoeff() <= tolerance && (hi - m_boxMax).cwiseAbs().maxCoeff() <= tolerance))
			return -1.0;
		return m_radius;
	}
}
