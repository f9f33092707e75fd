// GlCircle.h - a circle around a centre in world space, spanned by two axis vectors: with the
// world vectors of one pixel step as axes the radius is in pixels and the circle looks round on
// screen whatever the zoom.
#pragma once

#include "sdk/gl/scene/GlPointBasedAnnotation.h"

namespace Tervanix
{
	class GlCircle : public GlPointBasedAnnotation
	{
	public:
		GlCircle();
		~GlCircle() override;

		void setCenter(const Eigen::Vector3d& center) { m_points[0] = center; }
		const Eigen::Vector3d& center() const { return m_points[0]; }
		void setRadius(double radius) { m_radius = radius; }
		double radius() const { return m_radius; }
		/// The circle is centre + radius (cos t u + sin t v).
		void setAxes(const Eigen::Vector3d& u, const Eigen::Vector3d& v)
		{
			m_u = u;
			m_v = v;
		}
		const Eigen::Vector3d& axisU() const { return m_u; }
		const Eigen::Vector3d& axisV() const { return m_v; }

		/// The outline as a closed polygon of `segments` points.
		std::vector<Eigen::Vector3d> outline(int segments = 64) const;

		Geometry::AlignedBox bounds() const override;
		void draw(const GlView& view) override;
		std::string typeName() const override { return "GlCircle"; }

	private:
		double m_radius = 1.0;
		Eigen::Vector3d m_u = Eigen::Vector3d::UnitX();
		Eigen::Vector3d m_v = Eigen::Vector3d::UnitY();
	};
}
