// PointCloud.cpp - the host's point set.
#include "sdk/lib/PointCloud.h"

namespace Tervanix
{
	PointCloud::PointCloud()
		: Data("Point Cloud")
	{
	}

	PointCloud::PointCloud(std::vector<Eigen::Vector3d> points, int content, int flags, const std::string& name)
		: Data(name)
		, m_points(std::move(points))
		, m_content(content)
		, m_flags(flags)
	{
	}

	PointCloud::PointCloud(const PointCloud& other) = default;

	PointCloud::~PointCloud() = default;

	// Each point is mapped to world space by the upper-left 3x3 block of matrixToWorld() plus its
	// translation column, so the bottom row is never applied; an empty cloud gives a
	// default-constructed box.
	Geometry::AlignedBox PointCloud::bounds() const
	{
		Geometry::AlignedBox box;
		const Eigen::Matrix4d m = matrixToWorld();
		for (const Eigen::Vector3d& p : m_points)
			box.addPoint(m.topLeftCorner<3, 3>() * p + m.topRightCorner<3, 1>());
		return box;
	}
}
