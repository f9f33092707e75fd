// SkeletonShapeTest.cpp - shapes whose skeleton must tell a bump of the surface from a vessel: thin
// branches on a thicker trunk keep their length on isotropic, anisotropic and finer images; a rough
// tube grows no branch; two close thin forks stay two; straight tubes along each axis stay one line;
// vessels end where they end: on the image's face, on their axis, widening, with a sac or a tip.
#include "extraction/CenterlineGraphExtractionAlgorithm.h"

#include "algorithms/PartitionGraphsAlgorithm.h"
#include "graph/ComputeCommonGraphFeaturesAlgorithm.h"
#include "sdk/lib/SharedImageSet.h"
#include "support/EndPoints.h"
#include "support/LabelImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace Tervanix;

namespace
{
	Eigen::Vector3d toWorld(const Graph& g, const Eigen::Vector3d& p)
	{
		const Eigen::Matrix4d m = g.matrixToWorld();
		return m.topLeftCorner<3, 3>() * p + m.topRightCorner<3, 1>();
	}

	struct ShapeCase
	{
		std::string name;
		std::vector<LabelTube> tubes;	// world coordinates; the image is centred on the origin
		Eigen::Vector3d spacing;
		double noise = 0.0;				// of the boundary, world units
		std::uint64_t seed = 0;
		int branchPoints = 0;
		int endPoints = 2;
		/// The thin branch to measure: tubes[branch] from its start on the trunk's axis to its tip.
		std::optional<std::size_t> branch;
	};

	std::unique_ptr<SharedImageSet> labelOf(const ShapeCase& c)
	{
		Eigen::Vector3d extent = Eigen::Vector3d::Zero();
		for (const LabelTube& t : c.tubes)
			extent = extent.cwiseMax(t.a.cwiseAbs().cwiseMax(t.b.cwiseAbs()) + Eigen::Vector3d::Constant(t.radius + 1.5));
		ImageDescriptor d(ImageDescriptor::UnsignedByte, (2.0 * extent.cwiseQuotient(c.spacing)).array().ceil().cast<std::int64_t>().matrix());
		d.spacing = c.spacing;
		const ImageDescriptorWorld geometry(d);
		return labelSet(c.noise > 0.0 ? paintRoughLabelTubes(geometry, c.tubes, c.noise, c.seed) : paintLabelTubes(geometry, ImageDescriptor::UnsignedByte, c.tubes));
	}

	/// The length of the path from the end point nearest to tip up to the first branch point, or
	/// nothing when that end point is further than reach from the tip or its path meets no branch point.
	std::optional<double> branchLength(const Graph& g, const Eigen::Vector3d& tip, double reach)
	{
		unsigned long end = 0;
		double nearest = std::numeric_limits<double>::infinity();
		g.forEachNode([&](unsigned long id, const Graph::NodeInfo& node, const Graph::Adjacency& adjacency) {
			if (const double d = (toWorld(g, node.position) - tip).norm(); adjacency.size() == 1 && d < nearest)
			{
				nearest = d;
				end = id;
			}
		});
		if (nearest > reach)
			return std::nullopt;
		double length = 0.0;
		unsigned long previous = 0, at = end;
		while (g.neighborhood(at).size() <= 2)
		{
			unsigned long next = 0;
			for (const auto& [neighbour, edge] : g.neighborhood(at))
				if (neighbour != previous)
					next = neighbour;
			if (next == 0)
				return std::nullopt;
			length += (toWorld(g, g.nodeInfo(next).position) - toWorld(g, g.nodeInfo(at).position)).norm();
			previous = at;
			at = next;
		}
		return length;
	}
}

