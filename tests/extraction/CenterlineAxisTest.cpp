// CenterlineAxisTest.cpp - centerlines found on a working grid coarser than the image lie on the
// vessels' axes as the image shows them: tubes whose axes pass between the grid's points, and a Y
// of 0.8, 0.6 and 0.4 mm vessels in a volume and in a single slice, with the diameters measured
// around those nodes.
#include "extraction/CenterlineGraphExtractionAlgorithm.h"

#include "graph/ComputeCommonGraphFeaturesAlgorithm.h"
#include "sdk/lib/SharedImageSet.h"
#include "support/GraphInvariants.h"
#include "support/LabelImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace Tervanix;

namespace
{
	/// With the default minVesselDiameter (1 mm / 6) the working grid is 1/6 mm, coarser than these voxels.
	constexpr double kVoxel = 0.1;

	/// An 8-bit label of 0.1 mm voxels (one slice when dims.z() is 1), centred on the world origin,
	/// which is a voxel centre for odd dimensions.
	std::unique_ptr<SharedImageSet> labelOf(const Vector3i64& dims, const std::vector<LabelTube>& tubes)
	{
		ImageDescriptor d(ImageDescriptor::UnsignedByte, dims);
		d.spacing = Eigen::Vector3d(kVoxel, kVoxel, dims.z() == 1 ? 1.0 : kVoxel);
		return labelSet(paintLabelTubes(ImageDescriptorWorld(d), ImageDescriptor::UnsignedByte, tubes));
	}

	/// The extracted graph with its "diameter" measured as the host program measures it, on the
	/// label at its own resolution (in a single slice clamped along each segment).
	std::unique_ptr<Graph> extractAndMeasure(SharedImageSet& label)
	{
		CenterlineGraphExtractionAlgorithm extraction(label);
		extraction.compute();
		EXPECT_EQ(extraction.status(), Algorithm::Success);
		std::unique_ptr<Graph> graph = extraction.takeOutput().extractFirst<Graph>(Data::UNKNOWN);
		if (!graph)
			return graph;
		expectGraphInvariants(*graph);
		const bool flat = label.get(0)->descriptor().slices == 1;
		EXPECT_GE(ComputeCommonGraphFeaturesAlgorithm::computeVesselDiameters(*graph, *label.get(0), flat, std::nullopt, false, 0.5), 0);
		return graph;
	}

	Eigen::Vector3d toWorld(const Graph& g, const Eigen::Vector3d& p)
	{
		const Eigen::Matrix4d m = g.matrixToWorld();
		return m.topLeftCorner<3, 3>() * p + m.topRightCorner<3, 1>();
	}

	/// Where p lies along the tube's axis (0 at a, 1 at b, unclamped) and how far from that line.
	std::pair<double, double> alongAndOff(const Eigen::Vector3d& p, const LabelTube& t)
	{
		const Eigen::Vector3d ab = t.b - t.a;
		const double along = (p - t.a).dot(ab) / ab.squaredNorm();
		return {along, (p - (t.a + along * ab)).norm()};
	}

	/// The nodes and edges of one vessel at least `inset` millimetres from both ends of its axis:
	/// every node within half a voxel of the axis, every edge's diameter within 5 % of the true one.
	void expectCentredAndTrue(const Graph& g, const LabelTube& vessel, double inset)
	{
		const double length = (vessel.b - vessel.a).norm();
		auto isInner = [&](const Eigen::Vector3d& p) {
			const auto [along, off] = alongAndOff(p, vessel);
			return along * length >= inset && (1.0 - along) * length >= inset && off < vessel.radius;
		};
		int nodes = 0;
		g.forEachNode([&](unsigned long, const Graph::NodeInfo& node) {
			const Eigen::Vector3d p = toWorld(g, node.position);
			if (!isInner(p))
				return;
			EXPECT_LT(alongAndOff(p, vessel).second, 0.5 * kVoxel) << "node at " << p.transpose();
			++nodes;
		});
		EXPECT_GT(nodes, 20);
		const std::optional<int> diameter = g.getEdgeFeatureIdx("diameter");
		ASSERT_TRUE(diameter);
		int edges = 0;
		g.forEachEdge([&](const Graph::EdgeInfo& edge, const Graph::NodeInfo& a, const Graph::NodeInfo& b) {
			const Eigen::Vector3d middle = toWorld(g, 0.5 * (a.position + b.position));
			if (!isInner(middle))
				return;
			EXPECT_NEAR(edge.features[static_cast<std::size_t>(*diameter)], 2.0 * vessel.radius, 0.1 * vessel.radius) << "edge at " << middle.transpose();
			++edges;
		});
		EXPECT_GT(edges, 20);
	}
}

