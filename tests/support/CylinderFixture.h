// CylinderFixture.h - the analytic cylinders that diameter measurements are checked against: a
// label image just large enough for one cylinder, and a graph with one edge on its axis.
#pragma once

#include "graph/Graph.h"
#include "sdk/lib/SharedImageSet.h"

#include <Eigen/Core>

#include <memory>
#include <string>
#include <vector>

namespace Tervanix
{
	/// How the graph meets the image: both at the identity; the image placed by a skew matrix and
	/// the graph in world coordinates; or the graph sharing the image's matrix (as extracted graphs do).
	enum class CylinderPlacement
	{
		Identity,
		GraphInWorld,
		GraphInImageFrame,
	};

	struct CylinderCase
	{
		std::string name;
		/// The radius in units of the smallest spacing (the measurement's sampling step).
		double radiusSteps;
		Eigen::Vector3d axis;
		Eigen::Vector3d spacing;
		int pixelType;
		CylinderPlacement placement;
	};

	/// Radii 2, 5 and 10 steps; an axis-aligned and an oblique axis; isotropic (0.8) and anisotropic
	/// (0.5, 0.7, 1.2) spacing; 8-bit, 16-bit (label 1000) and float labels; the placements in turn.
	std::vector<CylinderCase> cylinderCases();

	class CylinderFixture
	{
	public:
		/// The axis passes near, not through, the image origin, so that no symmetry of the voxel grid
		/// helps; the edge is one largest spacing long on either side of that point.
		explicit CylinderFixture(const CylinderCase& c);

		/// Feature index of the one edge.
		double feature(int index) const;

		Graph graph;
		std::unique_ptr<SharedImageSet> labels;
		unsigned long first = 0;
		unsigned long second = 0;
		double step = 0.0;
		double radius = 0.0;
	};
}
