// ImageProcessing.h - element-wise image operations of the host: thresholding into label masks.
#pragma once

#include "sdk/lib/TypedImage.h"

#include <memory>

namespace Tervanix
{
	namespace ImageProcessing
	{
		/// Option bits of createThresholded.
		enum ThresholdOptions : int
		{
			/// Compare the value (stored / scale - shift) instead of the stored element.
			CompareValues = 0x01,
			/// A voxel is set when any channel passes; without it only channel 0 is read.
			AnyChannel = 0x20,
		};

		/// An 8-bit, single-channel image of the same dimensions and spacing holding 1 where the
		/// voxel exceeds the threshold (strictly) and 0 elsewhere; NaN never exceeds. Runs in parallel.
		std::unique_ptr<TypedImage<unsigned char>> createThresholded(const MemImage& image, double threshold, int options = 0);
	}
}
