// MorphologicalOperationsAlgorithm.cpp - ball morphology as thresholds of squared distance
// transforms (exact for the ball of integer offsets within the radius), thinning through Thinning.
#include "sdk/lib/MorphologicalOperationsAlgorithm.h"

#include "sdk/lib/Parallel.h"

#include "sdk/core/Progress.h"
#include "sdk/core/Properties.h"
#include "sdk/lib/DistanceTransform.h"
#include "sdk/lib/SharedImageSet.h"
#include "sdk/lib/Thinning.h"

#include <new>
#include <stdexcept>
#include <vector>

namespace Tervanix
{
	namespace
	{
		/// The object mask of channel 0: 1 for non-zero elements.
		std::vector<std::uint8_t> objectMask(const MemImage& image)
		{
			const std::int64_t n = image.descriptor().numPixels();
			std::vector<std::uint8_t> mask(static_cast<std::size_t>(n));
			const Vector3i64 dims = image.dimensions();
			const std::int64_t w = dims.x(), h = dims.y();
#pragma omp parallel for schedule(static) if (isWorthParallel(n))
			for (std::int64_t z = 0; z < dims.z(); ++z)
				for (std::int64_t y = 0; y < h; ++y)
					for (std::int64_t x = 0; x < w; ++x)
						mask[static_cast<std::size_t>((z * h + y) * w + x)] = image.elementAsDouble(x, y, z, 0) != 0.0 ? 1 : 0;
			return mask;
		}

		/// Voxels within the radius of the mask's voxels.
		std::vector<std::uint8_t> dilate(const std::vector<std::uint8_t>& mask, const Vector3i64& dims, double r2)
		{
			const std::vector<float> d2 = DistanceTransform::squaredDistanceToMask(mask.data(), dims, Eigen::Vector3d::Ones());
			std::vector<std::uint8_t> out(mask.size());
#pragma omp parallel for schedule(static) if (isWorthParallel(static_cast<std::int64_t>(mask.size())))
			for (std::int64_t i = 0; i < static_cast<std::int64_t>(mask.size()); ++i)
				out[static_cast<std::size_t>(i)] = d2[static_cast<std::size_t>(i)] <= r2 ? 1 : 0;
			return out;
		}

		/// Voxels whose whole ball lies in the mask; outsideIsObject decides what the ball may
		/// cover beyond the image.
		std::vector<std::uint8_t> erode(const std::vector<std::uint8_t>& mask, const Vector3i64& dims, double r2, bool outsideIsObject)
		{
			std::vector<std::uint8_t> background(mask.size());
#pragma omp parallel for schedule(static) if (isWorthParallel(static_cast<std::int64_t>(mask.size())))
			for (std::int64_t i = 0; i < static_cast<std::int64_t>(mask.size()); ++i)
				background[static_cast<std::size_t>(i)] = mask[static_cast<std::size_t>(i)] ? 0 : 1;
			const std::vector<float> d2 = DistanceTransform::squaredDistanceToMask(background.data(), dims, Eigen::Vector3d::Ones());
			std::vector<std::uint8_t> out(mask.size());
			const std::int64_t w = dims.x(), h = dims.y(), d = dims.z();
			const std::int64_t r = static_cast<std::int64_t>(std::floor(std::sqrt(r2)));
#pragma omp parallel for schedule(static) if (isWorthParallel(w * h * d))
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
#pragma omp parallel for schedule(static) if (isWorthParallel(static_cast<std::int64_t>(mask.size())))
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
				copy = m_input.clone(SharedImageSet::CloneImages);
			SharedImageSet& target = m_inPlace ? m_input : *copy;
			const double r2 = static_cast<double>(m_size) * static_cast<double>(m_size);
			for (int i = 0; i < target.size(); ++i)
			{
				SharedImage& image = *target.get(i);
				MemImage& mem = *image.mem();
				const Vector3i64 dims = mem.dimensions();
				if (m_mode == Skeleton)
				{
					auto mask = std::make_shared<TypedImage<unsigned char>>(ImageDescriptor(ImageDescriptor::UnsignedByte, dims, 1));
					mask->setSpacing(mem.descriptor().spacing);
					const std::vector<std::uint8_t> object = objectMask(mem);
					std::copy(object.begin(), object.end(), mask->pointer());
					Progress* reporter = progress();
					Thinning::skeletonize(*mask, [reporter](std::int64_t deleted, std::int64_t total) {
						if (reporter && total > 0)
							reporter->setProgress(static_cast<double>(deleted) / static_cast<double>(total));
					});
					image.setMem(mask);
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
				m_output.add(std::move(copy));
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
