// AlignedBox.h - an axis-aligned box in world space, grown point by point.
#pragma once

#include <Eigen/Core>

#include <limits>

namespace Tervanix::Geometry
{
	class AlignedBox
	{
	public:
		/// An empty box: no point added yet.
		AlignedBox()
			: m_min(Eigen::Vector3d::Constant(std::numeric_limits<double>::infinity()))
			, m_max(Eigen::Vector3d::Constant(-std::numeric_limits<double>::infinity()))
		{
		}
		// Nothing checks min <= max, so corners given crossed on any axis make an invalid box.
		AlignedBox(const Eigen::Vector3d& min, const Eigen::Vector3d& max)
			: m_min(min)
			, m_max(max)
		{
		}

		// An empty box starts at +inf and -inf, so the first point sets both corners: adding
		// (1,2,3) gives min = max = (1,2,3).
		void addPoint(const Eigen::Vector3d& p)
		{
			m_min = m_min.cwiseMin(p);
			m_max = m_max.cwiseMax(p);
		}
		void addBox(const AlignedBox& other)
		{
			// Without this check an empty other's +inf min corner would push m_max to infinity.
			if (!other.isValid())
				return;
			addPoint(other.m_min);
			addPoint(other.m_max);
		}

		/// True once a point was added.
		bool isValid() const { return (m_min.array() <= m_max.array()).all(); }
		const Eigen::Vector3d& min() const { return m_min; }
		const Eigen::Vector3d& max() const { return m_max; }
		// For an empty box this is NaN in each axis, as +inf and -inf sum to NaN.
		Eigen::Vector3d center() const { return 0.5 * (m_min + m_max); }
		Eigen::Vector3d extent() const { return isValid() ? Eigen::Vector3d(m_max - m_min) : Eigen::Vector3d::Zero(); }
		// Boundary points count as inside; an empty box contains no point at all.
		bool contains(const Eigen::Vector3d& p) const { return (p.array() >= m_min.array()).all() && (p.array() <= m_max.array()).all(); }

		// Corners are compared exactly, so two empty boxes compare equal.
		bool operator==(const AlignedBox& other) const { return m_min == other.m_min && m_max == other.m_max; }

	private:
		Eigen::Vector3d m_min;
		Eigen::Vector3d m_max;
	};
}
