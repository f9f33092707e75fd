// VesselSection.cpp - the middle of a vessel's cross-section, read from the distance image of its label.
#include "algorithms/VesselSection.h"

#include "sdk/lib/TypedImage.h"

#include <Eigen/LU>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Tervanix
{
	Eigen::Vector3d sectionCentre(const TypedImage<float>& distance, const Eigen::Matrix4d& graphToPixel, const Eigen::Vector3d& at, const Eigen::Vector3d& axis, double across,
		double thickness)
	{
		const Eigen::Matrix4d pixelToGraph = graphToPixel.inverse();
		const Eigen::Vector3d pixel = graphToPixel.topLeftCorner<3, 3>() * at + graphToPixel.topRightCorner<3, 1>();
		// A box around the disc: its reach in pixels along each axis is at most its radius over the
		// smallest pixel size.
		const double pixelSize = 1.0 / graphToPixel.topLeftCorner<3, 3>().rowwise().norm().maxCoeff();
		const double reach = std::max(across, 0.5 * thickness) / pixelSize + 1.0;
		const Vector3i64 dims = distance.dimensions();
		std::int64_t from[3], to[3];
		for (int i = 0; i < 3; ++i)
		{
			from[i] = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(pixel[i] - reach)), 0, dims[i] - 1);
			to[i] = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(pixel[i] + reach)), 0, dims[i] - 1);
		}
		Eigen::Vector3d sum = Eigen::Vector3d::Zero();
		double count = 0.0;
		for (std::int64_t z = from[2]; z <= to[2]; ++z)
			for (std::int64_t y = from[1]; y <= to[1]; ++y)
				for (std::int64_t x = from[0]; x <= to[0]; ++x)
				{
					if (!(distance.value(x, y, z, 0) > 0.0f))
						continue;
					const Eigen::Vector3d p = pixelToGraph.topLeftCorner<3, 3>() * Eigen::Vector3d(double(x), double(y), double(z)) + pixelToGraph.topRightCorner<3, 1>();
					const double t = (p - at).dot(axis);
					if (std::abs(t) > 0.5 * thickness || (p - at - t * axis).norm() > across)
						continue;
					sum += p - t * axis;
					count += 1.0;
				}
		return count > 0.0 ? Eigen::Vector3d(sum / count) : at;
	}
}
