// GlPoint.h - one point in world space, drawn as a round dot of the point size in pixels.
#pragma once

#include "sdk/gl/scene/GlPointBasedAnnotation.h"

namespace Tervanix
{
	class GlPoint : public GlPointBasedAnnotation
	{
	public:
		explicit GlPoint(const Eigen::Vector3d& point = Eigen::Vector3d::Zero());
		~GlPoint() override;

		void setPoint(const Eigen::Vector3d& point) { m_points[0] = point; }
		const Eigen::Vector3d& point() const { return m_points[0]; }

		void draw(const GlView& view) override;
		std::string typeName() const override { return "GlPoint"; }
	};
}
