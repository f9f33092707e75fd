// MorphologicalOperationsAlgorithm.cpp - ball morphology as thresholds of squared distance
// transforms (exact for the ball of integer offsets within the radius), thinning through Thinning.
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
		/// copy of the mask dilated (or eroded) along x. About (pi r^2 + r) byte operations per voxel, which beat two
		/// distance transforms for small radii (the closing of the extraction uses 2).
		constexpr int kMaxRowRadius = 4;

		/// out[i] |= in[i] for n bytes, eight at a time.
		void orInto(std::uint8_t* out, const std::uint8_t* in, std::int64_t n)
		{
			std::int64_t i = 0;
			for (; i + 8 <= n; i += 8)
			{
				std::uint64_t a, b;
				std::memcpy(&a, out + i, 8);
				std::memcpy(&b, in + i, 8);
				a |= b;
				std::memcpy(out + i, &a, 8);
			}
			for (; i < n; ++i)
				out[i] |= in[i];
		}

		/// out[i] &= in[i] for n bytes, eight at a time.
		void andInto(std::uint8_t* out, const std::uint8_t* in, std::int64_t n)
		{
			std::int64_t i = 0;
			for (; i + 8 <= n; i += 8)
			{
				std::uint64_t a, b;
				std::memcpy(&a, out + i, 8);
				std::memcpy(&b, in + i, 8);
				a &= b;
				std::memcpy(out + i, &a, 8);
			}
			for (; i < n; ++i)
				out[i] &= in[i];
		}

		/// OR (dilation) or AND (erosion) of the 0/1 mask over the ball of radius r around every
		/// voxel; outside the image reads outside.
		template <bool Dilate>
		std::vector<std::uint8_t> ballByRows(const std::vector<std::uint8_t>& mask, const Vector3i64& dims, int r, std::uint8_t outside)
		{
			constexpr auto combine = Dilate ? orInto : andInto;
			const std::int64_t w = dims.x(), h = dims.y(), d = dims.z();
			const bool flat = d == 1;
			// xd[k]: the mask dilated along x by k voxels.
			std::vector<std::vector<std::uint8_t>> xd(static_cast<std::size_t>(r) + 1);
			xd[0] = mask;
			for (int k = 1; k <= r; ++k)
			{
				const std::vector<std::uint8_t>& previous = xd[static_cast<std::size_t>(k) - 1];
				std::vector<std::uint8_t>& next = xd[static_cast<std::size_t>(k)];
				next.resize(mask.size());
#pragma omp parallel for schedule(static) num_threads(threadsFor(w * h * d))
				for (std::int64_t row = 0; row < h * d; ++row)
				{
					const std::uint8_t* in = previous.data() + row * w;
					std::uint8_t* out = next.data() + row * w;
					std::memcpy(out, in, static_cast<std::size_t>(w));
					combine(out + 1, in, w - 1);
					combine(out, in + 1, w - 1);
					if constexpr (Dilate)
					{
						out[0] |= outside;
						out[w - 1] |= outside;
					}
					else
					{
						out[0] &= outside;
						out[w - 1] &= outside;
					}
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
			std::vector<std::uint8_t> out(mask.size(), Dilate ? 0 : 1);
#pragma omp parallel for schedule(static) num_threads(threadsFor(w * h * d))
			for (std::int64_t z = 0; z < d; ++z)
				for (std::int64_t y = 0; y < h; ++y)
				{
					std::uint8_t* o = out.data() + (z * h + y) * w;
					for (const Run& run : runs)
					{
						const std::int64_t sy = y + run.dy, sz = z + run.dz;
						if (sy < 0 || sz < 0 || sy >= h || sz >= d)
						{
							if (Dilate == (outside != 0))
								std::fill(o, o + w, outside);
							continue;
						}
						combine(o, xd[static_cast<std::size_t>(run.half)].data() + (sz * h + sy) * w, w);
					}
				}
			return out;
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
