// GlVolumeView.h - the 3-D view: an orbiting camera around the objects, with an optional outline
// of a reference box.
#pragma once

#include "sdk/gl/scene/GlView.h"

namespace Tervanix
{
	class GlVolumeView : public GlView
	{
	public:
		GlVolumeView();
		~GlVolumeView() override;

		int kind() const override { return Volume; }

		/// Camera direction around the target, in degrees: azimuth about the world z axis from the
		/// -y side, elevation above the xy plane.
		void setCameraAngles(double azimuthDegrees, double elevationDegrees);
		/// Perspective (default) or orthographic projection.
		void setPerspective(bool perspective) { m_perspective = perspective; }
		/// Places the camera on its angles so that the box fills the view.
		void fitToBounds(const Geometry::AlignedBox& box) override;

		/// A box drawn as a thin grey outline (for example the image's extent); empty for none.
		void setOutline(const Geometry::AlignedBox& box) { m_outline = box; }

	protected:
		void drawBackground() override;

	private:
		double m_azimuth = 30.0;
		double m_elevation = 25.0;
		bool m_perspective = true;
		Geometry::AlignedBox m_outline;
	};
}
