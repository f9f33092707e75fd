// TypedImage.h - a CPU image of one element type: pixel access by (x, y, z, c), the raw buffer, and
// sampling at continuous pixel positions.
#pragma once

#include "sdk/lib/MemImage.h"
#include "sdk/lib/ZeroedAllocator.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

namespace Tervanix
{
	/// The pixel type code of an element type.
	template <typename T>
	struct PixelTypeOf;
	template <>
	struct PixelTypeOf<char>
	{
		static constexpr int value = ImageDescriptor::Byte;
	};
	template <>
	struct PixelTypeOf<unsigned char>
	{
		static constexpr int value = ImageDescriptor::UnsignedByte;
	};
	template <>
	struct PixelTypeOf<short>
	{
		static constexpr int value = ImageDescriptor::Short;
	};
	template <>
	struct PixelTypeOf<unsigned short>
	{
		static constexpr int value = ImageDescriptor::UnsignedShort;
	};
	template <>
	struct PixelTypeOf<int>
	{
		static constexpr int value = ImageDescriptor::Int;
	};
	template <>
	struct PixelTypeOf<unsigned int>
	{
		static constexpr int value = ImageDescriptor::UnsignedInt;
	};
	template <>
	struct PixelTypeOf<float>
	{
		static constexpr int value = ImageDescriptor::Float;
	};
	template <>
	struct PixelTypeOf<double>
	{
		static constexpr int value = ImageDescriptor::Double;
	};

	template <typename T>
	class TypedImage : public MemImage
	{
	public:
		using ValueType = T;

		/// A zero-filled image with the descriptor's dimensions, channels, spacing, shift and scale;
		/// the pixel type becomes T's. Throws std::length_error when the size does not fit.
		explicit TypedImage(const ImageDescriptor& descriptor)
			: MemImage(withOwnType(descriptor))
			, m_size(checkedSize(m_descriptor))
			// calloc's zeros: a large image is made without a pass over it.
			, m_data(ZeroedAllocator<T>().allocate(m_size))
		{
		}

		/// Takes over storage from malloc, calloc or realloc that holds the descriptor's elements,
		/// as a reader that grows its buffer while the data arrives leaves it; released with free().
		TypedImage(const ImageDescriptor& descriptor, T* storage)
			: MemImage(withOwnType(descriptor))
			, m_size(checkedSize(m_descriptor))
			, m_data(storage)
		{
		}

		TypedImage(const Vector3i64& dimensions, int channels)
			: TypedImage(ImageDescriptor(PixelTypeOf<T>::value, dimensions, channels))
		{
		}

		static std::unique_ptr<TypedImage> zeros(const Vector3i64& dimensions, int channels = 1) { return std::make_unique<TypedImage>(dimensions, channels); }

		T* pointer() { return m_data.get(); }
		const T* pointer() const { return m_data.get(); }
		std::int64_t numElements() const { return static_cast<std::int64_t>(m_size); }

		/// The element index of (x, y, z, c): ((z * height + y) * width + x) * channels + c.
		std::int64_t index(std::int64_t x, std::int64_t y, std::int64_t z, int c = 0) const { return ((z * m_descriptor.height + y) * m_descriptor.width + x) * m_descriptor.channels + c; }
		bool contains(std::int64_t x, std::int64_t y, std::int64_t z) const { return x >= 0 && y >= 0 && z >= 0 && x < m_descriptor.width && y < m_descriptor.height && z < m_descriptor.slices; }

		/// The indices must lie inside the image.
		T value(std::int64_t x, std::int64_t y, std::int64_t z, int c = 0) const
		{
			assert(contains(x, y, z) && c >= 0 && c < m_descriptor.channels);
			return m_data[static_cast<std::size_t>(index(x, y, z, c))];
		}
		T& at(std::int64_t x, std::int64_t y, std::int64_t z, int c = 0)
		{
			assert(contains(x, y, z) && c >= 0 && c < m_descriptor.channels);
			return m_data[static_cast<std::size_t>(index(x, y, z, c))];
		}
		void setValue(std::int64_t x, std::int64_t y, std::int64_t z, int c, T v) { at(x, y, z, c) = v; }
		void fill(T v) { std::fill(m_data.get(), m_data.get() + m_size, v); }

		std::unique_ptr<TypedImage> clone() const { return std::make_unique<TypedImage>(*this); }

		void* data() override { return m_data.get(); }
		const void* data() const override { return m_data.get(); }
		double elementAsDouble(std::int64_t x, std::int64_t y, std::int64_t z, int c) const override { return static_cast<double>(value(x, y, z, c)); }
		double sample(double x, double y, double z, int channel = 0, int interpolation = Linear, int border = ClampToEdge) const override;
		std::unique_ptr<MemImage> cloneImage() const override { return clone(); }

