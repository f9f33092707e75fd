// MorphologicalOperationsAlgorithm.cpp - ball morphology: small radii as rows of bit-packed masks,
// larger ones as thresholds of squared distance transforms (both exact for the ball of integer
// offsets within the radius); thinning through Thinning.
#include "sdk/lib/MorphologicalOperationsAlgorithm.h"

#include "sdk/lib/Parallel.h"

#include "sdk/core/Progress.h"
#include "sdk/core/Properties.h"
#include "sdk/lib/DistanceTransform.h"
#include "sdk/lib/SharedImageSet.h"
#include "sdk/lib/Thinning.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

namespace Tervanix
{
	namespace
	{
		/// Writes the object mask of channel 0 (1 for non-zero elements) to mask, one byte per voxel.
		void fillObjectMask(const MemImage& image, std::uint8_t* mask)
		{
			const std::int64_t n = image.descriptor().numPixels();
			if (image.pixelType() == ImageDescriptor::UnsignedByte && image.channels() == 1)
			{
				// Label masks, the common case: one pass without a call per voxel.
				const auto* p = static_cast<const std::uint8_t*>(image.data());
#pragma omp parallel for schedule(static) num_threads(threadsFor(n))
				for (std::int64_t i = 0; i < n; ++i)
					mask[i] = p[i] != 0;
				return;
			}
			const Vector3i64 dims = image.dimensions();
			const std::int64_t w = dims.x(), h = dims.y();
#pragma omp parallel for schedule(static) num_threads(threadsFor(n))
			for (std::int64_t z = 0; z < dims.z(); ++z)
				for (std::int64_t y = 0; y < h; ++y)
					for (std::int64_t x = 0; x < w; ++x)
						mask[(z * h + y) * w + x] = image.elementAsDouble(x, y, z, 0) != 0.0 ? 1 : 0;
		}

		std::vector<std::uint8_t> objectMask(const MemImage& image)
		{
			std::vector<std::uint8_t> mask(static_cast<std::size_t>(image.descriptor().numPixels()));
			fillObjectMask(image, mask.data());
			return mask;
		}

		/// Up to this radius a ball is applied as rows: the ball is the union, over the (dy, dz) within
		/// the radius, of x-runs of half-width floor(sqrt(r^2 - dy^2 - dz^2)); each run comes from one
		/// copy of the mask dilated along x. The masks are packed 64 voxels to a word, so a ball of
		/// radius 2 (13 runs, the closing of the extraction) costs about a quarter of an operation per
		/// voxel, far below two distance transforms.
		constexpr int kMaxRowRadius = 4;

		using Word = std::uint64_t;

		/// A 0/1 mask packed along x: every row of dims.x() voxels starts a new word; the bits past
		/// the row's end are padding.
		struct PackedMask
		{
			PackedMask(const Vector3i64& dims)
				: width(dims.x())
				, words((dims.x() + 63) / 64)
				, rows(dims.y() * dims.z())
				, bits(std::make_unique_for_overwrite<Word[]>(static_cast<std::size_t>(words * rows)))
			{
			}
			Word* row(std::int64_t r) { return bits.get() + r * words; }
			const Word* row(std::int64_t r) const { return bits.get() + r * words; }
			/// The bits of the last word of a row that lie in the image.
			Word lastWordMask() const { return width % 64 == 0 ? ~Word(0) : (Word(1) << (width % 64)) - 1; }

			std::int64_t width;
			std::int64_t words;
			std::int64_t rows;
			// Not cleared: every user writes each word first, on the threads that go on to use it.
			std::unique_ptr<Word[]> bits;
		};

