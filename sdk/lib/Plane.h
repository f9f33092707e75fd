// Plane.h - an oriented plane in world space: the points p with normal · p = distance.
#pragma once

#include <Eigen/Core>

namespace Tervanix::Geometry
{
	class Plane
	{
	public:
		/// The plane z = 0, facing +z.
		Plane()
			: m_normal(Eigen::Vector3d::UnitZ())
		{
		}
		/// The normal is taken as given; a zero normal makes a plane that no point lies on.
		Plane(const Eigen::Vector3d& normal, double distance)
			: m_normal(normal)
			, m_distance(distance)
		{
		}
		/// The plane through a point with this normal (normalised; a zero normal stays zero).
		static Plane throughPoint(const Eigen::Vector3d& point, const Eigen::Vector3d& normal)
		{
			const Eigen::Vector3d n = normal.stableNormalized();
			return Plane(n, n.dot(point));
		}

		const Eigen::Vector3d& normal() const { return m_normal; }
		double distance() const { return m_distance; }
		/// Positive on the side the normal points to; in world units for a unit normal.
		double signedDistance(const Eigen::Vector3d& p) const { return m_normal.dot(p) - m_distance; }

		bool operator==(const Plane& other) const { return m_normal == other.m_normal && m_distance == other.m_distance; }

	private:
		Eigen::Vector3d m_normal;
		double m_distance = 0.0;
	};
}
