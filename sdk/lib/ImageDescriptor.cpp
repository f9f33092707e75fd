// ImageDescriptor.cpp - image geometry and element sizes, with overflow-safe sizes.
#include "sdk/lib/ImageDescriptor.h"

#include <algorithm>
#include <limits>

namespace Tervanix
{
	namespace
	{
		/// a * b, or -1 when it would exceed the int64 range (both factors are non-negative).
		std::int64_t checkedProduct(std::int64_t a, std::int64_t b)
		{
			// The zero test comes first so that the overflow test below never divides by zero.
			if (a == 0 || b == 0)
				return 0;
			// The test divides instead of multiplying, so an overflowing product is never formed.
			// Example: 2^32 * 2^32 fails because 2^32 exceeds max / 2^32, which is about 2^31.
			if (a > std::numeric_limits<std::int64_t>::max() / b)
				return -1;
			return a * b;
		}
	}

	ImageDescriptor::ImageDescriptor(int pixelType, const Vector3i64& dimensions, int channels)
		: pixelType(pixelType)
		, channels(std::max(channels, 0))
	{
		// Passing 0 keeps the channel count already clamped in the initializer list.
		setDimensions(dimensions, 0);
	}

	ImageDescriptor::ImageDescriptor(int pixelType, std::int64_t width, std::int64_t height, std::int64_t slices, int channels)
		: ImageDescriptor(pixelType, Vector3i64(width, height, slices), channels)
	{
	}

	void ImageDescriptor::setDimensions(const Vector3i64& dimensions, int newChannels)
	{
		width = std::max<std::int64_t>(dimensions.x(), 0);
		height = std::max<std::int64_t>(dimensions.y(), 0);
		slices = std::max<std::int64_t>(dimensions.z(), 0);
		if (newChannels > 0)
			channels = newChannels;
	}

	Eigen::Vector3d ImageDescriptor::extent() const
	{
		return {static_cast<double>(width) * spacing.x(), static_cast<double>(height) * spacing.y(), static_cast<double>(slices) * spacing.z()};
	}

	std::int64_t ImageDescriptor::numPixels() const
	{
		// Multiplied in two checked steps. An overflow at either step gives 0, so an oversized
		// image reads as empty rather than negative.
		const std::int64_t xy = checkedProduct(width, height);
		if (xy < 0)
			return 0;
		const std::int64_t xyz = checkedProduct(xy, slices);
		return xyz < 0 ? 0 : xyz;
	}

	std::int64_t ImageDescriptor::numElements() const
	{
		const std::int64_t n = checkedProduct(numPixels(), channels);
		return n < 0 ? 0 : n;
	}

	std::int64_t ImageDescriptor::byteSize() const
	{
		// An unknown pixel type has typeSize 0 and so a byte size of 0.
		const std::int64_t n = checkedProduct(numElements(), typeSize(pixelType));
		return n < 0 ? 0 : n;
	}

	bool ImageDescriptor::isValid() const
	{
		// byteSize() > 0 rejects descriptors whose positive dimensions overflow, since the size
		// functions return 0 then.
		return isKnownPixelType(pixelType) && width > 0 && height > 0 && slices > 0 && channels > 0 && byteSize() > 0;
	}

	int ImageDescriptor::typeSize(int pixelType)
	{
		switch (pixelType)
		{
		case Byte:
		case UnsignedByte:
			return 1;
		case Short:
		case UnsignedShort:
		case HalfFloat:
			return 2;
		case Int:
		case UnsignedInt:
		case Float:
			return 4;
		case Double:
			return 8;
		default:
			// Unknown (0) and any code not listed land here; isKnownPixelType depends on this 0.
			return 0;
		}
	}

	bool ImageDescriptor::operator==(const ImageDescriptor& other) const
	{
		// Spacing, shift and scale are compared exactly, so values that differ only by rounding
		// make descriptors unequal.
		return hasSameLayout(other) && spacing == other.spacing && shift == other.shift && scale == other.scale;
	}

	bool ImageDescriptor::hasSameLayout(const ImageDescriptor& other) const
	{
		return pixelType == other.pixelType && width == other.width && height == other.height && slices == other.slices && channels == other.channels;
	}
}