TEST(SkeletonShape, BumpsGoAndVesselsStay)
{
	std::vector<ShapeCase> cases;
	// A thin branch 1.5, 2 and 3 voxels of the working grid across, leaving a trunk of radius 4
	// voxels and reaching 10 voxels beyond its surface: on an isotropic image, on one whose slices
	// are twice as thick, and on one finer than the working grid (0.1 mm, grid 1/6 mm).
	const Eigen::Vector3d trunk = Eigen::Vector3d(1.0, 0.2, -0.1).normalized(), out = Eigen::Vector3d(0.3, 0.8, 0.5).normalized();
	for (const auto& [grid, spacing, label] : {std::tuple{0.5, Eigen::Vector3d(0.5, 0.5, 0.5), "isotropic"}, std::tuple{0.5, Eigen::Vector3d(0.25, 0.25, 0.5), "anisotropic"},
			 std::tuple{1.0 / 6.0, Eigen::Vector3d(0.1, 0.1, 0.1), "finer than the grid"}})
		for (double across : {1.5, 2.0, 3.0})
			cases.push_back({std::string(label) + ", branch " + std::to_string(across).substr(0, 3) + " voxels across",
				{{-14.0 * grid * trunk, 14.0 * grid * trunk, 4.0 * grid}, {Eigen::Vector3d::Zero(), 14.0 * grid * out, 0.5 * across * grid}}, spacing, 0.0, 0, 1, 3, 1});
	// Rough tubes: about three quarters of a voxel of noise on their boundary, several seeds (the
	// thicker tube of seed 1 grows a spur from a bump).
	for (double radius : {1.5, 2.5})
		for (std::uint64_t seed = 1; seed <= 4; ++seed)
			cases.push_back({"rough tube of radius " + std::to_string(radius).substr(0, 3) + ", seed " + std::to_string(seed), {{Eigen::Vector3d(-9.0, -1.0, 0.5), Eigen::Vector3d(9.0, 1.5, -0.5), radius}}, Eigen::Vector3d::Constant(0.5), 0.375, seed, 0, 2});
	// Two close forks of a thin vessel (radius 0.58 mm on 0.5 mm voxels), 1.9 mm apart.
	{
		const Eigen::Vector3d fork(-2.0, 0.1, 0.2), next = fork + 1.9 * Eigen::Vector3d(1.0, -0.5, 0.0).normalized();
		cases.push_back({"two close thin forks",
			{{fork - Eigen::Vector3d(7.0, 0.0, 0.0), fork, 0.58}, {fork, fork + 6.0 * Eigen::Vector3d(1.0, 1.0, 0.0).normalized(), 0.58}, {fork, next, 0.58},
				{next, next + 6.0 * Eigen::Vector3d(1.0, -1.5, 0.0).normalized(), 0.58}, {next, next + 6.0 * Eigen::Vector3d(1.5, 0.2, 0.0).normalized(), 0.58}},
			Eigen::Vector3d::Constant(0.5), 0.0, 0, 2, 4});
	}
	// A straight tube along each axis.
	for (int axis = 0; axis < 3; ++axis)
		cases.push_back({std::string("straight tube along ") + "xyz"[axis], {{-8.0 * Eigen::Vector3d::Unit(axis), 8.0 * Eigen::Vector3d::Unit(axis), 1.2}}, Eigen::Vector3d::Constant(0.5), 0.0, 0, 0, 2});

	for (const ShapeCase& c : cases)
	{
		SCOPED_TRACE(c.name);
		auto set = labelOf(c);
		CenterlineGraphExtractionAlgorithm extraction(*set);
		extraction.compute();
		ASSERT_EQ(extraction.status(), Algorithm::Success);
		const std::unique_ptr<Graph> g = extraction.takeOutput().extractFirst<Graph>();
		ASSERT_TRUE(g);
		int branchPoints = 0, endPoints = 0;
		g->forEachNode([&](unsigned long, const Graph::NodeInfo&, const Graph::Adjacency& adjacency) {
			branchPoints += adjacency.size() >= 3;
			endPoints += adjacency.size() == 1;
		});
		EXPECT_EQ(PartitionGraphsAlgorithm::computeConnectedComponents(*g).size(), 1u);
		EXPECT_EQ(branchPoints, c.branchPoints);
		EXPECT_EQ(endPoints, c.endPoints);
		if (c.branch)
		{
			// From the trunk's axis to the tip, less what the skeleton's end keeps inside the capsule's
			// cap and what the smoothing draws in at both ends: some three voxels.
			const LabelTube& b = c.tubes[*c.branch];
			const double grid = std::max(c.spacing.maxCoeff(), 1.0 / 6.0);
			const double truth = (b.b - b.a).norm();
			const std::optional<double> length = branchLength(*g, b.b, b.radius + 2.0 * grid);
			ASSERT_TRUE(length.has_value());
			EXPECT_GE(*length, truth - b.radius - 3.0 * grid);
			EXPECT_LE(*length, truth + grid);
		}
	}
}

