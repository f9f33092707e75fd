// ImageResamplingAlgorithm.cpp - target voxel centres mapped into the source by one affine matrix,
// read by the nearest voxel or trilinearly; one parallel loop over target slices.
#include "sdk/lib/ImageResamplingAlgorithm.h"

#include "sdk/lib/Parallel.h"

#include "sdk/core/Properties.h"
#include "sdk/lib/SharedImageSet.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

namespace Tervanix
{
	namespace
	{
		// Floating-point targets take the value as it is. Integer targets round to nearest (halves
		// away from zero) and clamp to the type's range: 300.6 into unsigned char rounds to 301
		// and clamps to 255, and -3.5 rounds to -4 and clamps to 0.
		template <typename T>
		T roundToType(double v)
		{
			if constexpr (std::is_floating_point_v<T>)
				return static_cast<T>(v);
			else
			{
				const double lo = static_cast<double>(std::numeric_limits<T>::lowest());
				const double hi = static_cast<double>(std::numeric_limits<T>::max());
				return static_cast<T>(std::clamp(std::round(v), lo, hi));
			}
		}

		/// Nearest neighbour between grids whose axes are parallel: one source index per target
		/// column, row and slice, looked up once; -1 where the voxel centre falls outside.
		template <typename S, typename D>
		bool resampleAxisAligned(const TypedImage<S>& src, TypedImage<D>& dst, const Eigen::Matrix4d& pixelMap)
		{
			const Eigen::Matrix3d linear = pixelMap.topLeftCorner<3, 3>();
			// Only an exactly diagonal linear part qualifies, since the tolerance is 0.0. Any
			// rotation or shear, however small, returns false, and the caller falls back to the
			// per-voxel loop.
			if (!(linear - Eigen::Matrix3d(linear.diagonal().asDiagonal())).isZero(0.0))
				return false;
			const Vector3i64 sdims = src.dimensions();
			const Vector3i64 tdims = dst.dimensions();
			std::vector<std::int64_t> index[3];
			for (int a = 0; a < 3; ++a)
			{
				index[a].resize(static_cast<std::size_t>(tdims[a]));
				for (std::int64_t t = 0; t < tdims[a]; ++t)
				{
					// Adding 0.5 and flooring rounds the mapped centre to the nearest source
					// index, with halves going up. With scale 0.5 and offset 0.25, target 3 maps
					// to 1.75, and floor(2.25) gives 2.
					const double f = std::floor(linear(a, a) * static_cast<double>(t) + pixelMap(a, 3) + 0.5);
					// Indices outside [0, source size) become -1, so the loops below skip that
					// column, row or slice with one comparison.
					index[a][static_cast<std::size_t>(t)] = f >= 0.0 && f < static_cast<double>(sdims[a]) ? static_cast<std::int64_t>(f) : -1;
				}
			}
			const int channels = src.channels();
			const S* in = src.pointer();
			D* out = dst.pointer();
			const std::int64_t w = tdims.x(), h = tdims.y(), d = tdims.z();
#pragma omp parallel for schedule(static) num_threads(threadsFor(w * h * d))
			for (std::int64_t z = 0; z < d; ++z)
				for (std::int64_t y = 0; y < h; ++y)
				{
					const std::int64_t sz = index[2][static_cast<std::size_t>(z)], sy = index[1][static_cast<std::size_t>(y)];
					// A target row whose source row or slice lies outside is not written, so it
					// keeps the zeros the target already holds.
					if (sz < 0 || sy < 0)
						continue;
					// Start of the source row in the interleaved layout: (slice * height + row) *
					// width voxels, times channels.
					const S* row = in + (sz * sdims.y() + sy) * sdims.x() * channels;
					D* o = out + (z * h + y) * w * channels;
					if (channels == 1)
					{
						// A label's rows are often empty, and the target holds zeros already.
						if constexpr (sizeof(S) == 1)
						{
							std::int64_t x = 0;
							// Tests the whole source row, not only the columns the table uses:
							// eight bytes per load, then byte by byte for the tail. When every
							// byte is zero, every copied value would be 0, so the target row can
							// stay as it is.
							for (; x + 8 <= sdims.x(); x += 8)
							{
								std::uint64_t word;
								std::memcpy(&word, row + x, 8);
								if (word)
									break;
							}
							while (x < sdims.x() && !row[x])
								++x;
							if (x == sdims.x())
								continue;
						}
						for (std::int64_t x = 0; x < w; ++x)
							if (const std::int64_t sx = index[0][static_cast<std::size_t>(x)]; sx >= 0)
								o[x] = static_cast<D>(row[sx]);
						continue;
					}
					for (std::int64_t x = 0; x < w; ++x)
						if (const std::int64_t sx = index[0][static_cast<std::size_t>(x)]; sx >= 0)
							for (int c = 0; c < channels; ++c)
								o[x * channels + c] = static_cast<D>(row[sx * channels + c]);
				}
			return true;
		}

