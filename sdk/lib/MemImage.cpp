// MemImage.cpp - creation of a CPU image by run-time pixel type.
#include "sdk/lib/MemImage.h"

#include "sdk/lib/TypedImage.h"

namespace Tervanix
{
	std::unique_ptr<MemImage> MemImage::create(const ImageDescriptor& descriptor)
	{
		// Each of the eight pixel codes maps to the TypedImage of its element type. The
		// static_casts from MemImage to TypedImage<T> by pixelType(), in resampling and label
		// statistics, depend on this pairing. Any other code gives null.
		switch (descriptor.pixelType)
		{
		case ImageDescriptor::Byte:
			return std::make_unique<TypedImage<char>>(descriptor);
		case ImageDescriptor::UnsignedByte:
			return std::make_unique<TypedImage<unsigned char>>(descriptor);
		case ImageDescriptor::Short:
			return std::make_unique<TypedImage<short>>(descriptor);
		case ImageDescriptor::UnsignedShort:
			return std::make_unique<TypedImage<unsigned short>>(descriptor);
		case ImageDescriptor::Int:
			return std::make_unique<TypedImage<int>>(descriptor);
		case ImageDescriptor::UnsignedInt:
			return std::make_unique<TypedImage<unsigned int>>(descriptor);
		case ImageDescriptor::Float:
			return std::make_unique<TypedImage<float>>(descriptor);
		case ImageDescriptor::Double:
			return std::make_unique<TypedImage<double>>(descriptor);
		default:
			return nullptr;
		}
	}

	std::unique_ptr<MemImage> MemImage::adopt(const ImageDescriptor& descriptor, void* storage)
	{
		// Uses the same pairing as create(); storage is only reinterpreted as the element pointer.
		// An unknown code returns null before any TypedImage exists, so ownership passes only when
		// an image is returned.
		switch (descriptor.pixelType)
		{
		case ImageDescriptor::Byte:
			return std::make_unique<TypedImage<char>>(descriptor, static_cast<char*>(storage));
		case ImageDescriptor::UnsignedByte:
			return std::make_unique<TypedImage<unsigned char>>(descriptor, static_cast<unsigned char*>(storage));
		case ImageDescriptor::Short:
			return std::make_unique<TypedImage<short>>(descriptor, static_cast<short*>(storage));
		case ImageDescriptor::UnsignedShort:
			return std::make_unique<TypedImage<unsigned short>>(descriptor, static_cast<unsigned short*>(storage));
		case ImageDescriptor::Int:
			return std::make_unique<TypedImage<int>>(descriptor, static_cast<int*>(storage));
		case ImageDescriptor::UnsignedInt:
			return std::make_unique<TypedImage<unsigned int>>(descriptor, static_cast<unsigned int*>(storage));
		case ImageDescriptor::Float:
			return std::make_unique<TypedImage<float>>(descriptor, static_cast<float*>(storage));
		case ImageDescriptor::Double:
			return std::make_unique<TypedImage<double>>(descriptor, static_cast<double*>(storage));
		default:
			return nullptr;
		}
	}
}