		/// Packs the mask's non-zero bytes (inverted: its zero bytes) as set bits; padding is clear.
		PackedMask pack(const std::vector<std::uint8_t>& mask, const Vector3i64& dims, bool invert)
		{
			PackedMask packed(dims);
			const std::uint8_t flip = invert ? 1 : 0;
#pragma omp parallel for schedule(static) num_threads(threadsFor(static_cast<std::int64_t>(mask.size())))
			for (std::int64_t r = 0; r < packed.rows; ++r)
			{
				const std::uint8_t* in = mask.data() + r * packed.width;
				Word* out = packed.row(r);
				for (std::int64_t i = 0; i < packed.words; ++i)
				{
					const std::int64_t count = std::min<std::int64_t>(64, packed.width - i * 64);
					Word word = 0;
					for (std::int64_t b = 0; b < count; ++b)
						word |= Word((in[i * 64 + b] != 0) ^ flip) << b;
					out[i] = word;
				}
			}
			return packed;
		}

		/// One byte (0/1) per voxel from the packed bits, inverted if asked.
		std::vector<std::uint8_t> unpack(const PackedMask& packed, bool invert)
		{
			std::vector<std::uint8_t> mask(static_cast<std::size_t>(packed.width * packed.rows));
			const Word flip = invert ? 1 : 0;
#pragma omp parallel for schedule(static) num_threads(threadsFor(static_cast<std::int64_t>(mask.size())))
			for (std::int64_t r = 0; r < packed.rows; ++r)
			{
				const Word* in = packed.row(r);
				std::uint8_t* out = mask.data() + r * packed.width;
				for (std::int64_t x = 0; x < packed.width; ++x)
					out[x] = static_cast<std::uint8_t>(((in[x / 64] >> (x % 64)) & 1) ^ flip);
			}
			return mask;
		}

		/// OR of the packed mask over the ball of radius r around every voxel; voxels outside the
		/// image read as outside.
		PackedMask dilateByRows(PackedMask mask, const Vector3i64& dims, int r, bool outside)
		{
			const std::int64_t h = dims.y(), d = dims.z(), words = mask.words;
			const bool flat = d == 1;
			const Word last = mask.lastWordMask();
			const Word outsideWord = outside ? ~Word(0) : 0;
			// The padding reads as outside, so the shifts below bring the outside in at both ends.
			const auto setPadding = [&](Word* row) { row[words - 1] = (row[words - 1] & last) | (outsideWord & ~last); };
			// xd[k]: the mask dilated along x by k voxels.
			std::vector<PackedMask> xd;
			xd.reserve(static_cast<std::size_t>(r) + 1);
			const std::int64_t width = mask.width, rows = mask.rows;
			xd.push_back(std::move(mask));
#pragma omp parallel for schedule(static) num_threads(threadsFor(width * rows))
			for (std::int64_t row = 0; row < rows; ++row)
				setPadding(xd[0].row(row));
			for (int k = 1; k <= r; ++k)
			{
				xd.emplace_back(dims);
				const PackedMask& previous = xd[static_cast<std::size_t>(k) - 1];
				PackedMask& next = xd.back();
#pragma omp parallel for schedule(static) num_threads(threadsFor(width * rows))
				for (std::int64_t row = 0; row < rows; ++row)
				{
					const Word* in = previous.row(row);
					Word* out = next.row(row);
					for (std::int64_t i = 0; i < words; ++i)
					{
						const Word below = i > 0 ? in[i - 1] >> 63 : outsideWord >> 63;
						const Word above = i + 1 < words ? in[i + 1] << 63 : outsideWord << 63;
						out[i] = in[i] | (in[i] << 1) | below | (in[i] >> 1) | above;
					}
					setPadding(out);
				}
			}
			struct Run
			{
				int dy, dz, half;
			};
			std::vector<Run> runs;
			for (int dz = flat ? 0 : -r; dz <= (flat ? 0 : r); ++dz)
				for (int dy = -r; dy <= r; ++dy)
					if (dy * dy + dz * dz <= r * r)
						runs.push_back({dy, dz, static_cast<int>(std::floor(std::sqrt(static_cast<double>(r * r - dy * dy - dz * dz))))});
			PackedMask out(dims);
#pragma omp parallel for schedule(static) num_threads(threadsFor(width * rows))
			for (std::int64_t z = 0; z < d; ++z)
				for (std::int64_t y = 0; y < h; ++y)
				{
					Word* o = out.row(z * h + y);
					std::fill(o, o + words, Word(0));
					for (const Run& run : runs)
					{
						const std::int64_t sy = y + run.dy, sz = z + run.dz;
						if (sy < 0 || sz < 0 || sy >= h || sz >= d)
						{
							if (outside)
								std::fill(o, o + words, outsideWord);
							continue;
						}
						const Word* in = xd[static_cast<std::size_t>(run.half)].row(sz * h + sy);
						for (std::int64_t i = 0; i < words; ++i)
							o[i] |= in[i];
					}
					o[words - 1] &= last;
				}
			return out;
		}