		/// Resamples src onto dst (dimensions already set); pixelMap maps target pixel coordinates
		/// to source pixel coordinates.
		template <typename S, typename D>
		void resample(const TypedImage<S>& src, TypedImage<D>& dst, const Eigen::Matrix4d& pixelMap, int mode)
		{
			// Nearest first tries the table-driven path, which returns false for non-diagonal
			// maps. Linear, LinearFloat and Mask always take the per-voxel loop below.
			if (mode == ImageResamplingAlgorithm::Nearest && resampleAxisAligned(src, dst, pixelMap))
				return;
			const std::int64_t w = dst.width(), h = dst.height(), d = dst.slices();
			const int channels = src.channels();
			const Vector3i64 sdims = src.dimensions();
			const S* in = src.pointer();
			D* out = dst.pointer();
			const Eigen::Vector3d stepX = pixelMap.block<3, 1>(0, 0);
			const Eigen::Matrix3d linear = pixelMap.topLeftCorner<3, 3>();
			const Eigen::Vector3d shift = pixelMap.topRightCorner<3, 1>();
#pragma omp parallel for schedule(static) num_threads(threadsFor(w * h * d))
			for (std::int64_t z = 0; z < d; ++z)
				for (std::int64_t y = 0; y < h; ++y)
				{
					// p starts at the map of (0, y, z) and adds the matrix's first column at each
					// step. It therefore equals the affine map of (x, y, z) without a matrix
					// product per voxel, and the map's bottom row is never read.
					Eigen::Vector3d p = linear * Eigen::Vector3d(0.0, static_cast<double>(y), static_cast<double>(z)) + shift;
					for (std::int64_t x = 0; x < w; ++x, p += stepX)
					{
						D* o = out + ((z * h + y) * w + x) * channels;
						if (mode == ImageResamplingAlgorithm::Nearest)
						{
							Vector3i64 v;
							if (!ImageDescriptorWorld::nearestVoxel(p, sdims, v))
								continue;	// stays 0
							const S* s = in + ((v.z() * sdims.y() + v.y()) * sdims.x() + v.x()) * channels;
							for (int c = 0; c < channels; ++c)
								o[c] = static_cast<D>(s[c]);
							continue;
						}
						if (mode == ImageResamplingAlgorithm::Mask)
						{
							// Stored elements: a non-zero voxel counts 1 whatever its value.
							double sum = 0.0;
							// The eight neighbours start at the floor of p. A floor of -1 is still
							// accepted because its upper neighbour 0 lies inside, and a floor of
							// size - 1 is accepted for its lower neighbour. A floor at the size or
							// beyond has no neighbour inside.
							const double fx = std::floor(p.x()), fy = std::floor(p.y()), fz = std::floor(p.z());
							if (!(fx >= -1.0 && fy >= -1.0 && fz >= -1.0 && fx < static_cast<double>(sdims.x()) && fy < static_cast<double>(sdims.y()) && fz < static_cast<double>(sdims.z())))
								continue;
							const double f[3] = {p.x() - fx, p.y() - fy, p.z() - fz};
							const std::int64_t b[3] = {static_cast<std::int64_t>(fx), static_cast<std::int64_t>(fy), static_cast<std::int64_t>(fz)};
							// Each bit of corner picks the lower or upper neighbour along one
							// axis. The trilinear weights sum to 1, so sum is the weighted share
							// of non-zero neighbours. Along x alone, p.x = 2.3 gives weight 0.7 to
							// x = 2 and 0.3 to x = 3; if only x = 3 is non-zero, sum is 0.3 and
							// the voxel stays 0.
							for (int corner = 0; corner < 8; ++corner)
							{
								double weight = 1.0;
								std::int64_t i[3];
								for (int a = 0; a < 3; ++a)
								{
									const bool up = (corner >> a) & 1;
									weight *= up ? f[a] : 1.0 - f[a];
									i[a] = b[a] + (up ? 1 : 0);
								}
								if (weight == 0.0 || !src.contains(i[0], i[1], i[2]))
									continue;
								// Only channel 0 of the source is tested.
								if (in[((i[2] * sdims.y() + i[1]) * sdims.x() + i[0]) * channels] != S(0))
									sum += weight;
							}
							// A tie at exactly 0.5 counts as inside.
							o[0] = sum >= 0.5 ? D(1) : D(0);
							continue;
						}
						for (int c = 0; c < channels; ++c)
							o[c] = roundToType<D>(src.sample(p.x(), p.y(), p.z(), c, MemImage::Linear, MemImage::ZeroOutside));
					}
				}
		}

