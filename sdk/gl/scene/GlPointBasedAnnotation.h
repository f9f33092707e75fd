// GlPointBasedAnnotation.h - an annotation defined by points in world space, drawn with a point
// size in pixels (0 draws no points).
#pragma once

#include "sdk/gl/scene/GlAnnotation.h"

#include <Eigen/Core>

#include <optional>
#include <vector>

namespace Tervanix
{
	class GlPointBasedAnnotation : public GlAnnotation
	{
	public:
		explicit GlPointBasedAnnotation(std::size_t numPoints);
		~GlPointBasedAnnotation() override;

		/// Diameter of the drawn points in pixels; 0 hides them.
		void setPointSize(float size) { m_pointSize = size; }
		float pointSize() const { return m_pointSize; }
		/// Width of the drawn lines in pixels.
		void setLineWidth(float width) { m_lineWidth = width; }
		float lineWidth() const { return m_lineWidth; }

		/// Colour of the points; the annotation's colour until set.
		void setPointColor(const Eigen::Vector3d& color) { m_pointColor = color; }
		const std::optional<Eigen::Vector3d>& pointColor() const { return m_pointColor; }
		void setShowPointsAsCrosses(bool crosses) { m_crosses = crosses; }
		bool showPointsAsCrosses() const { return m_crosses; }
		/// The point the host turns the annotation about when it is rotated by hand.
		void setRotationPoint(const Eigen::Vector3d& point) { m_rotationPoint = point; }
		const Eigen::Vector3d& rotationPoint() const { return m_rotationPoint; }
		/// Where the label sits relative to the first point, in pixels.
		void setLabelPixelOffset(const Eigen::Vector2d& offset) { m_labelOffset = offset; }
		const Eigen::Vector2d& labelPixelOffset() const { return m_labelOffset; }

		const std::vector<Eigen::Vector3d>& points() const { return m_points; }
		Geometry::AlignedBox bounds() const override;

	protected:
		std::vector<Eigen::Vector3d> m_points;

	private:
		float m_pointSize = 0.0f;
		float m_lineWidth = 1.0f;
		std::optional<Eigen::Vector3d> m_pointColor;
		bool m_crosses = false;
		Eigen::Vector3d m_rotationPoint = Eigen::Vector3d::Zero();
		Eigen::Vector2d m_labelOffset = Eigen::Vector2d::Zero();
	};
}
