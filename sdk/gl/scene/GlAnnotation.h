// GlAnnotation.h - the base of the simple marks the host draws over data (points, circles):
// a colour and an optional text label.
#pragma once

#include "sdk/gl/scene/GlObject.h"

#include <Eigen/Core>

#include <string>

namespace Tervanix
{
	class GlAnnotation : public GlObject
	{
	public:
		GlAnnotation();
		~GlAnnotation() override;

		/// Red, green, blue; drawn opaque.
		void setColor(const Eigen::Vector3d& color) { m_color = color; }
		const Eigen::Vector3d& color() const { return m_color; }

		/// The view the annotation was placed in, if the host placed it in one.
		const GlView* view() const { return m_view; }
		void setView(const GlView* view) { m_view = view; }

		void setLabelVisible(bool visible) { m_labelVisible = visible; }
		bool labelVisible() const { return m_labelVisible; }
		void setLabel(const std::string& label) { m_label = label; }
		const std::string& label() const { return m_label; }

	private:
		const GlView* m_view = nullptr;
		Eigen::Vector3d m_color = Eigen::Vector3d(1, 1, 0);
		bool m_labelVisible = true;
		std::string m_label;
	};
}