		template <typename T>
		void writeMask(TypedImage<T>& image, const std::vector<std::uint8_t>& mask)
		{
			const int channels = image.channels();
			T* p = image.pointer();
#pragma omp parallel for schedule(static) num_threads(threadsFor(static_cast<std::int64_t>(mask.size())))
			for (std::int64_t i = 0; i < static_cast<std::int64_t>(mask.size()); ++i)
			{
				T& v = p[i * channels];
				if (!mask[static_cast<std::size_t>(i)])
					v = T(0);
				else if (v == T(0))
					v = T(1);
			}
		}

		void writeMask(MemImage& image, const std::vector<std::uint8_t>& mask)
		{
			switch (image.pixelType())
			{
			case ImageDescriptor::Byte: writeMask(static_cast<TypedImage<char>&>(image), mask); break;
			case ImageDescriptor::UnsignedByte: writeMask(static_cast<TypedImage<unsigned char>&>(image), mask); break;
			case ImageDescriptor::Short: writeMask(static_cast<TypedImage<short>&>(image), mask); break;
			case ImageDescriptor::UnsignedShort: writeMask(static_cast<TypedImage<unsigned short>&>(image), mask); break;
			case ImageDescriptor::Int: writeMask(static_cast<TypedImage<int>&>(image), mask); break;
			case ImageDescriptor::UnsignedInt: writeMask(static_cast<TypedImage<unsigned int>&>(image), mask); break;
			case ImageDescriptor::Float: writeMask(static_cast<TypedImage<float>&>(image), mask); break;
			case ImageDescriptor::Double: writeMask(static_cast<TypedImage<double>&>(image), mask); break;
			default: break;
			}
		}

		constexpr Word kLow7 = 0x7F7F7F7F7F7F7F7Full;
		constexpr Word kHigh = 0x8080808080808080ull;

		/// 0x01 in every byte of v that is not zero, 0x00 elsewhere.
		inline Word nonZeroBytes(Word v)
		{
			return ((((v & kLow7) + kLow7) | v) & kHigh) >> 7;
		}

		/// The object (non-zero channel 0) of the image, packed; 8-bit single-channel images, the
		/// common case, eight voxels to a step.
		PackedMask packObject(const MemImage& image)
		{
			const Vector3i64 dims = image.dimensions();
			if (image.pixelType() != ImageDescriptor::UnsignedByte || image.channels() != 1)
				return pack(objectMask(image), dims, false);
			PackedMask packed(dims);
			const auto* pixels = static_cast<const std::uint8_t*>(image.data());
#pragma omp parallel for schedule(static) num_threads(threadsFor(packed.width * packed.rows))
			for (std::int64_t r = 0; r < packed.rows; ++r)
			{
				const std::uint8_t* in = pixels + r * packed.width;
				Word* out = packed.row(r);
				for (std::int64_t i = 0; i < packed.words; ++i)
				{
					const std::int64_t count = std::min<std::int64_t>(64, packed.width - i * 64);
					Word word = 0;
					std::int64_t b = 0;
					for (; b + 8 <= count; b += 8)
					{
						Word v;
						std::memcpy(&v, in + i * 64 + b, 8);
						// Byte k's 0/1 goes to bit k of the product's top byte.
						word |= ((nonZeroBytes(v) * 0x0102040810204080ull) >> 56) << b;
					}
					for (; b < count; ++b)
						word |= Word(in[i * 64 + b] != 0) << b;
					out[i] = word;
				}
			}
			return packed;
		}

