// PlanarSlice.h - a single slice across x or y seen as the 2-D image it is: its pixels in the plane
// of the first two axes, at the same places in the world.
#pragma once

#include "sdk/lib/ImageDescriptor.h"

#include <Eigen/Core>

#include <memory>
#include <optional>

namespace Tervanix
{
	class SharedImage;

	/// A sagittal or coronal single slice (1 x H x S or W x 1 x S voxels) holds a 2-D picture as
	/// much as an axial one (W x H x 1) does, and is worked on the same way: as a slice across z.
	/// Its voxels lie in memory as those of the H x S x 1 or W x S x 1 image do, so the slice is
	/// that image with its spacing and matrix permuted: the axis of one voxel becomes z, the
	/// others keep their order.
	class PlanarSlice
	{
	public:
		/// The permutation P with old pixel = P * new pixel (and old image coordinates = P * new
		/// ones) when the image is a single slice across x or y with several slices; none for any
		/// other image, an axial slice included.
		static std::optional<Eigen::Matrix3d> axesOf(const ImageDescriptor& descriptor);

		/// The image as a slice across z, a copy of its pixels with the same world positions; null
		/// when axesOf() gives none or the image has no pixels in memory.
		static std::shared_ptr<SharedImage> of(const SharedImage& image);
	};
}
