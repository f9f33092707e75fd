// ImageProcessing.cpp - thresholding, one pass over the elements in parallel.
#include "sdk/lib/ImageProcessing.h"

#include "sdk/lib/Parallel.h"

namespace Tervanix::ImageProcessing
{
	namespace
	{
		template <typename T>
		void threshold(const TypedImage<T>& in, TypedImage<unsigned char>& out, double limit, int options)
		{
			const ImageDescriptor& d = in.descriptor();
			const std::int64_t pixels = d.numPixels();
			const int channels = d.channels;
			const int read = (options & AnyChannel) ? channels : 1;
			const bool values = (options & CompareValues) != 0;
			const T* src = in.pointer();
			unsigned char* dst = out.pointer();
#pragma omp parallel for schedule(static) num_threads(threadsFor(pixels))
			for (std::int64_t i = 0; i < pixels; ++i)
			{
				unsigned char set = 0;
				for (int c = 0; c < read && !set; ++c)
				{
					const double v = static_cast<double>(src[i * channels + c]);
					set = (values ? d.storageToValue(v) : v) > limit ? 1 : 0;
				}
				dst[i] = set;
			}
		}
	}

	std::unique_ptr<TypedImage<unsigned char>> createThresholded(const MemImage& image, double limit, int options)
	{
		ImageDescriptor descriptor = image.descriptor();
		descriptor.channels = 1;
		descriptor.shift = 0.0;
		descriptor.scale = 1.0;
		auto out = std::make_unique<TypedImage<unsigned char>>(descriptor);
		switch (image.pixelType())
		{
		case ImageDescriptor::Byte: threshold(static_cast<const TypedImage<char>&>(image), *out, limit, options); break;
		case ImageDescriptor::UnsignedByte: threshold(static_cast<const TypedImage<unsigned char>&>(image), *out, limit, options); break;
		case ImageDescriptor::Short: threshold(static_cast<const TypedImage<short>&>(image), *out, limit, options); break;
		case ImageDescriptor::UnsignedShort: threshold(static_cast<const TypedImage<unsigned short>&>(image), *out, limit, options); break;
		case ImageDescriptor::Int: threshold(static_cast<const TypedImage<int>&>(image), *out, limit, options); break;
		case ImageDescriptor::UnsignedInt: threshold(static_cast<const TypedImage<unsigned int>&>(image), *out, limit, options); break;
		case ImageDescriptor::Float: threshold(static_cast<const TypedImage<float>&>(image), *out, limit, options); break;
		case ImageDescriptor::Double: threshold(static_cast<const TypedImage<double>&>(image), *out, limit, options); break;
		default: break;
		}
		return out;
	}
}
