// VesselPhantom.h - the built-in vessel tree: a deterministic synthetic label image of branching,
// tapering vessels with one loop and one separate vessel, for a first run without data and for
// benchmarks.
#pragma once

#include <Eigen/Core>

#include <memory>
#include <vector>

namespace Tervanix
{
	class SharedImageSet;
}

namespace Tervanix::Host
{
	class VesselPhantom
	{
	public:
		/// A straight piece of vessel whose radius changes linearly from a to b, with round ends.
		struct Segment
		{
			Eigen::Vector3d a;
			Eigen::Vector3d b;
			double radiusA;
			double radiusB;
		};

		/// The vessels of a cube of the given side (millimetres) centred on the origin: a trunk
		/// that forks twice (four end branches), a vessel joining the two first branches (the loop),
		/// and a separate, bent vessel.
		static std::vector<Segment> segments(double side);
		/// The length of the true centerlines, in millimetres.
		static double centerlineLength(double side);
		/// What the true centerlines are made of: the fork, the two forks of its branches and the
		/// two ends of the loop; the root, four branch ends and the separate vessel's two ends.
		static constexpr int branchPoints = 5;
		static constexpr int endPoints = 7;
		static constexpr int components = 2;
		static constexpr int cycles = 1;

		/// A tree that fills the cube of the given side (millimetres) centred on the origin, as a
		/// segmented organ's vessels do: the root enters at the middle of the -x face, 3 mm in
		/// radius; every vessel ends at a jittered point of its territory (a box, halved along its
		/// longest side for the two children) and narrows at every branching, down to 0.5 mm in
		/// territories of about 10 mm.
		/// Deterministic for a side: the jitter comes from a fixed-seed generator.
		static std::vector<Segment> filledTreeSegments(double side);

		/// An 8-bit label image (modality label, values 0 and 1) of size^3 voxels of the spacing,
		/// centred on the world origin, holding the vessels of a cube of side size * spacing.
		static std::unique_ptr<SharedImageSet> image(int size, double spacing = 0.5);
		/// The same for the given segments.
		static std::unique_ptr<SharedImageSet> image(const std::vector<Segment>& segments, int size, double spacing = 0.5);
	};
}
