// LabelImages.h - label images with a known answer: tubes of given radius painted voxel by voxel.
#pragma once

#include "sdk/lib/ImageDescriptorWorld.h"
#include "sdk/lib/SharedImage.h"
#include "sdk/lib/SharedImageSet.h"

#include <Eigen/Core>

#include <cstdint>
#include <memory>
#include <vector>

namespace Tervanix
{
	/// A capsule in world coordinates: every point within radius of the segment from a to b.
	struct LabelTube
	{
		Eigen::Vector3d a;
		Eigen::Vector3d b;
		double radius;
	};

	/// A label image of that geometry and pixel type whose voxels hold `inside` where the world
	/// position of their centre lies in one of the tubes, and 0 elsewhere. Label modality.
	std::shared_ptr<SharedImage> paintLabelTubes(const ImageDescriptorWorld& geometry, int pixelType, const std::vector<LabelTube>& tubes, double inside = 1.0);

	/// An 8-bit label image of that geometry whose boundary is rough, as a thresholded scan's is:
	/// a voxel holds 1 when the world position of its centre lies within a tube's radius plus noise
	/// drawn for the voxel, uniform within +-noise (world units), from a generator seeded with seed
	/// that gives the same numbers on every platform. Label modality.
	std::shared_ptr<SharedImage> paintRoughLabelTubes(const ImageDescriptorWorld& geometry, const std::vector<LabelTube>& tubes, double noise, std::uint64_t seed);

	/// Cuts an 8-bit label clean across x, as a region of interest does: clears every voxel whose
	/// centre lies further than `at` from the world's plane x = 0.
	void cutFlatAcrossX(SharedImage& label, double at);

	/// The same image in a set of its own.
	std::unique_ptr<SharedImageSet> labelSet(std::shared_ptr<SharedImage> image);

	/// A rigid placement that lines up with no axis: rotation about a skew axis plus a translation.
	Eigen::Matrix4d skewPlacement();
}
