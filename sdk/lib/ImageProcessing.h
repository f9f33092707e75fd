// ImageProcessing.h - image operations of the host on label masks: thresholding, filling enclosed background.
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
			/// +inf never exceeds, as NaN never does: no label holds it, and a mask taken from an
			/// image that holds it must match wherever the same image is thresholded again.
			FiniteOnly = 0x40,
		};

		/// An 8-bit, single-channel image of the same dimensions and spacing holding 1 where the
		/// voxel exceeds the threshold (strictly) and 0 elsewhere; NaN never exceeds, +inf with FiniteOnly. Runs in parallel.
		std::unique_ptr<TypedImage<unsigned char>> createThresholded(const MemImage& image, double threshold, int options = 0);

		/// Makes channel 0 of the mask 1 on the object (non-zero) and on every background voxel
		/// that no 6-connected path of background links to the image's border (the cavities the
		/// object encloses), 0 elsewhere. A single slice is filled in its plane: background that no
		/// 4-connected path links to the slice's edge. Other channels are left as they are. Linear
		/// in the voxels; serial.
		void fillEnclosedBackground(TypedImage<unsigned char>& mask);
	}
}
