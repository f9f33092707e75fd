// GlGradient.h - the gradient of a one-channel image on the GPU, in voxel units.
#pragma once

namespace Tervanix
{
	class GlImage;

	class GlGradient
	{
	public:
		/// Writes the gradient of channel 0 of input (values as stored) into output, which must have
		/// input's dimensions and at least as many channels as input has axes (3, or 2 for a 2-D
		/// image; channel 2 of a 2-D image's gradient is 0) and a float format. Central differences
		/// inside, one-sided differences at the border, per voxel step. Needs a current context;
		/// throws GL::Error on unsuitable images or GL failure.
		static void compute(const GlImage& input, GlImage& output);
	};
}