		/// Writes the packed mask (its complement when inverted) to the image as writeMask does:
		/// voxels outside it become 0, voxels inside keep a non-zero value or become 1.
		void writePacked(MemImage& image, const PackedMask& packed, bool inverted)
		{
			if (image.pixelType() != ImageDescriptor::UnsignedByte || image.channels() != 1)
			{
				writeMask(image, unpack(packed, inverted));
				return;
			}
			auto* pixels = static_cast<std::uint8_t*>(image.data());
			const Word flip = inverted ? ~Word(0) : 0;
#pragma omp parallel for schedule(static) num_threads(threadsFor(packed.width * packed.rows))
			for (std::int64_t r = 0; r < packed.rows; ++r)
			{
				std::uint8_t* row = pixels + r * packed.width;
				const Word* bits = packed.row(r);
				std::int64_t x = 0;
				for (; x + 8 <= packed.width; x += 8)
				{
					const Word byte = ((bits[x / 64] ^ flip) >> (x % 64)) & 0xFF;
					// Bit k of byte to 0x01 in byte k.
					const Word keep = nonZeroBytes((byte * 0x0101010101010101ull) & 0x8040201008040201ull);
					Word v;
					std::memcpy(&v, row + x, 8);
					v = (v & (keep * 0xFF)) | (keep & ~nonZeroBytes(v));
					std::memcpy(row + x, &v, 8);
				}
				for (; x < packed.width; ++x)
				{
					const bool inside = (((bits[x / 64] ^ flip) >> (x % 64)) & 1) != 0;
					if (!inside)
						row[x] = 0;
					else if (row[x] == 0)
						row[x] = 1;
				}
			}
		}

		/// Closing by a ball of radius r (at most kMaxRowRadius) on packed masks: the dilation, then
		/// the erosion as the complement of the dilation of the complement (the erosion's outside is
		/// object, so the complement's is background).
		void closeByRows(MemImage& image, int r, const std::function<void(double)>& report)
		{
			const Vector3i64 dims = image.dimensions();
			PackedMask mask = packObject(image);
			report(0.1);
			mask = dilateByRows(std::move(mask), dims, r, false);
			report(0.5);
			const Word last = mask.lastWordMask();
#pragma omp parallel for schedule(static) num_threads(threadsFor(mask.width * mask.rows))
			for (std::int64_t row = 0; row < mask.rows; ++row)
			{
				Word* w = mask.row(row);
				for (std::int64_t i = 0; i < mask.words; ++i)
					w[i] = ~w[i];
				w[mask.words - 1] &= last;
			}
			mask = dilateByRows(std::move(mask), dims, r, false);
			report(0.9);
			writePacked(image, mask, true);
		}

		/// OR (dilation) or AND (erosion) of the 0/1 mask over the ball of radius r around every
		/// voxel; outside the image reads outside. An erosion is the complement of the dilation of
		/// the complement, whose outside is the complement too.
		template <bool Dilate>
		std::vector<std::uint8_t> ballByRows(const std::vector<std::uint8_t>& mask, const Vector3i64& dims, int r, std::uint8_t outside)
		{
			if (mask.empty())
				return {};
			const bool invert = !Dilate;
			return unpack(dilateByRows(pack(mask, dims, invert), dims, r, (outside != 0) != invert), invert);
		}

