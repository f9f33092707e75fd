// VesselPhantom.cpp - the vessel tree painted segment by segment over each segment's bounding box.
#include "host/VesselPhantom.h"

#include "sdk/lib/Parallel.h"
#include "sdk/lib/SharedImageSet.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Tervanix::Host
{
	// Ten segments with endpoints given as fractions of side: a forked tree of seven, a
	// cross-link, and a separate vessel of two. For side 100, the root runs from x = -42 to x =
	// -10 and narrows from 4.5 to 4.
	std::vector<VesselPhantom::Segment> VesselPhantom::segments(double side)
	{
		// In units of the side, then scaled: the same tree at every size.
		const auto at = [side](double x, double y, double z) -> Eigen::Vector3d { return Eigen::Vector3d(x, y, z) * side; };
		const Eigen::Vector3d root = at(-0.42, 0.0, 0.0), fork = at(-0.1, 0.0, 0.0);
		const Eigen::Vector3d forkA = at(0.15, 0.18, 0.04), forkB = at(0.15, -0.18, -0.04);
		// Child segments start exactly at their parent's end point, so the painted tubes join
		// without gaps.
		std::vector<Segment> s = {
			{root, fork, 0.045 * side, 0.04 * side},
			{fork, forkA, 0.032 * side, 0.027 * side},
			{fork, forkB, 0.032 * side, 0.027 * side},
			{forkA, at(0.40, 0.36, 0.10), 0.022 * side, 0.015 * side},
			{forkA, at(0.42, 0.12, 0.24), 0.020 * side, 0.014 * side},
			{forkB, at(0.40, -0.36, -0.10), 0.022 * side, 0.015 * side},
			{forkB, at(0.42, -0.12, -0.24), 0.020 * side, 0.014 * side},
		};
		// The loop: a thinner vessel joining the two first branches at four fifths of their length.
		s.push_back({fork + 0.8 * (forkA - fork), fork + 0.8 * (forkB - fork), 0.014 * side, 0.014 * side});
		// The separate vessel, bent once.
		s.push_back({at(-0.36, -0.30, 0.30), at(0.0, -0.24, 0.36), 0.02 * side, 0.018 * side});
		// Starts where the previous segment ends, so the bent vessel is one continuous tube.
		s.push_back({at(0.0, -0.24, 0.36), at(0.36, -0.38, 0.30), 0.018 * side, 0.016 * side});
		return s;
	}

	double VesselPhantom::centerlineLength(double side)
	{
		double length = 0.0;
		// The plain sum of segment lengths, so it grows linearly with side. The loop segment,
		// which crosses the tree, is counted like any other.
		for (const Segment& s : segments(side))
			length += (s.b - s.a).norm();
		return length;
	}

	std::vector<VesselPhantom::Segment> VesselPhantom::filledTreeSegments(double side)
	{
		// A segment still to be made: it starts at start, ends somewhere in the box that is its
		// territory, and begins with the given radius.
		struct Branch
		{
			Eigen::Vector3d start;
			Eigen::Vector3d boxMin;
			Eigen::Vector3d boxMax;
			double radius;
		};
		// A 64-bit linear congruential generator: the same numbers on every platform, unlike the
		// standard distributions.
		std::uint64_t state = 0x9E3779B97F4A7C15ull;
		// Every call advances the shared state, so the segments depend on the order in which
		// branches are handled.
		const auto uniform = [&state] {
			// Unsigned arithmetic wraps modulo 2^64, so overflow here is defined.
			state = state * 6364136223846793005ull + 1442695040888963407ull;
			// The state's high bits, scaled to a fraction in [0, 1).
			return static_cast<double>(state >> 11) * (1.0 / 9007199254740992.0);
		};
		const double half = 0.5 * side;
		// Enough branchings to leave territories of about 10 mm, over which the radius narrows
		// from 3 to 0.5 mm.
		const int levels = std::max(1, static_cast<int>(std::ceil(3.0 * std::log2(side / 10.0))));
		// Chosen so that 3 times narrowing to the power of levels is 0.5. With 9 levels it is
		// about 0.82 per level.
		const double narrowing = std::pow(0.5 / 3.0, 1.0 / levels);
		std::vector<Segment> s;
		// The root starts at the middle of the cube's -x face, owns the whole cube and has radius
		// 3.
		std::vector<Branch> pending = {{Eigen::Vector3d(-half, 0.0, 0.0), Eigen::Vector3d::Constant(-half), Eigen::Vector3d::Constant(half), 3.0}};
		while (!pending.empty())
		{
			// Popped from the back, so the tree is built depth first. That fixed order keeps the
			// random sequence, and so the tree, the same on every run.
			const Branch b = pending.back();
			pending.pop_back();
			const Eigen::Vector3d size = b.boxMax - b.boxMin;
			Eigen::Vector3d end;
			for (int a = 0; a < 3; ++a)
				end[a] = b.boxMin[a] + size[a] * (0.3 + 0.4 * uniform());
			const double radius = std::max(0.5, b.radius);
			// The end radius is the mean of this radius and the next level's, with 0.5 as the
			// lower limit on both ends.
			s.push_back({b.start, end, radius, std::max(0.5, 0.5 * (1.0 + narrowing) * radius)});
			// Stops once a child would be thinner than 0.5. The tolerance keeps rounding in the
			// repeated products from dropping the last level.
			if (b.radius * narrowing < 0.5 * (1.0 - 1e-9))
				continue;
			// The territory is halved across its longest axis; on a tie the lowest axis wins.
			int axis = 0;
			size.maxCoeff(&axis);
			const double cut = b.boxMin[axis] + 0.5 * size[axis];
			// Both halves start at this segment's end and narrow by one level.
			Branch lower{end, b.boxMin, b.boxMax, b.radius * narrowing};
			Branch upper = lower;
			lower.boxMax[axis] = cut;
			upper.boxMin[axis] = cut;
			pending.push_back(lower);
			pending.push_back(upper);
		}
		return s;
	}

	std::unique_ptr<SharedImageSet> VesselPhantom::image(int size, double spacing)
	{
		// The world size of the volume, size times spacing, is used as the side, so the tree fills
		// the image at any resolution.
		return image(segments(size * spacing), size, spacing);
	}

	std::unique_ptr<SharedImageSet> VesselPhantom::image(const std::vector<Segment>& segments, int size, double spacing)
	{
		ImageDescriptor d(ImageDescriptor::UnsignedByte, size, size, size);
		d.spacing = Eigen::Vector3d::Constant(spacing);
		const ImageDescriptorWorld geometry(d);
		auto image = std::make_shared<SharedImage>(geometry);
		// A one-byte label volume: painted voxels become 1, the rest stay 0.
		image->setModality(Data::LABEL);
		auto* mem = image->typedMem<unsigned char>();
		const Eigen::Matrix4d toPixel = geometry.worldToPixelMatrix();
		const Eigen::Matrix4d toWorld = geometry.pixelToWorldMatrix();
		// Segments are painted one after another, and overlaps simply rewrite 1, so the result is
		// their union.
		for (const Segment& s : segments)
		{
			const double reach = std::max(s.radiusA, s.radiusB);
			Eigen::Vector3d lo = (toPixel * s.a.homogeneous()).head<3>().cwiseMin((toPixel * s.b.homogeneous()).head<3>());
			Eigen::Vector3d hi = (toPixel * s.a.homogeneous()).head<3>().cwiseMax((toPixel * s.b.homogeneous()).head<3>());
			// Grown by the thicker end's radius in voxels plus one voxel. With radius 4.5 and
			// spacing 0.5, that is 10 voxels; the division holds only because spacing is the same
			// on all axes.
			lo -= Eigen::Vector3d::Constant(reach / spacing + 1.0);
			hi += Eigen::Vector3d::Constant(reach / spacing + 1.0);
			// Clamped to the image. A box wholly outside collapses onto border voxels, where the
			// exact distance test below still decides.
			const auto first = [&](int a) { return std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(lo[a])), 0, size - 1); };
			const auto last = [&](int a) { return std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(hi[a])), 0, size - 1); };
			const Eigen::Vector3d ab = s.b - s.a;
			const double length2 = ab.squaredNorm();
