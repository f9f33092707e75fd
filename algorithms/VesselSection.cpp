// VesselSection.cpp - the middle of a vessel's cross-section, read from the distance image of its label.
#include "algorithms/VesselSection.h"

#include "sdk/lib/TypedImage.h"

#include <Eigen/LU>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace Tervanix
{
	namespace
	{
		/// The section's voxels in a box around the disc: which of them lie in the label, within the
		/// slab and within `across` of the line, and where they project onto the plane.
		struct Section
		{
			std::int64_t from[3] = {0, 0, 0}, size[3] = {0, 0, 0};
			std::vector<Eigen::Vector3d> projected;	// per box voxel; meaningful where in[i]
			std::vector<double> along;	// the voxel's distance from the plane, signed
			std::vector<char> in;

			std::size_t index(std::int64_t x, std::int64_t y, std::int64_t z) const { return static_cast<std::size_t>((z * size[1] + y) * size[0] + x); }
		};

		Section sectionOf(const TypedImage<float>& distance, const Eigen::Matrix4d& graphToPixel, const Eigen::Vector3d& at, const Eigen::Vector3d& axis, double across, double thickness)
		{
			const Eigen::Matrix4d pixelToGraph = graphToPixel.inverse();
			const Eigen::Vector3d pixel = graphToPixel.topLeftCorner<3, 3>() * at + graphToPixel.topRightCorner<3, 1>();
			const Vector3i64 dims = distance.dimensions();
			Section section;
			for (int i = 0; i < 3; ++i)
			{
				// The slab's disc is a cylinder; its reach along pixel axis i is its support function
				// along that row of the matrix: across the axis by its radius, along it by half its thickness.
				const Eigen::Vector3d row = graphToPixel.block<1, 3>(i, 0).transpose();
				const double along = std::abs(row.dot(axis));
				const double reach = across * std::sqrt(std::max(0.0, row.squaredNorm() - along * along)) + 0.5 * thickness * along + 1.0;
				section.from[i] = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(pixel[i] - reach)), 0, dims[i] - 1);
				const std::int64_t to = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(pixel[i] + reach)), 0, dims[i] - 1);
				section.size[i] = to - section.from[i] + 1;
			}
			const std::size_t count = static_cast<std::size_t>(section.size[0] * section.size[1] * section.size[2]);
			section.projected.resize(count);
			section.along.resize(count);
			section.in.assign(count, 0);
			for (std::int64_t z = 0; z < section.size[2]; ++z)
				for (std::int64_t y = 0; y < section.size[1]; ++y)
					for (std::int64_t x = 0; x < section.size[0]; ++x)
					{
						if (!(distance.value(section.from[0] + x, section.from[1] + y, section.from[2] + z, 0) > 0.0f))
							continue;
						const Eigen::Vector3d p = pixelToGraph.topLeftCorner<3, 3>() * Eigen::Vector3d(double(section.from[0] + x), double(section.from[1] + y), double(section.from[2] + z)) +
							pixelToGraph.topRightCorner<3, 1>();
						const double t = (p - at).dot(axis);
						if (std::abs(t) > 0.5 * thickness || (p - at - t * axis).norm() > across)
							continue;
						const std::size_t i = section.index(x, y, z);
						section.in[i] = 1;
						section.projected[i] = p - t * axis;
						section.along[i] = t;
					}
			return section;
		}
	}

	Eigen::Vector3d sectionCentre(const TypedImage<float>& distance, const Eigen::Matrix4d& graphToPixel, const Eigen::Vector3d& at, const Eigen::Vector3d& axis, double across,
		double thickness)
	{
		const Section section = sectionOf(distance, graphToPixel, at, axis, across, thickness);
		Eigen::Vector3d sum = Eigen::Vector3d::Zero();
		double count = 0.0;
		for (std::size_t i = 0; i < section.in.size(); ++i)
			if (section.in[i])
			{
				sum += section.projected[i];
				count += 1.0;
			}
		return count > 0.0 ? Eigen::Vector3d(sum / count) : at;
	}

	Eigen::Vector3d connectedSectionCentre(const TypedImage<float>& distance, const Eigen::Matrix4d& graphToPixel, const Eigen::Vector3d& at, const Eigen::Vector3d& axis,
		double across, double thickness)
	{
		Section section = sectionOf(distance, graphToPixel, at, axis, across, thickness);
		const Eigen::Vector3d pixel = graphToPixel.topLeftCorner<3, 3>() * at + graphToPixel.topRightCorner<3, 1>();
		std::int64_t seed[3];
		for (int i = 0; i < 3; ++i)
		{
			seed[i] = static_cast<std::int64_t>(std::lround(pixel[i])) - section.from[i];
			if (seed[i] < 0 || seed[i] >= section.size[i])
				return at;
		}
		if (!section.in[section.index(seed[0], seed[1], seed[2])])
			return at;
		// A flood through the section's voxels, 26-connected; a reached voxel is marked 2. Each counts
		// less the farther it lies from the plane: a hard edge of the slab takes a row of voxels in
		// or leaves it out as the axis tilts by a hair, and shifts the centroid by a voxel.
		std::vector<std::array<std::int64_t, 3>> stack{{seed[0], seed[1], seed[2]}};
		section.in[section.index(seed[0], seed[1], seed[2])] = 2;
		Eigen::Vector3d sum = Eigen::Vector3d::Zero();
		double count = 0.0;
		while (!stack.empty())
		{
			const auto [x, y, z] = stack.back();
			stack.pop_back();
			const std::size_t at = section.index(x, y, z);
			const double weight = std::max(0.0, 1.0 - std::abs(section.along[at]) / (0.5 * thickness));
			sum += weight * section.projected[at];
			count += weight;
			for (std::int64_t dz = -1; dz <= 1; ++dz)
				for (std::int64_t dy = -1; dy <= 1; ++dy)
					for (std::int64_t dx = -1; dx <= 1; ++dx)
					{
						const std::int64_t nx = x + dx, ny = y + dy, nz = z + dz;
						if (nx < 0 || ny < 0 || nz < 0 || nx >= section.size[0] || ny >= section.size[1] || nz >= section.size[2])
							continue;
						char& mark = section.in[section.index(nx, ny, nz)];
						if (mark == 1)
						{
							mark = 2;
							stack.push_back({nx, ny, nz});
						}
					}
		}
		return count > 0.0 ? Eigen::Vector3d(sum / count) : at;
	}
}
