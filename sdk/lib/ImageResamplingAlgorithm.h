// ImageResamplingAlgorithm.h - resamples the images of a set onto target grids placed in world space.
#pragma once

#include "sdk/lib/Algorithm.h"
#include "sdk/lib/ImageDescriptorWorld.h"

#include <vector>

namespace Tervanix
{
	class SharedImageSet;

	class ImageResamplingAlgorithm : public Algorithm
	{
	public:
		/// How a target voxel reads the source (the value of the "interpolation" setting).
		enum Interpolation : int
		{
			Linear = 0,		 ///< trilinear; the source pixel type is kept (integer types rounded and clamped)
			LinearFloat = 1, ///< trilinear into a float image
			Mask = 2,		 ///< trilinear on the mask of non-zero voxels, 1 where it reaches 0.5: an 8-bit mask with smooth borders
			Nearest = 3,	 ///< the source voxel whose centre is nearest; pixel type and label values kept, the choice for label masks
		};

		/// The input set stays the caller's. Image i of the set goes to target i; when there are
		/// fewer targets than images, the last target serves the rest.
		ImageResamplingAlgorithm(SharedImageSet& input, std::vector<ImageDescriptorWorld> targets);
		~ImageResamplingAlgorithm() override;

		void setInterpolation(int mode) { m_interpolation = mode; }
		int interpolation() const { return m_interpolation; }

		/// One new image set: each image resampled onto its target grid (the target's dimensions,
		/// spacing and placement; the source's channels and modality); voxels whose centre lies
		/// outside the source read 0. Status 2, no output, without targets, images or CPU memory, or
		/// for an unknown interpolation. Runs in parallel over target slices.
		void compute() override;
		OwningDataList takeOutput() override;

		void configure(const Properties* properties) override;
		void configuration(Properties* properties) const override;

	private:
		SharedImageSet& m_input;
		std::vector<ImageDescriptorWorld> m_targets;
		int m_interpolation = Linear;
		OwningDataList m_output;
	};
}
