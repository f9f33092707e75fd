// VesselSection.cpp - the middle of a vessel's cross-section, read from the distance image of its label.
#include "algorithms/VesselSection.h"

#include "sdk/lib/TypedImage.h"

#include <Eigen/LU>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace Tervanix
{
	namespace
	{
		/// The box of distance voxels around a section's slab and disc, and which of them lie in the
		/// section: in the label, within the slab and within `across` of the line.
		struct Slab
		{
			const TypedImage<float>& distance;
			Eigen::Matrix4d pixelToGraph;
			Eigen::Vector3d at, axis;
			double across, half;
			std::int64_t from[3] = {0, 0, 0}, size[3] = {0, 0, 0};

			Slab(const TypedImage<float>& image, const Eigen::Matrix4d& graphToPixel, const Eigen::Vector3d& point, const Eigen::Vector3d& direction, double radius,
				double thickness)
				: distance(image), pixelToGraph(graphToPixel.inverse()), at(point), axis(direction), across(radius), half(0.5 * thickness)
			{
				const Eigen::Vector3d pixel = graphToPixel.topLeftCorner<3, 3>() * at + graphToPixel.topRightCorner<3, 1>();
				const Vector3i64 dims = distance.dimensions();
				for (int i = 0; i < 3; ++i)
				{
					// The slab's disc is a cylinder; its reach along pixel axis i is its support function
					// along that row of the matrix: across the axis by its radius, along it by half its thickness.
					const Eigen::Vector3d row = graphToPixel.block<1, 3>(i, 0).transpose();
					const double along = std::abs(row.dot(axis));
					const double reach = across * std::sqrt(std::max(0.0, row.squaredNorm() - along * along)) + half * along + 1.0;
					from[i] = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(pixel[i] - reach)), 0, dims[i] - 1);
					size[i] = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(pixel[i] + reach)), 0, dims[i] - 1) - from[i] + 1;
				}
			}

			std::size_t count() const { return static_cast<std::size_t>(size[0] * size[1] * size[2]); }
			std::size_t index(std::int64_t x, std::int64_t y, std::int64_t z) const { return static_cast<std::size_t>((z * size[1] + y) * size[0] + x); }
			bool contains(std::int64_t x, std::int64_t y, std::int64_t z) const { return x >= 0 && y >= 0 && z >= 0 && x < size[0] && y < size[1] && z < size[2]; }
			/// The box voxel's centre, graph coordinates.
			Eigen::Vector3d position(std::int64_t x, std::int64_t y, std::int64_t z) const
			{
				return pixelToGraph.topLeftCorner<3, 3>() * Eigen::Vector3d(double(from[0] + x), double(from[1] + y), double(from[2] + z)) + pixelToGraph.topRightCorner<3, 1>();
			}
			/// A position's signed distance from the plane.
			double along(const Eigen::Vector3d& p) const { return (p - at).dot(axis); }
			/// Whether the box voxel lies in the section.
			bool inSection(std::int64_t x, std::int64_t y, std::int64_t z) const
			{
				if (!(distance.value(from[0] + x, from[1] + y, from[2] + z, 0) > 0.0f))
					return false;
				const Eigen::Vector3d p = position(x, y, z);
				const double t = along(p);
				return std::abs(t) <= half && (p - at - t * axis).norm() <= across;
			}
		};
	}

	double flatEndReach(const TypedImage<float>& distance, const Eigen::Matrix4d& graphToPixel, const Eigen::Vector3d& middle, const Eigen::Vector3d& axis, double at,
		double across, double slab, double grain)
	{
		const double none = -std::numeric_limits<double>::infinity();
		const auto toPixel = [&](const Eigen::Vector3d& p) { return Eigen::Vector3d(graphToPixel.topLeftCorner<3, 3>() * p + graphToPixel.topRightCorner<3, 1>()); };
		const auto radiusAt = [&](const Eigen::Vector3d& p) {
			const Eigen::Vector3d pixel = toPixel(p);
			return distance.sample(pixel.x(), pixel.y(), pixel.z(), 0, MemImage::Linear, MemImage::ClampToEdge);
		};
		double last = at;
		while (radiusAt(Eigen::Vector3d(middle + (last + 0.5 * grain) * axis)) >= 0.5 * grain && last - at < 4.0 * across)
			last += 0.5 * grain;
		if (last - at < std::max(grain, slab))
			return none;
		const Eigen::Matrix4d pixelToGraph = graphToPixel.inverse();
		const Vector3i64 dims = distance.dimensions();
		Eigen::Vector3d low = Eigen::Vector3d::Constant(std::numeric_limits<double>::infinity()), high = -low;
		for (const double t : {at - slab, last})
		{
			const Eigen::Vector3d pixel = toPixel(Eigen::Vector3d(middle + t * axis));
			low = low.cwiseMin(pixel);
			high = high.cwiseMax(pixel);
		}
		const double margin = across / grain + 1.0;
		std::int64_t from[3], to[3];
		for (int i = 0; i < 3; ++i)
		{
			from[i] = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(low[i] - margin)), 0, dims[i] - 1);
			to[i] = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(high[i] + margin)), 0, dims[i] - 1);
		}
		double ahead = 0.0, behind = 0.0;
		for (std::int64_t z = from[2]; z <= to[2]; ++z)
			for (std::int64_t y = from[1]; y <= to[1]; ++y)
				for (std::int64_t x = from[0]; x <= to[0]; ++x)
				{
					if (!(distance.value(x, y, z, 0) > 0.0f))
						continue;
					const Eigen::Vector3d d = pixelToGraph.topLeftCorner<3, 3>() * Eigen::Vector3d(double(x), double(y), double(z)) + pixelToGraph.topRightCorner<3, 1>() - middle;
					const double t = d.dot(axis);
					if ((d - t * axis).norm() > across)
						continue;
					ahead += t > last - slab && t <= last;
					behind += t > at - slab && t <= at;
				}
		return ahead >= 0.7 * behind ? last : none;
	}

	Eigen::Vector3d sectionCentre(const TypedImage<float>& distance, const Eigen::Matrix4d& graphToPixel, const Eigen::Vector3d& at, const Eigen::Vector3d& axis, double across,
		double thickness)
	{
		const Slab box(distance, graphToPixel, at, axis, across, thickness);
		Eigen::Vector3d sum = Eigen::Vector3d::Zero();
		double count = 0.0;
		for (std::int64_t z = 0; z < box.size[2]; ++z)
			for (std::int64_t y = 0; y < box.size[1]; ++y)
				for (std::int64_t x = 0; x < box.size[0]; ++x)
					if (box.inSection(x, y, z))
					{
						const Eigen::Vector3d p = box.position(x, y, z);
						sum += p - box.along(p) * axis;
						count += 1.0;
					}
		return count > 0.0 ? Eigen::Vector3d(sum / count) : at;
	}

	std::optional<Eigen::Vector3d> connectedSectionCentre(const TypedImage<float>& distance, const Eigen::Matrix4d& graphToPixel, const Eigen::Vector3d& at,
		const Eigen::Vector3d& axis, double across, double thickness, const SectionBox& within)
	{
		const double voxel = 1.0 / graphToPixel.topLeftCorner<3, 3>().rowwise().norm().minCoeff();
		const Slab box(distance, graphToPixel, at, axis, across, thickness);
		const Eigen::Vector3d pixel = graphToPixel.topLeftCorner<3, 3>() * at + graphToPixel.topRightCorner<3, 1>();
		std::int64_t seed[3];
		for (int i = 0; i < 3; ++i)
			seed[i] = static_cast<std::int64_t>(std::lround(pixel[i])) - box.from[i];
		if (!box.contains(seed[0], seed[1], seed[2]) || !box.inSection(seed[0], seed[1], seed[2]))
			return std::nullopt;
		// The flood reads only the section and its rim, not the whole box: a box of a wide disc
		// holds thousands of rows, each a cache miss. Its marks are stamped anew each call in a
		// buffer of the thread's own (`seen`: looked at, `seen + 1`: in the section), as clearing a
		// box per call would cost more than the flood; a byte a voxel, as a wide oblique disc's box
		// holds a million voxels on every thread. The stamps wrap every 127 calls, which then clear
		// the buffer once.
		thread_local std::vector<std::uint8_t> marks;
		thread_local std::uint8_t stamp = 0;
		if (stamp >= std::numeric_limits<std::uint8_t>::max() - 2)
		{
			std::fill(marks.begin(), marks.end(), std::uint8_t(0));
			stamp = 0;
		}
		stamp = static_cast<std::uint8_t>(stamp + 2);
		const std::uint8_t seen = stamp;
		if (marks.size() < box.count())
			marks.resize(box.count(), std::uint8_t(0));
		// 26-connected. Each voxel counts less the farther it lies from the plane: a hard edge of the
		// slab takes a row of voxels in or leaves it out as the axis tilts by a hair, and shifts the
		// centroid by a voxel.
		std::vector<std::array<std::int64_t, 3>> stack{{seed[0], seed[1], seed[2]}};
		marks[box.index(seed[0], seed[1], seed[2])] = static_cast<std::uint8_t>(seen + 1);
		Eigen::Vector3d sum = Eigen::Vector3d::Zero();
		double count = 0.0;
		while (!stack.empty())
		{
			const auto [x, y, z] = stack.back();
			stack.pop_back();
			const Eigen::Vector3d p = box.position(x, y, z);
			const double t = box.along(p);
			const Eigen::Vector3d projected = p - t * axis;
			if ((projected - at).norm() > across - voxel)
				return std::nullopt;
			const Eigen::Vector3d inBox = within.fromGraph.topLeftCorner<3, 3>() * p + within.fromGraph.topRightCorner<3, 1>();
			if ((inBox.array() < within.low.array()).any() || (inBox.array() > within.high.array()).any())
				return std::nullopt;
			const double weight = std::max(0.0, 1.0 - std::abs(t) / box.half);
			sum += weight * projected;
			count += weight;
			for (std::int64_t dz = -1; dz <= 1; ++dz)
				for (std::int64_t dy = -1; dy <= 1; ++dy)
					for (std::int64_t dx = -1; dx <= 1; ++dx)
					{
						const std::int64_t nx = x + dx, ny = y + dy, nz = z + dz;
						if (!box.contains(nx, ny, nz))
							continue;
						std::uint8_t& mark = marks[box.index(nx, ny, nz)];
						if (mark >= seen)
							continue;
						mark = seen;
						if (box.inSection(nx, ny, nz))
						{
							mark = static_cast<std::uint8_t>(seen + 1);
							stack.push_back({nx, ny, nz});
						}
					}
		}
		if (!(count > 0.0))
			return std::nullopt;
		return Eigen::Vector3d(sum / count);
	}
}
