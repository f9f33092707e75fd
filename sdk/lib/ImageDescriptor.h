// ImageDescriptor.h - what an image is made of: pixel type, dimensions, channels, spacing and the
// shift and scale of its stored values.
#pragma once

#include <Eigen/Core>

#include <cstddef>
#include <cstdint>

namespace Tervanix
{
	/// Dimensions and voxel indices are 64-bit throughout, so that large volumes never overflow.
	using Vector3i64 = Eigen::Matrix<std::int64_t, 3, 1>;

	class ImageDescriptor
	{
	public:
		/// The OpenGL data type codes.
		enum PixelType : int
		{
			Unknown = 0,
			Byte = 0x1400,
			UnsignedByte = 0x1401,
			Short = 0x1402,
			UnsignedShort = 0x1403,
			Int = 0x1404,
			UnsignedInt = 0x1405,
			Float = 0x1406,
			Double = 0x140A,
			HalfFloat = 0x140B,
		};

		/// An empty descriptor: no pixel type, no pixels.
		ImageDescriptor() = default;
		/// Spacing 1, shift 0, scale 1. Negative dimensions or channels are taken as 0.
		ImageDescriptor(int pixelType, const Vector3i64& dimensions, int channels = 1);
		ImageDescriptor(int pixelType, std::int64_t width, std::int64_t height, std::int64_t slices = 1, int channels = 1);

		int pixelType = Unknown;
		std::int64_t width = 0;
		std::int64_t height = 0;
		std::int64_t slices = 0;
		int channels = 0;
		/// The size of one voxel along x, y and z, in image units (millimetres).
		Eigen::Vector3d spacing = Eigen::Vector3d::Ones();
		/// Stored values carry shift and scale: value = stored / scale - shift.
		double shift = 0.0;
		double scale = 1.0;

		Vector3i64 dimensions() const { return {width, height, slices}; }
		/// Sets width, height and slices (negative values become 0); channels > 0 also replaces the
		/// channel count, 0 keeps it.
		void setDimensions(const Vector3i64& dimensions, int channels = 0);
		void setSpacing(const Eigen::Vector3d& s) { spacing = s; }

		/// 2 for a single-slice image, 3 otherwise.
		int dimension() const { return slices > 1 ? 3 : 2; }
		/// The image's size in the units of the spacing: dimensions times spacing, per axis.
		Eigen::Vector3d extent() const;

		/// Width times height times slices; 0 when the product would not fit in 64 bits.
		std::int64_t numPixels() const;
		/// Pixels times channels; 0 when it would not fit.
		std::int64_t numElements() const;
		/// The bytes of the CPU memory; 0 for an unknown pixel type or a size that would not fit.
		std::int64_t byteSize() const;
		/// True for a known pixel type, at least one pixel and one channel, and a size that fits.
		bool isValid() const;

		/// Bytes of one element of the pixel type; 0 for an unknown type.
		static int typeSize(int pixelType);
		static bool isKnownPixelType(int pixelType) { return typeSize(pixelType) > 0; }
		bool isFloatingPoint() const { return pixelType == Float || pixelType == Double || pixelType == HalfFloat; }

		double storageToValue(double stored) const { return stored / scale - shift; }
		double valueToStorage(double value) const { return (value + shift) * scale; }

		bool operator==(const ImageDescriptor& other) const;
		bool operator!=(const ImageDescriptor& other) const { return !(*this == other); }
		/// Same pixel type, dimensions and channels: the same memory layout.
		bool hasSameLayout(const ImageDescriptor& other) const;
	};
}
