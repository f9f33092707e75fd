// DistanceTransform.cpp - separable exact Euclidean distance transform (lower envelope of parabolas,
// one pass per axis), in parallel over the lines of each pass. O(N) time; the distance image is
// the only buffer of the inside distance.
#include "sdk/lib/DistanceTransform.h"

#include "sdk/lib/Parallel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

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
		/// Only the runs within [begin, end) are transformed; the values just outside it must be zeros
		/// or the ends of the line.
		void transformLine(float* data, std::int64_t n, std::int64_t stride, double w2, LineBuffers& b, std::int64_t begin, std::int64_t end)
		{
			std::int64_t q = begin;
			while (q < end)
			{
				if (!(data[q * stride] > 0.0f))
				{
					++q;
					continue;
				}
				const std::int64_t from = q;
				while (q < end && data[q * stride] > 0.0f)
					++q;
				const std::int64_t to = q - 1;
				const std::int64_t first = std::max<std::int64_t>(from - 1, 0);
				const std::int64_t last = std::min(to + 1, n - 1);
				for (std::int64_t i = first; i <= last; ++i)
					b.f[static_cast<std::size_t>(i)] = data[i * stride];
				lowerEnvelope(data, stride, w2, first, last, from, to, b);
			}
		}

		constexpr std::int64_t kBlock = 16;

		/// Per-thread buffers of the line transforms along y and z.
		struct AxisBuffers
		{
			AxisBuffers(std::int64_t n)
				: line(n)
				, block(static_cast<std::size_t>(kBlock * n))
			{
			}
			LineBuffers line;
			std::vector<float> block;
			std::vector<std::pair<std::int64_t, std::int64_t>> spans;
		};

		/// The line transform of the `count` (at most kBlock) lines of n values that start at
		/// data[start + k], k < count, with the stride. The lines are gathered side by side, so that
		/// every read of a row or slice is of consecutive floats instead of one float per cache
		/// line; finish(value) is what is written back. Only the positions q for which
		/// holds(q) are read and written: the others hold zeros, which the transform keeps and
		/// finish must keep.
		template <typename Holds, typename Finish>
		void transformBlock(float* data, std::int64_t start, std::int64_t stride, std::int64_t n, std::int64_t count, double w2, AxisBuffers& b, Holds holds, Finish finish)
		{
			// The stretches [begin, end) of positions that hold values: only those are copied and
			// transformed, with a row of zeros on either side.
			b.spans.clear();
			for (std::int64_t q = 0; q < n; ++q)
				if (holds(q))
				{
					if (b.spans.empty() || b.spans.back().second != q)
						b.spans.emplace_back(q, q + 1);
					else
						++b.spans.back().second;
				}
			if (b.spans.empty())
				return;
			// Position q of line k at block[q * kBlock + k]: each row or slice is copied whole, and
			// the line transform steps through the block, which stays in the cache.
			for (const auto& [begin, end] : b.spans)
			{
				for (std::int64_t q = begin; q < end; ++q)
					std::memcpy(b.block.data() + q * kBlock, data + start + q * stride, static_cast<std::size_t>(count) * sizeof(float));
				for (const std::int64_t q : {begin - 1, end})
					if (q >= 0 && q < n)
						std::fill(b.block.data() + q * kBlock, b.block.data() + q * kBlock + count, 0.0f);
			}
			for (std::int64_t k = 0; k < count; ++k)
				for (const auto& [begin, end] : b.spans)
					transformLine(b.block.data() + k, n, kBlock, w2, b.line, begin, end);
			for (const auto& [begin, end] : b.spans)
				for (std::int64_t q = begin; q < end; ++q)
				{
					float* row = data + start + q * stride;
					const float* from = b.block.data() + q * kBlock;
					for (std::int64_t k = 0; k < count; ++k)
						row[k] = finish(from[k]);
				}
		}
	}

	namespace
	{
		/// finish(squared distance to the nearest voxel where isMask(i) holds), written to out
		/// (count floats, zero on entry; finish(0) must be 0). Slice by slice, while the slice is in
		/// the cache: two sweeps per row along x, then the envelope along y; then the envelope along
		/// z over the volume. Mask voxels stay 0, and the envelopes read and write only the rows
		/// that hold other voxels within their block of columns: around a sparse object most of
		/// the image is never touched. isMaskWord(i) may tell that the eight voxels from i on are
		/// all mask (false when it cannot), for the sweeps to pass them over at once.
		template <typename IsMask, typename Finish, typename IsMaskWord>
		void squaredDistanceInto(float* out, const Vector3i64& dims, const Eigen::Vector3d& spacing, IsMask isMask, Finish finish, IsMaskWord isMaskWord)
		{
			const std::int64_t w = dims.x(), h = dims.y(), d = dims.z();
			const std::int64_t count = w * h * d;
			if (count <= 0)
				return;
			const double wx2 = spacing.x() * spacing.x();
			const double wy2 = spacing.y() * spacing.y();
			const double wz2 = spacing.z() * spacing.z();
			const std::int64_t blocks = (w + kBlock - 1) / kBlock;
			const auto same = [](float v) { return v; };
			// Per row (z * h + y), a bit per block of kBlock columns that holds a voxel outside the mask.
			const std::int64_t words = (blocks + 63) / 64;
			std::vector<std::uint64_t> held(static_cast<std::size_t>(h * d * words), 0);
			const auto holds = [&](std::int64_t row, std::int64_t block) {
				return (held[static_cast<std::size_t>(row * words + block / 64)] >> (block % 64)) & 1u;
			};
#pragma omp parallel num_threads(threadsFor(count))
			{
				AxisBuffers buffers(std::max(h, d));
#pragma omp for schedule(static)
				for (std::int64_t z = 0; z < d; ++z)
				{
					// Along x the input is binary, so the nearest mask voxel on a row is one of the two
					// around a run; the parabola envelope is needed only from the second axis on.
					for (std::int64_t y = 0; y < h; ++y)
					{
						const std::int64_t offset = (z * h + y) * w;
						float* row = out + offset;
						std::uint64_t* bits = held.data() + (z * h + y) * words;
						std::int64_t x = 0;
						while (x < w)
						{
							if (x + 8 <= w && isMaskWord(offset + x))
							{
								x += 8;
								continue;
							}
							if (isMask(offset + x))
							{
								++x;	// 0 already
								continue;
							}
							// A run of other voxels: each takes the nearer of the mask voxels around it.
							const std::int64_t from = x;
							while (x < w && !isMask(offset + x))
								++x;
							for (std::int64_t block = from / kBlock; block <= (x - 1) / kBlock; ++block)
								bits[block / 64] |= std::uint64_t(1) << (block % 64);
							const bool left = from > 0, right = x < w;
							for (std::int64_t i = from; i < x; ++i)
							{
								const float toLeft = left ? static_cast<float>(wx2 * static_cast<double>(i - from + 1) * static_cast<double>(i - from + 1)) : kInf;
								const float toRight = right ? static_cast<float>(wx2 * static_cast<double>(x - i) * static_cast<double>(x - i)) : kInf;
								row[i] = std::min(toLeft, toRight);
							}
						}
					}
					if (h > 1)
						for (std::int64_t b = 0; b < blocks; ++b)
							transformBlock(out, z * w * h + b * kBlock, w, h, std::min(kBlock, w - b * kBlock), wy2, buffers, [&](std::int64_t y) { return holds(z * h + y, b); }, same);
				}
				if (d > 1)
				{
#pragma omp for collapse(2) schedule(static)
					for (std::int64_t y = 0; y < h; ++y)
						for (std::int64_t b = 0; b < blocks; ++b)
							transformBlock(out, y * w + b * kBlock, w * h, d, std::min(kBlock, w - b * kBlock), wz2, buffers, [&](std::int64_t z) { return holds(z * h + y, b); }, finish);
				}
				else
				{
#pragma omp for schedule(static)
					for (std::int64_t i = 0; i < count; ++i)
						out[i] = finish(out[i]);
				}
			}
		}
	}

	namespace
	{
		/// For a mask that cannot be read eight voxels at a time.
		constexpr auto noWord = [](std::int64_t) { return false; };
	}

	std::vector<float> squaredDistanceToMask(const std::uint8_t* mask, const Vector3i64& dims, const Eigen::Vector3d& spacing)
	{
		const std::int64_t count = dims.x() * dims.y() * dims.z();
		std::vector<float> data(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
		squaredDistanceInto(data.data(), dims, spacing, [mask](std::int64_t i) { return mask[i] != 0; }, [](float v) { return v; }, noWord);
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
		// The square root is taken as the last pass writes; the background's 0 stays 0, which is
		// what insideOnly asks for.
		const auto root = [](float v) { return std::sqrt(v); };
		float* out = result->pointer();
		// Most of a vessel image is background: eight voxels of it are passed over at a time.
		const auto isBackgroundWord = [&](std::int64_t i) {
			std::uint64_t word;
			std::memcpy(&word, in + i, 8);
			return word == 0;
		};
		if (channels == 1 && label == 0)
			squaredDistanceInto(out, dims, spacing, [&](std::int64_t i) { return !isObject(i); }, root, isBackgroundWord);
		else
			squaredDistanceInto(out, dims, spacing, [&](std::int64_t i) { return !isObject(i); }, root, noWord);
		if (!insideOnly)
		{
			std::vector<float> toObject(static_cast<std::size_t>(count));
			squaredDistanceInto(toObject.data(), dims, spacing, isObject, root, noWord);
#pragma omp parallel for schedule(static) num_threads(threadsFor(count))
			for (std::int64_t i = 0; i < count; ++i)
				if (!(out[i] > 0.0f))
					out[i] = toObject[static_cast<std::size_t>(i)];
		}
		return result;
	}
}