TEST(CenterlineAxis, TubesBetweenWorkingGridPointsAreCentredAndMeasuredTrue)
{
	// Axes that pass between the points of the 1/6 mm grid: there the nodes sat up to 0.11 mm
	// off the axis, more than a whole voxel of the image.
	struct Case
	{
		const char* name;
		Eigen::Vector3d a, b;
	};
	const Case cases[] = {
		{"along x, 0.02 mm off the voxel centres", {-4.0, 0.02, -0.012}, {4.0, 0.02, -0.012}},
		{"along x, 0.1 mm off", {-4.0, 0.1, -0.06}, {4.0, 0.1, -0.06}},
		{"oblique", {-4.0, 0.05, -1.985}, {4.0, 1.05, 2.0}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		const LabelTube tube{c.a, c.b, 0.4};
		auto label = labelOf({101, 31, 51}, {tube});
		const std::unique_ptr<Graph> graph = extractAndMeasure(*label);
		ASSERT_TRUE(graph);
		expectCentredAndTrue(*graph, tube, 1.0);
	}
}

TEST(CenterlineAxis, TrunkOfAYReadsItsTrueDiameterInAVolumeAndInASlice)
{
	// A trunk 0.8 mm wide forks into branches of 0.6 and 0.4 mm. In the volume, whose trunk axis
	// lies 0.12 mm off the voxel centres, the trunk's nodes lay up to 0.13 mm off that axis (the
	// host program, measuring on split voxels, read 0.73 mm there); in the slice the trunk read 0.65 mm.
	struct Case
	{
		const char* name;
		Vector3i64 dims;
		Eigen::Vector3d fork;
		Eigen::Vector3d toBranches;	 // added to the branch ends' offsets (z in a volume)
		Eigen::Vector3d branch = {4.0, 3.0, 0.0}; // the first branch's end from the fork; the second's mirrored in y
	};
	const Case cases[] = {
		{"volume", {131, 91, 41}, {0.0, 0.0, 0.12}, {0.0, 0.0, 0.5}},
		{"slice", {131, 91, 1}, {0.0, 0.07, 0.0}, {0.0, 0.0, 0.0}},
		// Branches 17 degrees apart: a few edges where they part find no vessel and read 0, and as
		// the clamp's reference along segments those clamped the trunk to 0, and it the rest: every
		// edge of the graph read 0.
		{"slice, branches 17 degrees apart", {171, 91, 1}, {-2.0, 0.07, 0.0}, {0.0, 0.0, 0.0}, {10.0, 1.5, 0.0}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		const LabelTube trunk{c.fork + Eigen::Vector3d(-6.0, 0.0, 0.0), c.fork, 0.4};
		const std::vector<LabelTube> tubes = {
			trunk,
			{c.fork, c.fork + c.branch + c.toBranches, 0.3},
			{c.fork, c.fork + Eigen::Vector3d(c.branch.x(), -c.branch.y(), c.branch.z()) - c.toBranches, 0.2},
		};
		auto label = labelOf(c.dims, tubes);
		const std::unique_ptr<Graph> graph = extractAndMeasure(*label);
		ASSERT_TRUE(graph);
		// Away from the fork, where the trunk's section runs into the branches, and from its end.
		expectCentredAndTrue(*graph, trunk, 0.8);
	}
}