#pragma omp parallel for schedule(static) num_threads(threadsFor((last(0) - first(0) + 1) * (last(1) - first(1) + 1) * (last(2) - first(2) + 1)))
			// Threads split z slices within one segment, so each voxel is written by a single
			// thread.
			for (std::int64_t z = first(2); z <= last(2); ++z)
				for (std::int64_t y = first(1); y <= last(1); ++y)
					for (std::int64_t x = first(0); x <= last(0); ++x)
					{
						const Eigen::Vector3d p = (toWorld * Eigen::Vector4d(double(x), double(y), double(z), 1.0)).head<3>();
						// Projects the voxel onto the segment and clamps it between the ends. A
						// zero-length segment gives t = 0, which paints a ball around a.
						const double t = length2 > 0.0 ? std::clamp((p - s.a).dot(ab) / length2, 0.0, 1.0) : 0.0;
						// Linear in t, so the tube tapers from radiusA to radiusB with rounded
						// ends.
						const double radius = s.radiusA + t * (s.radiusB - s.radiusA);
						if ((p - (s.a + t * ab)).squaredNorm() <= radius * radius)
							mem->at(x, y, z) = 1;
					}
		}
		// The set wraps the single painted image and carries its own name and label modality.
		auto set = std::make_unique<SharedImageSet>(image);
		set->setName("vessel phantom");
		set->setModality(Data::LABEL);
		return set;
	}
}