TEST(SkeletonShape, VesselsEndWhereTheyEnd)
{
	// Vessels on 1 mm voxels, in images centred on the origin. Kept end points let a flat end
	// (cut by the image's face or inside it) hook to the rim of its face, a radius off the axis,
	// with end edges measuring a fraction of the vessel; a rule against hooks that reads a growing
	// radius cuts widening vessels, sacs and tips instead. A vessel that leaves the image ends on
	// its face. Each row: where its ends lie (within their tolerance), and whether its end edges
	// measure the vessel (at least its radius). Every end of a vessel along x lies within a voxel
	// of its axis, also where a rough surface lets the thinning end a voxel or two off it.
	using End = ExpectedEnd;
	struct Case
	{
		std::string name;
		Vector3i64 dims;
		std::vector<LabelTube> tubes;
		std::vector<End> ends;
		double noise = 0.0;
		std::uint64_t seed = 0;
		double flatAt = 0.0;	// > 0: the label is cut clean across x there (|x| beyond it cleared)
		double endRadius = 0.0;	// > 0: no end edge measures less than this
		bool alongX = true;	// every end within a voxel of the x axis
	};
	const Vector3i64 box(35, 19, 19);
	const LabelTube across{Eigen::Vector3d(-40.0, 0.0, 0.0), Eigen::Vector3d(40.0, 0.0, 0.0), 5.0};
	const std::vector<End> faces = {{Eigen::Vector3d(-17.0, 0.0, 0.0)}, {Eigen::Vector3d(17.0, 0.0, 0.0)}};
	// Capsules along x from x0 to x1 whose radius runs from r0 to r1: a cone with a round tip.
	const auto cone = [](double x0, double x1, double r0, double r1) {
		std::vector<LabelTube> tubes;
		for (int k = 0; k < 16; ++k)
			tubes.push_back({Eigen::Vector3d(x0 + (x1 - x0) * k / 16.0, 0.0, 0.0), Eigen::Vector3d(x0 + (x1 - x0) * (k + 1) / 16.0, 0.0, 0.0), r0 + (r1 - r0) * (k + 1) / 16.0});
		return tubes;
	};
	const Eigen::Vector3d oblique = Eigen::Vector3d(1.0, 0.4, 0.2).normalized();
	const Eigen::Vector3d edgeward = Eigen::Vector3d(1.0, 0.6, 0.35).normalized();
	std::vector<Case> cases = {
		{"through two faces", box, {across}, faces, 0.0, 0, 0.0, 5.0},
		// Its skeleton is shorter than its radius, as a speck's is, but it runs face to face.
		{"12 mm across through a 12 mm crop", Vector3i64(13, 19, 19), {{across.a, across.b, 6.0}}, {{Eigen::Vector3d(-6.0, 0.0, 0.0)}, {Eigen::Vector3d(6.0, 0.0, 0.0)}}, 0.0, 0, 0.0, 6.0},
		{"oblique through two faces", Vector3i64(41, 29, 29), {{-60.0 * oblique, 60.0 * oblique, 3.0}}, {{-20.0 / oblique.x() * oblique}, {20.0 / oblique.x() * oblique}}, 0.0, 0, 0.0, 3.0, false},
		// Leaving by the edges where two faces meet: the faces cut its last sections.
		{"oblique through two edges", Vector3i64(41, 25, 25), {{-60.0 * edgeward, 60.0 * edgeward, 3.0}}, {{-20.0 / edgeward.x() * edgeward}, {20.0 / edgeward.x() * edgeward}}, 0.0, 0, 0.0, 0.0, false},
		{"round ends", Vector3i64(49, 19, 19), {{Eigen::Vector3d(-17.0, 0.0, 0.0), Eigen::Vector3d(17.0, 0.0, 0.0), 5.0}}, {{Eigen::Vector3d(-17.0, 0.0, 0.0), 1.5}, {Eigen::Vector3d(17.0, 0.0, 0.0), 1.5}}, 0.0, 0, 0.0, 5.0},
		// A flat end is a cut vessel, as a face is: its end lies on the cut.
		{"rough, flat inside the image", box, {across}, {{Eigen::Vector3d(-12.0, 0.0, 0.0)}, {Eigen::Vector3d(12.0, 0.0, 0.0)}}, 1.5, 5, 12.0, 5.0},
		// Two hooks of one flat end meet at a junction.
		{"rough, flat inside the image, two hooks meeting", Vector3i64(41, 33, 33), {across}, {{Eigen::Vector3d(-12.0, 0.0, 0.0)}, {Eigen::Vector3d(12.0, 0.0, 0.0)}}, 1.5, 9, 12.0, 5.0},
		// A fork with a sac at its apex, all three vessels leaving through faces.
		{"sac at a fork's apex", Vector3i64(41, 33, 21),
			{{Eigen::Vector3d(-40.0, 0.0, 0.0), Eigen::Vector3d::Zero(), 2.0}, {Eigen::Vector3d::Zero(), Eigen::Vector3d(40.0, 24.0, 0.0), 1.5},
				{Eigen::Vector3d::Zero(), Eigen::Vector3d(40.0, -24.0, 0.0), 1.5}, {Eigen::Vector3d(2.5, 0.0, 0.0), Eigen::Vector3d(2.5, 0.0, 0.0), 5.0}},
			{{Eigen::Vector3d(-20.0, 0.0, 0.0)}, {Eigen::Vector3d(20.0, 12.0, 0.0)}, {Eigen::Vector3d(20.0, -12.0, 0.0)}}, 0.0, 0, 0.0, 0.0, false},
	};
	// Rough draws of +-1.5 voxels on radius 5 and 4 (draw 1 hooks along the image's face first).
	for (std::uint64_t seed = 1; seed <= 4; ++seed)
		cases.push_back({"rough, through two faces, radius " + std::to_string(seed % 2 ? 5 : 4) + ", seed " + std::to_string(seed), box,
			{{across.a, across.b, seed % 2 ? 5.0 : 4.0}}, faces, 1.5, seed, 0.0, seed % 2 ? 5.0 : 4.0});
	// Rough flat ends inside the image whose thinning stopped where the last ball fit, 1-1.2 voxels
	// off the axis.
	for (const auto& [seed, radius] : {std::pair<std::uint64_t, double>{21, 4.0}, {49, 5.0}, {55, 5.0}, {73, 5.0}})
		cases.push_back({"rough, flat inside the image, radius " + std::to_string(int(radius)) + ", seed " + std::to_string(seed), box, {{across.a, across.b, radius}},
			{{Eigen::Vector3d(-9.5, 0.0, 0.0), 3.5}, {Eigen::Vector3d(9.5, 0.0, 0.0), 3.5}}, 1.5, seed, 12.0});
	{
		// Widening from 2 to 7 mm over 15 mm up to the face.
		std::vector<LabelTube> widening = cone(-13.0, 2.0, 2.0, 7.0);
		widening.push_back({Eigen::Vector3d(2.0, 0.0, 0.0), Eigen::Vector3d(40.0, 0.0, 0.0), 7.0});
		cases.push_back({"widening to the face", Vector3i64(41, 21, 21), widening, {{Eigen::Vector3d(-13.0, 0.0, 0.0), 1.5}, {Eigen::Vector3d(20.0, 0.0, 0.0)}}});
		// From the face narrowing from 3 to 0.5 mm over 6 mm.
		std::vector<LabelTube> tip = cone(4.0, 10.0, 3.0, 0.5);
		tip.push_back({Eigen::Vector3d(-40.0, 0.0, 0.0), Eigen::Vector3d(4.0, 0.0, 0.0), 3.0});
		cases.push_back({"steep tip", Vector3i64(35, 15, 15), tip, {{Eigen::Vector3d(-17.0, 0.0, 0.0)}, {Eigen::Vector3d(10.0, 0.0, 0.0)}}});
	}
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		ImageDescriptor d(ImageDescriptor::UnsignedByte, c.dims);
		const ImageDescriptorWorld geometry(d);	// centred on the origin
		auto image = c.noise > 0.0 ? paintRoughLabelTubes(geometry, c.tubes, c.noise, c.seed) : paintLabelTubes(geometry, ImageDescriptor::UnsignedByte, c.tubes);
		if (c.flatAt > 0.0)
			cutFlatAcrossX(*image, c.flatAt);
		auto set = labelSet(image);
		CenterlineGraphExtractionAlgorithm extraction(*set);
		extraction.compute();
		ASSERT_EQ(extraction.status(), Algorithm::Success);
		const std::unique_ptr<Graph> g = extraction.takeOutput().extractFirst<Graph>();
		ASSERT_TRUE(g);
		const int index = ComputeCommonGraphFeaturesAlgorithm::computeVesselDiameters(*g, *image, false, std::nullopt, false, 0.5);
		ASSERT_GE(index, 0);
		std::vector<Eigen::Vector3d> found;
		g->forEachNode([&](unsigned long id, const Graph::NodeInfo& node, const Graph::Adjacency& adjacency) {
			if (adjacency.size() != 1)
				return;
			found.push_back(toWorld(*g, node.position));
			if (c.alongX)
			{
				EXPECT_LE(found.back().tail<2>().norm(), 1.0) << "end off the axis at " << found.back().transpose();
			}
			if (c.endRadius > 0.0)
			{
				for (const auto& [neighbour, edge] : g->neighborhood(id))
					EXPECT_GE(g->edge(id, neighbour)->features[static_cast<std::size_t>(index)], c.endRadius) << "end at " << found.back().transpose();
			}
		});
		EXPECT_TRUE(endsLieNear(found, c.ends));
	}
}
