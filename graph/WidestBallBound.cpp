// WidestBallBound.cpp - the extraction's bound on its label's widest ball, and the labels it holds for.
#include "graph/WidestBallBound.h"

#include "sdk/lib/SharedImage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

namespace Tervanix
{
	WidestBallBound::WidestBallBound(double radius, const Eigen::Vector3d& boxMin, const Eigen::Vector3d& boxMax, bool isBall, double voxel, bool ofUnclosedSlice)
		: m_radius(radius)
		, m_boxMin(boxMin)
		, m_boxMax(boxMax)
		, m_isBall(isBall)
		, m_voxel(voxel)
		, m_ofUnclosedSlice(ofUnclosedSlice)
	{
	}

	double WidestBallBound::radiusFor(const SharedImage& labels, double threshold, bool integral) const
	{
		// The extraction takes non-zero voxels of whole-number labels and those above 0.5 of others;
		// a lower threshold would take more of the label as vessel, and wider balls.
		if (!(integral ? std::floor(threshold) >= 0.0 : threshold >= 0.5))
			return -1.0;
		// The measuring label on split voxels covers the same box; another image does not.
		Eigen::Vector3d lo, hi;
		labels.descriptorWorld().cornerBounds(lo, hi);
		const double tolerance = 1e-3 * labels.descriptor().spacing.head(labels.descriptor().slices == 1 ? 2 : 3).minCoeff();
		if (!((lo - m_boxMin).cwiseAbs().maxCoeff() <= tolerance && (hi - m_boxMax).cwiseAbs().maxCoeff() <= tolerance))
			return -1.0;
		return m_radius;
	}

	namespace
	{
		/// The vessel test of one voxel of label, with the extraction's threshold: whole bytes above
		/// 0, other values above 0.5 and below +inf, in any channel.
		template <typename T>
		bool isVessel(const TypedImage<T>& label, std::int64_t index)
		{
			const std::int64_t channels = label.channels();
			const T* p = label.pointer() + index * channels;
			for (std::int64_t c = 0; c < channels; ++c)
			{
				if constexpr (std::is_same_v<T, unsigned char>)
				{
					if (p[c] != 0)
						return true;
				}
				else if (const double value = label.descriptor().storageToValue(static_cast<double>(p[c])); value > 0.5 && value != std::numeric_limits<double>::infinity())
					return true;
			}
			return false;
		}

