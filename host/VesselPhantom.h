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

		/// An 8-bit label image (modality label, values 0 and 1) of size^3 voxels of the spacing,
		/// centred on the world origin, holding the vessels of a cube of side size * spacing.
		static std::unique_ptr<SharedImageSet> image(int size, double spacing = 0.5);
	};
}
