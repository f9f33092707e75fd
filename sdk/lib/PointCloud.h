// PointCloud.h - the host's point set: points with optional per-point colours, placed in world
// space by its matrix.
#pragma once

#include "sdk/lib/Data.h"

#include <Eigen/Core>

#include <string>
#include <vector>

namespace Tervanix
{
	class PointCloud : public Data
	{
	public:
		/// What the points stand for; the host reads it, the point cloud only keeps it.
		enum Content : int
		{
			Unorganised = 0,
		};

		PointCloud();
		/// Takes the points. content and flags are kept for the host (0: unorganised, no flags).
		PointCloud(std::vector<Eigen::Vector3d> points, int content, int flags, const std::string& name);
		PointCloud(const PointCloud& other);
		~PointCloud() override;

		Kind kind() const override { return POINTSET; }
		/// The matrix maps point coordinates to the world.
		int matrixConvention() const override { return 1; }
		Geometry::AlignedBox bounds() const override;

		int numberOfPoints() const { return static_cast<int>(m_points.size()); }
		const std::vector<Eigen::Vector3d>& points() const { return m_points; }
		const Eigen::Vector3d& point(int i) const { return m_points[static_cast<std::size_t>(i)]; }
		int content() const { return m_content; }
		int flags() const { return m_flags; }

	private:
		std::vector<Eigen::Vector3d> m_points;
		int m_content = Unorganised;
		int m_flags = 0;
	};
}
