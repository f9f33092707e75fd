// SkeletonShapeTest.cpp - shapes whose skeleton must tell a bump of the surface from a vessel: thin
// branches on a thicker trunk keep their length on isotropic, anisotropic and finer images; a rough
// tube grows no branch; two close thin forks stay two; straight tubes along each axis stay one line.
#include "extraction/CenterlineGraphExtractionAlgorithm.h"

#include "algorithms/PartitionGraphsAlgorithm.h"
#include "graph/ComputeCommonGraphFeaturesAlgorithm.h"
#include "sdk/lib/SharedImageSet.h"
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

TEST(SkeletonShape, VesselsEndOnTheirAxis)
{
	// Tubes along x on 1 mm voxels, cut flat by the image's faces (the tube runs beyond them) or
	// closed by a hemisphere. Kept end points let a rough tube's flat end hook to the rim of its
	// face, 5 mm off the axis, with end edges measuring a fraction of the vessel. Rough draws of
	// +-1.5 voxels on radius 5 and 4, a smooth flat and a round end as controls.
	struct Case
	{
		std::string name;
		double radius;
		double noise;
		std::uint64_t seed;
		bool flat;
	};
	std::vector<Case> cases = {{"smooth, flat", 5.0, 0.0, 0, true}, {"smooth, round", 5.0, 0.0, 0, false}};
	// Draw 1 hooks along the image's face before it turns inward.
	for (std::uint64_t seed = 1; seed <= 4; ++seed)
		cases.push_back({"rough, flat, radius " + std::to_string(seed % 2 ? 5 : 4) + ", seed " + std::to_string(seed), seed % 2 ? 5.0 : 4.0, 1.5, seed, true});
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		const double half = 17.0;
		ImageDescriptor d(ImageDescriptor::UnsignedByte, Vector3i64(c.flat ? 35 : 49, 19, 19));
		const ImageDescriptorWorld geometry(d);	// centred on the origin
		const std::vector<LabelTube> tubes = {{Eigen::Vector3d(c.flat ? -40.0 : -half, 0.0, 0.0), Eigen::Vector3d(c.flat ? 40.0 : half, 0.0, 0.0), c.radius}};
		auto image = c.noise > 0.0 ? paintRoughLabelTubes(geometry, tubes, c.noise, c.seed) : paintLabelTubes(geometry, ImageDescriptor::UnsignedByte, tubes);
		auto set = labelSet(image);
		CenterlineGraphExtractionAlgorithm extraction(*set);
		extraction.compute();
		ASSERT_EQ(extraction.status(), Algorithm::Success);
		const std::unique_ptr<Graph> g = extraction.takeOutput().extractFirst<Graph>();
		ASSERT_TRUE(g);
		const int index = ComputeCommonGraphFeaturesAlgorithm::computeVesselDiameters(*g, *image, false, std::nullopt, false, 0.5);
		ASSERT_GE(index, 0);
		int endPoints = 0;
		g->forEachNode([&](unsigned long id, const Graph::NodeInfo& node, const Graph::Adjacency& adjacency) {
			if (adjacency.size() != 1)
				return;
			++endPoints;
			const Eigen::Vector3d p = toWorld(*g, node.position);
			EXPECT_LE(std::hypot(p.y(), p.z()), 1.0) << "end at " << p.transpose();
			for (const auto& [neighbour, edge] : g->neighborhood(id))
				EXPECT_GE(g->edge(id, neighbour)->features[static_cast<std::size_t>(index)], c.radius) << "end at " << p.transpose();
		});
		EXPECT_EQ(endPoints, 2);
	}
}