		/// Voxels within the radius of the mask's voxels.
		std::vector<std::uint8_t> dilate(const std::vector<std::uint8_t>& mask, const Vector3i64& dims, double r2)
		{
			if (const double r = std::sqrt(r2); r <= kMaxRowRadius && r == std::floor(r))
				return ballByRows<true>(mask, dims, static_cast<int>(r), 0);
			const std::vector<float> d2 = DistanceTransform::squaredDistanceToMask(mask.data(), dims, Eigen::Vector3d::Ones());
			std::vector<std::uint8_t> out(mask.size());
#pragma omp parallel for schedule(static) num_threads(threadsFor(static_cast<std::int64_t>(mask.size())))
			for (std::int64_t i = 0; i < static_cast<std::int64_t>(mask.size()); ++i)
				out[static_cast<std::size_t>(i)] = d2[static_cast<std::size_t>(i)] <= r2 ? 1 : 0;
			return out;
		}

		/// Voxels whose whole ball lies in the mask; outsideIsObject decides what the ball may
		/// cover beyond the image.
		std::vector<std::uint8_t> erode(const std::vector<std::uint8_t>& mask, const Vector3i64& dims, double r2, bool outsideIsObject)
		{
			if (const double r = std::sqrt(r2); r <= kMaxRowRadius && r == std::floor(r))
				return ballByRows<false>(mask, dims, static_cast<int>(r), outsideIsObject ? 1 : 0);
			std::vector<std::uint8_t> background(mask.size());
#pragma omp parallel for schedule(static) num_threads(threadsFor(static_cast<std::int64_t>(mask.size())))
			for (std::int64_t i = 0; i < static_cast<std::int64_t>(mask.size()); ++i)
				background[static_cast<std::size_t>(i)] = mask[static_cast<std::size_t>(i)] ? 0 : 1;
			const std::vector<float> d2 = DistanceTransform::squaredDistanceToMask(background.data(), dims, Eigen::Vector3d::Ones());
			std::vector<std::uint8_t> out(mask.size());
			const std::int64_t w = dims.x(), h = dims.y(), d = dims.z();
			const std::int64_t r = static_cast<std::int64_t>(std::floor(std::sqrt(r2)));
#pragma omp parallel for schedule(static) num_threads(threadsFor(w * h * d))
			for (std::int64_t z = 0; z < d; ++z)
				for (std::int64_t y = 0; y < h; ++y)
					for (std::int64_t x = 0; x < w; ++x)
					{
						const std::size_t i = static_cast<std::size_t>((z * h + y) * w + x);
						bool keep = mask[i] && d2[i] > r2;
						if (keep && !outsideIsObject)
						{
							// The outside is background: the ball must not reach beyond the image.
							const bool flat = d == 1;
							keep = x >= r && y >= r && x + r < w && y + r < h && (flat || (z >= r && z + r < d));
						}
						out[i] = keep ? 1 : 0;
					}
			return out;
		}

	}

	MorphologicalOperationsAlgorithm::MorphologicalOperationsAlgorithm(SharedImageSet& input, bool inPlace)
		: m_input(input)
		, m_inPlace(inPlace)
	{
	}

	MorphologicalOperationsAlgorithm::~MorphologicalOperationsAlgorithm() = default;