		template <typename T>
		double widestBallIn(const TypedImage<float>& distance, const TypedImage<unsigned char>& closed, float deepest, const TypedImage<T>& label, const Vector3i64& offset, int maxLooked)
		{
			const Vector3i64 dims = distance.dimensions();
			const Vector3i64 labelDims = label.dimensions();
			const double s = distance.descriptor().spacing.x();
			const bool flat = dims.z() == 1;
			const int axes = flat ? 2 : 3;
			const Eigen::Vector3d spacing = label.descriptor().spacing;
			const float* d = distance.pointer();
			const unsigned char* object = closed.pointer();
			const std::int64_t n = dims.prod();
			const std::int64_t channels = closed.channels();
			if (!std::isfinite(deepest))
				return deepest;
			// Two voxels below the deepest: a closing of a few voxels rarely widens a ball by more,
			// and when it does, the depth left bounds it.
			const float floor = static_cast<float>(std::max(0.0, deepest - 2.0 * s));
			std::vector<std::pair<float, std::int64_t>> deep;
			std::int64_t i = 0;
			// Most of the grid is background: eight voxels of it are passed at once, and the distance
			// image is read only on the object (its background pages were never written).
			if (channels == 1)
				for (; i + 8 <= n; i += 8)
				{
					std::uint64_t word;
					std::memcpy(&word, object + i, 8);
					if (word != 0)
						for (std::int64_t k = i; k < i + 8; ++k)
							if (object[k] != 0 && d[k] > floor)
								deep.emplace_back(d[k], k);
				}
			for (; i < n; ++i)
				if (object[i * channels] != 0 && d[i] > floor)
					deep.emplace_back(d[i], i);
			std::make_heap(deep.begin(), deep.end());
			// The voxels within reach (world units) of one, per axis.
			const auto reachOf = [&](double reach) {
				Vector3i64 r = Vector3i64::Zero();
				for (int a = 0; a < axes; ++a)
					r[a] = static_cast<std::int64_t>(std::min(1.0e6, std::floor(reach / spacing[a] + 1e-6)));
				return r;
			};
			// The label's distance at its voxel c to background or beyond the label, sought within
			// reach (world units); reach itself when none is nearer.
			const auto depthAt = [&](const Vector3i64& c, double reach) {
				const Vector3i64 r = reachOf(reach);
				double nearest = reach * reach;
				for (std::int64_t z = -r.z(); z <= r.z(); ++z)
					for (std::int64_t y = -r.y(); y <= r.y(); ++y)
						for (std::int64_t x = -r.x(); x <= r.x(); ++x)
						{
							const Eigen::Vector3d step(x * spacing.x(), y * spacing.y(), flat ? 0.0 : z * spacing.z());
							const double squared = step.squaredNorm();
							if (squared >= nearest)
								continue;
							const Vector3i64 q = c + Vector3i64(x, y, z);
							const bool beyond = (q.array() < 0).any() || (q.array() >= labelDims.array()).any();
							if (beyond || !isVessel(label, (q.z() * labelDims.y() + q.y()) * labelDims.x() + q.x()))
								nearest = squared;
						}
				return std::sqrt(nearest);
			};
			double widest = 0.0;
			double budget = 1.0e8;	// label voxels read, about a tenth of a second
			for (int looked = 0; !deep.empty(); ++looked)
			{
				const auto [depth, at] = deep.front();
				if (depth <= widest)
					return widest;
				if (looked == maxLooked)
					return depth;
				std::pop_heap(deep.begin(), deep.end());
				deep.pop_back();
				const Vector3i64 p(at % dims.x(), (at / dims.x()) % dims.y(), at / (dims.x() * dims.y()));
				// A ball of millions of voxels is not searched voxel by voxel: the closed label's
				// depth stands for it.
				const Vector3i64 r = reachOf(depth);
				const double work = (2 * r.array() + 1).cast<double>().prod();
				if (!(work <= budget))
					return std::max(widest, static_cast<double>(depth));
				budget -= work;
				const Vector3i64 c = p + offset;
				if ((c.array() >= 0).all() && (c.array() < labelDims.array()).all() && isVessel(label, (c.z() * labelDims.y() + c.y()) * labelDims.x() + c.x()))
					widest = std::max(widest, depthAt(c, depth));
			}
			return std::max(widest, static_cast<double>(floor));
		}
	}

	double widestBallOfLabel(const TypedImage<float>& distance, const TypedImage<unsigned char>& closed, double deepest, const MemImage& label, const Vector3i64& offset, int maxLooked)
	{
		// Worked out in double precision; the distance transforms of single precision that measure
		// the same ball elsewhere round a spacing such as 0.7 mm up by parts in ten million.
		const auto within = [](double radius) { return radius * (1.0 + 1e-6); };
		switch (label.pixelType())
		{
		case ImageDescriptor::Byte: return within(widestBallIn(distance, closed, static_cast<float>(deepest), static_cast<const TypedImage<char>&>(label), offset, maxLooked));
		case ImageDescriptor::UnsignedByte: return within(widestBallIn(distance, closed, static_cast<float>(deepest), static_cast<const TypedImage<unsigned char>&>(label), offset, maxLooked));
		case ImageDescriptor::Short: return within(widestBallIn(distance, closed, static_cast<float>(deepest), static_cast<const TypedImage<short>&>(label), offset, maxLooked));
		case ImageDescriptor::UnsignedShort: return within(widestBallIn(distance, closed, static_cast<float>(deepest), static_cast<const TypedImage<unsigned short>&>(label), offset, maxLooked));
		case ImageDescriptor::Int: return within(widestBallIn(distance, closed, static_cast<float>(deepest), static_cast<const TypedImage<int>&>(label), offset, maxLooked));
		case ImageDescriptor::UnsignedInt: return within(widestBallIn(distance, closed, static_cast<float>(deepest), static_cast<const TypedImage<unsigned int>&>(label), offset, maxLooked));
		case ImageDescriptor::Float: return within(widestBallIn(distance, closed, static_cast<float>(deepest), static_cast<const TypedImage<float>&>(label), offset, maxLooked));
		case ImageDescriptor::Double: return within(widestBallIn(distance, closed, static_cast<float>(deepest), static_cast<const TypedImage<double>&>(label), offset, maxLooked));
		default: return std::numeric_limits<double>::infinity();
		}
	}
}
