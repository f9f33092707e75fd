// GlSliceView.h - an axis-aligned slice view: an orthographic camera looking along one world axis,
// the slice of an image that faces it most nearly behind the objects.
#pragma once

#include "sdk/gl/scene/GlView.h"

#include <Eigen/Core>

#include <cstdint>
#include <memory>
#include <vector>

namespace Tervanix
{
	class SharedImage;
	class SharedImageSet;

	class GlSliceView : public GlView
	{
	public:
		enum class Orientation
		{
			Axial,		///< looks along +z, x to the right, y down
			Coronal,	///< looks along +y, x to the right, z up
			Sagittal,	///< looks along -x, y to the right, z up
		};

		/// `volumeData`: the view slices 3-D data (3-D objects show in it) rather than flat data.
		explicit GlSliceView(Orientation orientation = Orientation::Axial, bool volumeData = true);
		~GlSliceView() override;

		int kind() const override { return is3D() ? Slice3D : Slice2D; }
		/// True when the view slices 3-D data.
		virtual bool is3D() const { return m_volumeData; }

		Orientation orientation() const { return m_orientation; }
		void setOrientation(Orientation orientation);
		/// Unit vector the camera looks along, in world coordinates.
		Eigen::Vector3d normal() const;

		/// The image whose slice is shown behind the objects; not owned, null for none. Label maps
		/// (modality 8) are shown in distinct colours, other images in grey between the least and
		/// the greatest finite value of the slice; NaN and infinite values are left clear.
		void setImage(const SharedImageSet* image);
		const SharedImageSet* image() const { return m_image; }
		/// The image axis (0 x, 1 y, 2 z of its pixels) that the slice shown lies across: the one
		/// whose direction lies nearest to the normal, whatever order the image stores its axes in;
		/// the orientation's own axis without an image.
		int imageAxis() const;
		/// imageAxis() for that image, whether shown or not.
		int imageAxisOf(const SharedImage& image) const;
		/// The index across imageAxis() of the image slice shown: the one whose middle lies nearest
		/// to the slice position; -1 without an image or when the position lies outside it.
		std::int64_t shownSlice() const;
		/// World position of the slice along the normal; the camera moves with it, so that window
		/// depth 0.5 lies on the slice shown.
		void setSlicePosition(double position);
		double slicePosition() const { return m_slicePosition; }
		/// The slice through the middle of the image, when there is one.
		void centreSlice();
		/// Opacity of the image slice.
		void setImageOpacity(float opacity) { m_opacity = opacity; }

		/// Looks at the box along the normal, the box filling the window with a small margin; the
		/// slice goes through the box's centre when no image is shown.
		void fitToBounds(const Geometry::AlignedBox& box) override;

	protected:
		void drawBackground() override;

	private:
		Orientation m_orientation;
		bool m_volumeData;
		const SharedImageSet* m_image = nullptr;
		double m_slicePosition = 0.0;
		float m_opacity = 1.0f;
		unsigned int m_texture = 0;
	};
}