		template <typename S>
		std::shared_ptr<MemImage> resampleFrom(const TypedImage<S>& src, const ImageDescriptor& target, const Eigen::Matrix4d& pixelMap, int mode)
		{
			ImageDescriptor d = target;
			// Mask output always has one channel; the other modes keep the source's channel count.
			d.channels = mode == ImageResamplingAlgorithm::Mask ? 1 : src.channels();
			if (mode == ImageResamplingAlgorithm::Nearest)
			{
				// Nearest copies stored elements unchanged, so the source's shift and scale go
				// with them for the values to read the same.
				d.shift = src.descriptor().shift;
				d.scale = src.descriptor().scale;
			}
			else if (mode == ImageResamplingAlgorithm::Linear)
			{
				// Sampling gives values (shift and scale applied), stored as they are.
				d.shift = 0.0;
				d.scale = 1.0;
			}
			// Linear and Nearest keep the source element type S (the default case). LinearFloat
			// writes float and Mask writes unsigned char, and both store values directly with
			// shift 0 and scale 1.
			switch (mode)
			{
			case ImageResamplingAlgorithm::LinearFloat:
			{
				d.shift = 0.0;
				d.scale = 1.0;
				auto out = std::make_shared<TypedImage<float>>(d);
				resample(src, *out, pixelMap, mode);
				return out;
			}
			case ImageResamplingAlgorithm::Mask:
			{
				d.shift = 0.0;
				d.scale = 1.0;
				auto out = std::make_shared<TypedImage<unsigned char>>(d);
				resample(src, *out, pixelMap, mode);
				return out;
			}
			default:
			{
				auto out = std::make_shared<TypedImage<S>>(d);
				resample(src, *out, pixelMap, mode);
				return out;
			}
			}
		}

		std::shared_ptr<MemImage> resampleImage(const MemImage& src, const ImageDescriptor& target, const Eigen::Matrix4d& pixelMap, int mode)
		{
			// The static_casts rely on a MemImage of each pixel type being the TypedImage of the
			// matching element. Any other pixel type gives null, which compute() reports as
			// invalid input.
			switch (src.pixelType())
			{
			case ImageDescriptor::Byte: return resampleFrom(static_cast<const TypedImage<char>&>(src), target, pixelMap, mode);
			case ImageDescriptor::UnsignedByte: return resampleFrom(static_cast<const TypedImage<unsigned char>&>(src), target, pixelMap, mode);
			case ImageDescriptor::Short: return resampleFrom(static_cast<const TypedImage<short>&>(src), target, pixelMap, mode);
			case ImageDescriptor::UnsignedShort: return resampleFrom(static_cast<const TypedImage<unsigned short>&>(src), target, pixelMap, mode);
			case ImageDescriptor::Int: return resampleFrom(static_cast<const TypedImage<int>&>(src), target, pixelMap, mode);
			case ImageDescriptor::UnsignedInt: return resampleFrom(static_cast<const TypedImage<unsigned int>&>(src), target, pixelMap, mode);
			case ImageDescriptor::Float: return resampleFrom(static_cast<const TypedImage<float>&>(src), target, pixelMap, mode);
			case ImageDescriptor::Double: return resampleFrom(static_cast<const TypedImage<double>&>(src), target, pixelMap, mode);
			default: return nullptr;
			}
		}
	}

