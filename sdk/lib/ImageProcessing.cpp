// ImageProcessing.cpp - thresholding, one pass over the elements in parallel; the fill of enclosed
// background, a scanline fill from the border.
#include "sdk/lib/ImageProcessing.h"

#include "sdk/lib/Parallel.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace Tervanix::ImageProcessing
{
	namespace
	{
		constexpr std::uint64_t kLowBits = 0x7f7f7f7f7f7f7f7full;
		constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
		constexpr std::uint64_t kOnes = 0x0101010101010101ull;

		std::uint64_t load8(const unsigned char* p)
		{
			std::uint64_t word;
			std::memcpy(&word, p, sizeof word);
			return word;
		}

		void store8(unsigned char* p, std::uint64_t word)
		{
			std::memcpy(p, &word, sizeof word);
		}

		/// 0x80 in every byte of the word that is zero, 0 in the others (no carry crosses a byte).
		std::uint64_t zeroBytes(std::uint64_t word)
		{
			return ~(((word & kLowBits) + kLowBits) | word | kLowBits);
		}

		template <typename T>
		void threshold(const TypedImage<T>& in, TypedImage<unsigned char>& out, double limit, int options)
		{
			const ImageDescriptor& d = in.descriptor();
			const std::int64_t pixels = d.numPixels();
			const int channels = d.channels;
			const int read = (options & AnyChannel) ? channels : 1;
			const bool values = (options & CompareValues) != 0;
			// NaN equals nothing: without the option no value that exceeds is turned away.
			const double above = (options & FiniteOnly) ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
			const T* src = in.pointer();
			unsigned char* dst = out.pointer();
#pragma omp parallel for schedule(static) num_threads(threadsFor(pixels))
			for (std::int64_t i = 0; i < pixels; ++i)
			{
				unsigned char set = 0;
				for (int c = 0; c < read && !set; ++c)
				{
					const double v = static_cast<double>(src[i * channels + c]);
					const double value = values ? d.storageToValue(v) : v;
					set = value > limit && value != above ? 1 : 0;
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

	void fillEnclosedBackground(TypedImage<unsigned char>& mask)
	{
		// A scanline fill from the border, marking in place: each run of background along x is
		// marked at once and seeds the runs beside it. Background fills most of a vessel tree's
		// box, so a mask of one channel is read and written eight voxels at a time where it can.
		const std::int64_t w = mask.width(), h = mask.height(), d = mask.slices(), c = mask.channels();
		unsigned char* v = mask.pointer();
		const std::int64_t n = w * h * d;
		const bool packed = c == 1;
		constexpr unsigned char reached = 2;
		std::int64_t first = 0;
		if (packed)
			for (; first + 8 <= n; first += 8)
				store8(v + first, (~zeroBytes(load8(v + first)) & kHighBits) >> 7);
		for (std::int64_t i = first; i < n; ++i)
			v[i * c] = v[i * c] != 0 ? 1 : 0;
		std::vector<std::int64_t> seeds;
		// The first voxel of every run of unreached background in [xl, xr] of the row starting at index row.
		const auto seedRuns = [&](std::int64_t row, std::int64_t xl, std::int64_t xr) {
			bool inRun = false;
			for (std::int64_t x = xl; x <= xr;)
			{
				if (packed && x + 8 <= xr + 1)
				{
					const std::uint64_t open = zeroBytes(load8(v + row + x));
					if (open == 0 || (open == kHighBits && inRun))
					{
						inRun = open != 0;
						x += 8;
						continue;
					}
				}
				const bool open = v[(row + x) * c] == 0;
				if (open && !inRun)
					seeds.push_back(row + x);
				inRun = open;
				++x;
			}
		};
		for (std::int64_t z = 0; z < d; ++z)
			for (std::int64_t y = 0; y < h; ++y)
			{
				const std::int64_t row = (z * h + y) * w;
				if ((d > 1 && (z == 0 || z == d - 1)) || y == 0 || y == h - 1)
					seedRuns(row, 0, w - 1);
				else
				{
					seedRuns(row, 0, 0);
					seedRuns(row, w - 1, w - 1);
				}
			}
		while (!seeds.empty())
		{
			const std::int64_t i = seeds.back();
			seeds.pop_back();
			if (v[i * c] != 0)
				continue;
			const std::int64_t x = i % w, y = (i / w) % h, z = i / (w * h);
			const std::int64_t row = i - x;
			std::int64_t xl = x, xr = x;
			if (packed)
				while (xl >= 8 && load8(v + row + xl - 8) == 0)
					xl -= 8;
			while (xl > 0 && v[(row + xl - 1) * c] == 0)
				--xl;
			if (packed)
				while (xr + 9 <= w && load8(v + row + xr + 1) == 0)
					xr += 8;
			while (xr + 1 < w && v[(row + xr + 1) * c] == 0)
				++xr;
			if (packed)
				std::memset(v + row + xl, reached, static_cast<std::size_t>(xr - xl + 1));
			else
				for (std::int64_t k = xl; k <= xr; ++k)
					v[(row + k) * c] = reached;
			if (y > 0)
				seedRuns(row - w, xl, xr);
			if (y + 1 < h)
				seedRuns(row + w, xl, xr);
			if (z > 0)
				seedRuns(row - w * h, xl, xr);
			if (z + 1 < d)
				seedRuns(row + w * h, xl, xr);
		}
		first = 0;
		if (packed)
			for (; first + 8 <= n; first += 8)
				store8(v + first, (~zeroBytes(load8(v + first) ^ (kOnes * reached)) & kHighBits) >> 7);
		for (std::int64_t i = first; i < n; ++i)
			v[i * c] = v[i * c] == reached ? 0 : 1;
	}
}
