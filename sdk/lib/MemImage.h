// MemImage.h - an image in CPU memory whose element type is known at run time; TypedImage<T> is the
// one implementation per element type.
#pragma once

#include "sdk/lib/ImageDescriptor.h"

#include <cstdint>
#include <memory>

namespace Tervanix
{
	class MemImage
	{
	public:
		/// How sample() reads between voxel centres.
		enum Interpolation : int
		{
			Nearest = 0,
			Linear = 1,
		};

		/// What sample() reads outside the image.
		enum Border : int
		{
			ClampToEdge = 0,	///< the nearest voxel of the image
			ZeroOutside = 1,	///< a stored 0
		};

		MemImage(const MemImage&) = default;
		MemImage& operator=(const MemImage&) = delete;
		virtual ~MemImage() = default;

		/// A zero-filled image of the descriptor's pixel type, dimensions and channels (spacing,
		/// shift and scale are kept); null for a pixel type that has no CPU element type here
		/// (unknown codes, half float). Throws std::length_error when the size does not fit in memory.
		static std::unique_ptr<MemImage> create(const ImageDescriptor& descriptor);

		/// An image of the descriptor's layout that takes over storage from malloc or realloc
		/// holding its elements, released with free(): for a reader that grows its buffer while the
		/// data arrives. Null for a pixel type without a CPU element type, and std::length_error as
		/// create() throws it; in both cases the storage stays the caller's.
		static std::unique_ptr<MemImage> adopt(const ImageDescriptor& descriptor, void* storage);

		const ImageDescriptor& descriptor() const { return m_descriptor; }
		int pixelType() const { return m_descriptor.pixelType; }
		std::int64_t width() const { return m_descriptor.width; }
		std::int64_t height() const { return m_descriptor.height; }
		std::int64_t slices() const { return m_descriptor.slices; }
		int channels() const { return m_descriptor.channels; }
		Vector3i64 dimensions() const { return m_descriptor.dimensions(); }
		int dimension() const { return m_descriptor.dimension(); }

		/// Geometry and value mapping may change; the layout (type, dimensions, channels) may not.
		void setSpacing(const Eigen::Vector3d& spacing) { m_descriptor.spacing = spacing; }
		void setShiftAndScale(double shift, double scale)
		{
			m_descriptor.shift = shift;
			m_descriptor.scale = scale;
		}

		/// The first element; elements are channel-interleaved, x fastest, then y, then z.
		virtual void* data() = 0;
		virtual const void* data() const = 0;

		/// The stored element at a voxel, as a double; the indices must lie inside the image.
		virtual double elementAsDouble(std::int64_t x, std::int64_t y, std::int64_t z, int c) const = 0;
		/// The value (stored / scale - shift) at the continuous pixel position (x, y, z), voxel centres
		/// lying at integer coordinates. A NaN coordinate gives NaN; a channel outside the image
		/// gives NaN; an empty image gives NaN.
		virtual double sample(double x, double y, double z, int channel = 0, int interpolation = Linear, int border = ClampToEdge) const = 0;

		virtual std::unique_ptr<MemImage> cloneImage() const = 0;

	protected:
		explicit MemImage(const ImageDescriptor& descriptor)
			: m_descriptor(descriptor)
		{
		}

		ImageDescriptor m_descriptor;
	};
}
