// WidestBallBound.h - the run-time note that the centerline extraction leaves on its graph: how wide
// a ball its label holds at most, so that measuring diameters on that label need not seek it again.
#pragma once

#include "sdk/lib/DataComponentBase.h"

#include <Eigen/Core>

namespace Tervanix
{
	class SharedImage;

	/// No ball wider than radius (world units) fits in the label whose box in the world is [boxMin,
	/// boxMax]: the largest value of the extraction's distance image plus a voxel of its working grid,
	/// which covers the resampling. Only a label of the same box, taken as vessel at the threshold the
	/// extraction took or above, holds to it. Never stored, copied or compared.
	class WidestBallBound : public TemporaryDataComponent
	{
	public:
		WidestBallBound(double radius, const Eigen::Vector3d& boxMin, const Eigen::Vector3d& boxMax);

		/// The bound for the label image measured at threshold (whole-number images compare with its
		/// floor), or a negative value when it does not hold for that label.
		double radiusFor(const SharedImage& labels, double threshold, bool integral) const;

	private:
		double m_radius;
		Eigen::Vector3d m_boxMin, m_boxMax;
	};
}