	void MorphologicalOperationsAlgorithm::compute()
	{
		m_output = OwningDataList();
		m_status = InvalidInput;
		if (m_mode < Dilation || m_mode > Skeleton || m_size < 0 || m_input.empty())
			return;
		for (int i = 0; i < m_input.size(); ++i)
			if (!m_input.get(i)->mem())
				return;

		try
		{
			std::unique_ptr<SharedImageSet> copy;
			if (!m_inPlace)
				// A skeleton is a new image anyway: only the set's frame is copied for it.
				copy = m_input.clone(m_mode == Skeleton ? SharedImageSet::CloneWithoutImages : SharedImageSet::CloneImages);
			SharedImageSet& target = m_inPlace || m_mode == Skeleton ? m_input : *copy;
			const double r2 = static_cast<double>(m_size) * static_cast<double>(m_size);
			for (int i = 0; i < target.size(); ++i)
			{
				SharedImage& image = *target.get(i);
				MemImage& mem = *image.mem();
				const Vector3i64 dims = mem.dimensions();
				if (m_mode == Skeleton)
				{
					Progress* reporter = progress();
					const Thinning::ProgressCallback report = [reporter](std::int64_t deleted, std::int64_t total) {
						if (reporter && total > 0)
							reporter->setProgress(static_cast<double>(deleted) / static_cast<double>(total));
					};
					std::shared_ptr<TypedImage<unsigned char>> mask;
					if (mem.pixelType() == ImageDescriptor::UnsignedByte)
						// Thinning reads any non-zero byte of channel 0 as object: it reads the image itself.
						mask = Thinning::skeleton(static_cast<const TypedImage<unsigned char>&>(mem), report);
					else
					{
						mask = std::make_shared<TypedImage<unsigned char>>(ImageDescriptor(ImageDescriptor::UnsignedByte, dims, 1));
						fillObjectMask(mem, mask->pointer());
						mask->setSpacing(mem.descriptor().spacing);
						Thinning::skeletonize(*mask, report);
					}
					if (m_inPlace)
						image.setMem(mask);
					else
					{
						auto skeleton = std::make_shared<SharedImage>(mask);
						skeleton->setMatrixToWorld(image.matrixToWorld());
						skeleton->setModality(image.modality());
						copy->add(skeleton);
					}
					continue;
				}
				if (const int r = m_size; m_mode == Closing && r >= 1 && r <= kMaxRowRadius)
				{
					closeByRows(mem, r, [&](double fraction) {
						if (progress())
							progress()->setProgress((static_cast<double>(i) + fraction) / static_cast<double>(target.size()));
					});
					image.setDirtyMem();
					if (progress())
						progress()->setProgress(static_cast<double>(i + 1) / static_cast<double>(target.size()));
					continue;
				}
				const std::vector<std::uint8_t> object = objectMask(mem);
				std::vector<std::uint8_t> result;
				switch (m_mode)
				{
				case Dilation: result = dilate(object, dims, r2); break;
				case Erosion: result = erode(object, dims, r2, false); break;
				case Opening: result = dilate(erode(object, dims, r2, false), dims, r2); break;
				default: result = erode(dilate(object, dims, r2), dims, r2, true); break;
				}
				if (m_mode == Opening)
					for (std::size_t k = 0; k < result.size(); ++k)
						result[k] = result[k] && object[k];	// the ball may reach outside the object only by rounding
				writeMask(mem, result);
				image.setDirtyMem();
				if (progress())
					progress()->setProgress(static_cast<double>(i + 1) / static_cast<double>(target.size()));
			}
			if (copy)
			{
				copy->setFocus(m_input.focus());
				m_output.add(std::move(copy));
			}
			m_status = Success;
		}
		catch (const std::bad_alloc&)
		{
			m_output = OwningDataList();
			m_status = Error;
		}
		catch (const std::length_error&)
		{
			m_output = OwningDataList();
			m_status = Error;
		}
	}

	OwningDataList MorphologicalOperationsAlgorithm::takeOutput()
	{
		return std::move(m_output);
	}

	void MorphologicalOperationsAlgorithm::configure(const Properties* properties)
	{
		if (!properties)
			return;
		if (const auto* p = properties->findParam("mode"))
			if (const int* v = std::get_if<int>(&p->value))
				m_mode = *v;
		if (const auto* p = properties->findParam("size"))
			if (const int* v = std::get_if<int>(&p->value))
				m_size = *v;
	}

	void MorphologicalOperationsAlgorithm::configuration(Properties* properties) const
	{
		if (!properties)
			return;
		properties->setValue("mode", PropertiesDetail::Value(m_mode), std::nullopt);
		properties->setValue("size", PropertiesDetail::Value(m_size), std::nullopt);
	}
}
