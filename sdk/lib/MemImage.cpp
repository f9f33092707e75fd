// MemImage.cpp - creation of a CPU image by run-time pixel type.
#include "sdk/lib/MemImage.h"

#include "sdk/lib/TypedImage.h"

namespace Tervanix
{
	std::unique_ptr<MemImage> MemImage::create(const ImageDescriptor& descriptor)
	{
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
}