	ImageResamplingAlgorithm::ImageResamplingAlgorithm(SharedImageSet& input, std::vector<ImageDescriptorWorld> targets)
		: m_input(input)
		, m_targets(std::move(targets))
	{
	}

	ImageResamplingAlgorithm::~ImageResamplingAlgorithm() = default;

	void ImageResamplingAlgorithm::compute()
	{
		// Output and status are reset first, so every early return below leaves no output and
		// status InvalidInput. Interpolation codes outside Linear..Nearest (0..3) are refused.
		m_output = OwningDataList();
		m_status = InvalidInput;
		if (m_targets.empty() || m_input.empty() || m_interpolation < Linear || m_interpolation > Nearest)
			return;
		// The result copies the input set's properties without its images. Any failing image
		// abandons it, so the output holds either all images or none.
		auto result = m_input.clone(SharedImageSet::CloneWithoutImages);
		for (int i = 0; i < m_input.size(); ++i)
		{
			const SharedImage* image = m_input.get(i);
			const MemImage* mem = image ? image->mem() : nullptr;
			if (!mem)
				return;
			// The target index is clamped to the last target: with 3 images and 1 target, indices
			// 0, 1 and 2 all use target 0.
			const ImageDescriptorWorld& target = m_targets[std::min<std::size_t>(static_cast<std::size_t>(i), m_targets.size() - 1)];
			// The target grid must be a real one: an empty or unaddressable size is refused, not allocated.
			ImageDescriptor check = target.descriptor();
			// The check uses 8-byte elements and at least one channel. That layout is no smaller
			// than any output resampleFrom allocates for this target.
			check.pixelType = ImageDescriptor::Double;
			check.channels = std::max(1, mem->channels());
			if (!check.isValid())
				return;
			// The composed matrix goes from target pixel to world, then from world to source
			// pixel. It takes a target voxel index straight to a continuous source position.
			const Eigen::Matrix4d pixelMap = image->descriptorWorld().worldToPixelMatrix() * target.pixelToWorldMatrix();
			std::shared_ptr<MemImage> resampled;
			// Allocating the output may throw length_error or bad_alloc. Either one ends compute
			// with InvalidInput instead of propagating.
			try
			{
				resampled = resampleImage(*mem, target.descriptor(), pixelMap, m_interpolation);
			}
			catch (const std::length_error&)
			{
				return;
			}
			catch (const std::bad_alloc&)
			{
				return;
			}
			if (!resampled)
				return;
			auto out = std::make_shared<SharedImage>(resampled);
			// Placement comes from the target; modality comes from the source image.
			out->setMatrixToWorld(target.matrixToWorld());
			out->setModality(image->modality());
			result->add(out);
		}
		// Focus and Success are set only after every image has been resampled.
		result->setFocus(m_input.focus());
		m_output.add(std::move(result));
		m_status = Success;
	}

	OwningDataList ImageResamplingAlgorithm::takeOutput()
	{
		// Moves the set out, so the algorithm keeps no copy of it.
		return std::move(m_output);
	}

	void ImageResamplingAlgorithm::configure(const Properties* properties)
	{
		if (properties)
			if (const auto* p = properties->findParam("interpolation"))
				if (const int* v = std::get_if<int>(&p->value))
					m_interpolation = *v;
	}

	void ImageResamplingAlgorithm::configuration(Properties* properties) const
	{
		if (properties)
			properties->setValue("interpolation", PropertiesDetail::Value(m_interpolation), std::nullopt);
	}
}