		TypedImage(const TypedImage& other)
			: MemImage(other)
			, m_size(other.m_size)
			, m_data(ZeroedAllocator<T>().allocate(m_size))
		{
			std::copy(other.m_data.get(), other.m_data.get() + m_size, m_data.get());
		}

	private:
		static ImageDescriptor withOwnType(ImageDescriptor d)
		{
			d.pixelType = PixelTypeOf<T>::value;
			return d;
		}

		/// The stored element at integer indices after the border rule.
		double fetch(std::int64_t x, std::int64_t y, std::int64_t z, int c, int border) const
		{
			if (!contains(x, y, z))
			{
				if (border == ZeroOutside)
					return 0.0;
				x = std::clamp<std::int64_t>(x, 0, m_descriptor.width - 1);
				y = std::clamp<std::int64_t>(y, 0, m_descriptor.height - 1);
				z = std::clamp<std::int64_t>(z, 0, m_descriptor.slices - 1);
			}
			return static_cast<double>(m_data[static_cast<std::size_t>(index(x, y, z, c))]);
		}

		static std::size_t checkedSize(const ImageDescriptor& d)
		{
			const std::int64_t n = d.numElements();
			if (n == 0 && d.width > 0 && d.height > 0 && d.slices > 0 && d.channels > 0)
				throw std::length_error("image size does not fit in 64 bits");
			if (n < 0 || static_cast<std::uint64_t>(n) > std::numeric_limits<std::size_t>::max() / sizeof(T))
				throw std::length_error("image size exceeds the addressable memory");
			return static_cast<std::size_t>(n);
		}

		struct Free
		{
			void operator()(T* p) const noexcept { std::free(p); }
		};

		/// Made once at its full size in the constructor, never resized.
		std::size_t m_size;
		std::unique_ptr<T[], Free> m_data;
	};

	template <typename T>
	double TypedImage<T>::sample(double x, double y, double z, int channel, int interpolation, int border) const
	{
		const double nan = std::numeric_limits<double>::quiet_NaN();
		if (m_size == 0 || channel < 0 || channel >= m_descriptor.channels || std::isnan(x) || std::isnan(y) || std::isnan(z))
			return nan;
		const double p[3] = {x, y, z};
		const double dims[3] = {static_cast<double>(m_descriptor.width), static_cast<double>(m_descriptor.height), static_cast<double>(m_descriptor.slices)};
		// Positions far outside are first pulled to just beyond the image, so that every later
		// conversion to an integer is of a value that fits.
		double q[3];
		for (int a = 0; a < 3; ++a)
			q[a] = std::clamp(p[a], -2.0, dims[a] + 1.0);

		if (interpolation == Nearest)
		{
			std::int64_t i[3];
			for (int a = 0; a < 3; ++a)
				i[a] = static_cast<std::int64_t>(std::floor(q[a] + 0.5));
			return m_descriptor.storageToValue(fetch(i[0], i[1], i[2], channel, border));
		}

		std::int64_t base[3];
		double f[3];
		for (int a = 0; a < 3; ++a)
		{
			const double fl = std::floor(q[a]);
			base[a] = static_cast<std::int64_t>(fl);
			f[a] = q[a] - fl;
		}
		// At a voxel centre (where skeleton nodes sit) one voxel holds all the weight: the rounding
		// error of the position mapped there is no reason to read eight.
		constexpr double centre = 1e-9;
		bool atCentre = true;
		for (int a = 0; a < 3 && atCentre; ++a)
			if (f[a] > 1.0 - centre)
				f[a] = 0.0, ++base[a];
			else
				atCentre = f[a] < centre;
		double sum = 0.0;
		if (atCentre)
			sum = fetch(base[0], base[1], base[2], channel, border);
		else
			for (int corner = 0; corner < 8; ++corner)
			{
				double w = 1.0;
				std::int64_t i[3];
				for (int a = 0; a < 3; ++a)
				{
					const bool up = (corner >> a) & 1;
					w *= up ? f[a] : 1.0 - f[a];
					i[a] = base[a] + (up ? 1 : 0);
				}
				if (w == 0.0)
					continue;
				sum += w * fetch(i[0], i[1], i[2], channel, border);
			}
		// Beyond the outer half voxel a zero border reads nothing of the image.
		if (border == ZeroOutside)
			for (int a = 0; a < 3; ++a)
				if (!(p[a] >= -0.5 && p[a] < dims[a] - 0.5))
					return m_descriptor.storageToValue(0.0);
		return m_descriptor.storageToValue(sum);
	}

	extern template class TypedImage<char>;
	extern template class TypedImage<unsigned char>;
	extern template class TypedImage<short>;
	extern template class TypedImage<unsigned short>;
	extern template class TypedImage<int>;
	extern template class TypedImage<unsigned int>;
	extern template class TypedImage<float>;
	extern template class TypedImage<double>;
}
