// DistanceTransform.h - exact Euclidean distance transforms of masks, in voxels or in world units.
#pragma once

#include "sdk/lib/TypedImage.h"

#include <Eigen/Core>

#include <cstdint>
#include <memory>
#include <vector>

namespace Tervanix
{
	namespace DistanceTransform
	{
		/// The distance of every voxel of the label image to the nearest voxel of the background,
		/// as a float image of the same dimensions and spacing. The name is the host's; the values
		/// are exact Euclidean distances between voxel centres (separable lower-envelope transform),
		/// which are never further than a chamfer estimate from the truth.
		/// - useSpacing: distances in the units of the spacing (millimetres); false: in voxels.
		/// - insideOnly: background voxels get 0; false: they get their distance to the object, so
		///   that the result is an unsigned distance on both sides.
		/// - label: the object is every voxel of that value; 0: every non-zero voxel.
		/// The outside of the image is neither object nor background. When there is no background
		/// voxel at all (or, with insideOnly false, no object voxel), the affected voxels get +inf.
		/// Channel 0 is read. Runs in parallel over image lines.
		std::unique_ptr<TypedImage<float>> computeChamfer(const TypedImage<unsigned char>& image, bool useSpacing, bool insideOnly, int label);

		/// The squared Euclidean distance (weighted by spacing) of every voxel to the nearest voxel
		/// whose mask byte is non-zero; +inf where the mask has no such voxel. mask holds width x
		/// height x slices bytes, x fastest.
		std::vector<float> squaredDistanceToMask(const std::uint8_t* mask, const Vector3i64& dims, const Eigen::Vector3d& spacing);
	}
}
