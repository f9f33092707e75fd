// DistanceTransform.cpp - separable exact Euclidean distance transform (lower envelope of parabolas,
// one pass per axis), in parallel over the lines of each pass. O(N) time; the distance image is
// the only buffer of the inside distance.
#include "sdk/lib/DistanceTransform.h"

#include "sdk/lib/Parallel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Tervanix::DistanceTransform
{
	namespace
	{
		constexpr float kInf = std::numeric_limits<float>::infinity();

		/// Per-thread buffers of one line transform.
		struct LineBuffers
		{
			explicit LineBuffers(std::int64_t n)
				: f(static_cast<std::size_t>(n))
				, v(static_cast<std::size_t>(n))
				, z(static_cast<std::size_t>(n) + 1)
			{
			}
			std::vector<double> f;
			std::vector<std::int64_t> v;
			std::vector<double> z;
		};

		/// d(q) = min over p in [first, last] of w2 (q - p)^2 + f(p), for q in [from, to], written to
		/// data with the stride; f is read from b.f. Coordinates stay those of the whole line, so
		/// the arithmetic is that of a transform of the whole line.
		void lowerEnvelope(float* data, std::int64_t stride, double w2, std::int64_t first, std::int64_t last, std::int64_t from, std::int64_t to, LineBuffers& b)
		{
			std::int64_t k = -1;
			for (std::int64_t q = first; q <= last; ++q)
			{
				const double fq = b.f[static_cast<std::size_t>(q)];
				if (std::isinf(fq))
					continue;
				const double hq = fq + w2 * static_cast<double>(q) * static_cast<double>(q);
				while (true)
				{
					if (k < 0)
					{
						k = 0;
						b.v[0] = q;
						b.z[0] = -std::numeric_limits<double>::infinity();
						break;
					}
					const std::int64_t p = b.v[static_cast<std::size_t>(k)];
					const double hp = b.f[static_cast<std::size_t>(p)] + w2 * static_cast<double>(p) * static_cast<double>(p);
					const double s = (hq - hp) / (2.0 * w2 * static_cast<double>(q - p));
					if (s <= b.z[static_cast<std::size_t>(k)])
					{
						--k;
						continue;
					}
					++k;
					b.v[static_cast<std::size_t>(k)] = q;
					b.z[static_cast<std::size_t>(k)] = s;
					break;
				}
			}
			if (k < 0)
				return;	// no finite value: the run stays +inf
			b.z[static_cast<std::size_t>(k) + 1] = std::numeric_limits<double>::infinity();
			std::int64_t j = 0;
			for (std::int64_t q = from; q <= to; ++q)
			{
				while (b.z[static_cast<std::size_t>(j) + 1] < static_cast<double>(q))
					++j;
				const std::int64_t p = b.v[static_cast<std::size_t>(j)];
				const double d = static_cast<double>(q - p);
				data[q * stride] = static_cast<float>(w2 * d * d + b.f[static_cast<std::size_t>(p)]);
			}
		}

		/// d(q) = min over p of w2 (q - p)^2 + f(p), read from and written to data with the stride.
		/// Zeros (the mask) bound the search: a zero at p is nearer to every q beyond it than any
		/// value further out, so each run of positive values is transformed on its own, between the
		/// zeros that enclose it. Zeros stay as they are. The result is that of the whole line.
		void transformLine(float* data, std::int64_t n, std::int64_t stride, double w2, LineBuffers& b)
		{
			std::int64_t q = 0;
			while (q < n)
			{
				if (!(data[q * stride] > 0.0f))
				{
					++q;
					continue;
				}
				const std::int64_t from = q;
				while (q < n && data[q * stride] > 0.0f)
					++q;
				const std::int64_t to = q - 1;
				const std::int64_t first = std::max<std::int64_t>(from - 1, 0);
				const std::int64_t last = std::min(to + 1, n - 1);
				for (std::int64_t i = first; i <= last; ++i)
					b.f[static_cast<std::size_t>(i)] = data[i * stride];
				lowerEnvelope(data, stride, w2, first, last, from, to, b);
			}
		}

		/// Runs the line transform along y (axis 1) or z (axis 2) over the whole volume. Lines of
		/// neighbouring x are gathered in blocks, so that every read of a slice or row is of
		/// consecutive floats instead of one float per cache line.
		void transformAxis(float* data, const Vector3i64& dims, int axis, double w2)
		{
			constexpr std::int64_t kBlock = 16;
			const std::int64_t w = dims.x(), h = dims.y(), d = dims.z();
			const std::int64_t n = dims[axis];
			if (n <= 1)
				return;	// nothing to propagate along an axis of one voxel
			const std::int64_t stride = axis == 1 ? w : w * h;
			const std::int64_t outer = axis == 2 ? h : d;
			const std::int64_t blocks = (w + kBlock - 1) / kBlock;
#pragma omp parallel num_threads(threadsFor(w * h * d))
			{
				LineBuffers buffers(n);
				std::vector<float> block(static_cast<std::size_t>(kBlock * n));
#pragma omp for collapse(2) schedule(static)
				for (std::int64_t o = 0; o < outer; ++o)
					for (std::int64_t b = 0; b < blocks; ++b)
					{
						const std::int64_t x0 = b * kBlock;
						const std::int64_t count = std::min(kBlock, w - x0);
						const std::int64_t start = (axis == 1 ? o * w * h : o * w) + x0;
						for (std::int64_t q = 0; q < n; ++q)
						{
							const float* row = data + start + q * stride;
							for (std::int64_t k = 0; k < count; ++k)
								block[static_cast<std::size_t>(k * n + q)] = row[k];
						}
						for (std::int64_t k = 0; k < count; ++k)
							transformLine(block.data() + k * n, n, 1, w2, buffers);
						for (std::int64_t q = 0; q < n; ++q)
						{
							float* row = data + start + q * stride;
							for (std::int64_t k = 0; k < count; ++k)
								row[k] = block[static_cast<std::size_t>(k * n + q)];
						}
					}
			}
		}
	}

	namespace
	{
		/// The squared distance to the nearest voxel where isMask(i) holds, written to out (count
		/// floats): two sweeps per row along x, then the envelope along y and z.
		template <typename IsMask>
		void squaredDistanceInto(float* out, const Vector3i64& dims, const Eigen::Vector3d& spacing, IsMask isMask)
		{
			const std::int64_t count = dims.x() * dims.y() * dims.z();
			// Along x the input is binary, so two sweeps per row give the nearest mask voxel directly;
			// the parabola envelope is needed only from the second axis on.
			const std::int64_t w = dims.x();
			const double wx2 = spacing.x() * spacing.x();
			const std::int64_t rows = w > 0 ? count / w : 0;
#pragma omp parallel for schedule(static) num_threads(threadsFor(count))
			for (std::int64_t r = 0; r < rows; ++r)
			{
				const std::int64_t offset = r * w;
				float* row = out + offset;
				std::int64_t last = -1;
				for (std::int64_t x = 0; x < w; ++x)
				{
					if (isMask(offset + x))
						last = x;
					row[x] = last < 0 ? kInf : static_cast<float>(wx2 * static_cast<double>(x - last) * static_cast<double>(x - last));
				}
				last = -1;
				for (std::int64_t x = w - 1; x >= 0; --x)
				{
					if (isMask(offset + x))
						last = x;
					if (last >= 0)
						row[x] = std::min(row[x], static_cast<float>(wx2 * static_cast<double>(last - x) * static_cast<double>(last - x)));
				}
			}
			for (int axis = 1; axis < 3; ++axis)
				transformAxis(out, dims, axis, spacing[axis] * spacing[axis]);
		}
	}

	std::vector<float> squaredDistanceToMask(const std::uint8_t* mask, const Vector3i64& dims, const Eigen::Vector3d& spacing)
	{
		const std::int64_t count = dims.x() * dims.y() * dims.z();
		std::vector<float> data(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
		squaredDistanceInto(data.data(), dims, spacing, [mask](std::int64_t i) { return mask[i] != 0; });
		return data;
	}

	std::unique_ptr<TypedImage<float>> computeChamfer(const TypedImage<unsigned char>& image, bool useSpacing, bool insideOnly, int label)
	{
		ImageDescriptor descriptor = image.descriptor();
		descriptor.channels = 1;
		descriptor.shift = 0.0;
		descriptor.scale = 1.0;
		auto result = std::make_unique<TypedImage<float>>(descriptor);
		const Vector3i64 dims = image.dimensions();
		const std::int64_t count = result->numElements();
		if (count == 0)
			return result;
		const int channels = image.channels();
		const unsigned char* in = image.pointer();
		auto isObject = [=](std::int64_t i) {
			const unsigned char v = in[i * channels];
			return label == 0 ? v != 0 : v == label;
		};
		const Eigen::Vector3d spacing = useSpacing ? image.descriptor().spacing : Eigen::Vector3d::Ones();

		// Distance to the background, computed in the result itself: no mask and no second image.
		float* out = result->pointer();
		squaredDistanceInto(out, dims, spacing, [&](std::int64_t i) { return !isObject(i); });
		std::vector<float> toObject;
		if (!insideOnly)
		{
			toObject.resize(static_cast<std::size_t>(count));
			squaredDistanceInto(toObject.data(), dims, spacing, isObject);
		}
		// The background's own distance is 0 already, which is what insideOnly asks for.
#pragma omp parallel for schedule(static) num_threads(threadsFor(count))
		for (std::int64_t i = 0; i < count; ++i)
		{
			if (out[i] > 0.0f)
				out[i] = std::sqrt(out[i]);
			else if (!insideOnly)
				out[i] = std::sqrt(toObject[static_cast<std::size_t>(i)]);
		}
		return result;
	}
}
