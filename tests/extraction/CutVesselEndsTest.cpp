// CutVesselEndsTest.cpp - vessels cut by the image's faces right beside a sac, and a vessel cut flat
// inside the image: each keeps an end on its cut, and no node of the graph lies in background.
#include "extraction/CenterlineGraphExtractionAlgorithm.h"

#include "algorithms/PartitionGraphsAlgorithm.h"
#include "sdk/lib/SharedImageSet.h"
#include "support/EndPoints.h"
#include "support/LabelImages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tervanix;

TEST(CutVesselEnds, EveryCutVesselEndsOnItsCut)
{
	// Images centred on the origin. A sac is a ball (a tube of no length). Crops tight around a sac
	// leave a stub of vessel between the face and the sac that thins into the sac, where the
	// cleaning took it for one of the sac's spurs; a vessel cut flat inside the image stopped over
	// half a radius short of its cut.
	struct Case
	{
		std::string name;
		Vector3i64 dims;
		double spacing;
		std::vector<LabelTube> tubes;
		std::vector<ExpectedEnd> ends;
		double flatAt = 0.0;	// > 0: the label is cut clean across x there (|x| beyond it cleared)
	};
	const Eigen::Vector3d bifurcation(0.0, 0.0, -23.0);
	const Eigen::Vector3d left = Eigen::Vector3d(-1.0, 0.0, -2.0).normalized(), right = Eigen::Vector3d(1.0, 0.0, -2.0).normalized();
	const Eigen::Vector3d fork(-1.6, 0.0, 0.0);
	const Eigen::Vector3d up = Eigen::Vector3d(1.0, 1.0, 0.0).normalized(), down = Eigen::Vector3d(1.0, -1.0, 0.0).normalized();
	const std::vector<Case> cases = {
		// A 20 mm aorta entering the top face (z = 40) 3 mm above a 52 mm sac, a 3 mm lumbar branch
		// leaving the sac through the back face (y = -29.6), the iliacs the bottom face (z = -40).
		{"aortic sac 3 mm below the top face", Vector3i64(75, 75, 101), 0.8,
			{{Eigen::Vector3d(0.0, 0.0, 80.0), bifurcation, 10.0}, {Eigen::Vector3d(0.0, 0.0, 11.0), Eigen::Vector3d(0.0, 0.0, 11.0), 26.0},
				{bifurcation, bifurcation + 40.0 * left, 5.0}, {bifurcation, bifurcation + 40.0 * right, 5.0},
				{Eigen::Vector3d(0.0, 0.0, 1.0), Eigen::Vector3d(0.0, -60.0, 1.0), 1.5}},
			{{Eigen::Vector3d(0.0, 0.0, 40.0), 1.0}, {Eigen::Vector3d(0.0, -29.6, 1.0), 1.5}, {bifurcation + 17.0 / left.z() * -left, 2.0},
				{bifurcation + 17.0 / right.z() * -right, 2.0}}},
		// A fork of a 3 mm vessel into two of 2.4 mm with a 10 mm sac on its apex; the daughters
		// leave through the side faces (y = +-6) just past the sac.
		{"sac on a fork's apex in a 14 mm crop", Vector3i64(36, 31, 36), 0.4,
			{{Eigen::Vector3d(-20.0, 0.0, 0.0), fork, 1.5}, {fork, fork + 20.0 * up, 1.2}, {fork, fork + 20.0 * down, 1.2}, {fork + Eigen::Vector3d(3.5, 0.0, 0.0), fork + Eigen::Vector3d(3.5, 0.0, 0.0), 5.0}},
			{{Eigen::Vector3d(-7.0, 0.0, 0.0), 1.0}, {fork + 6.0 / up.y() * up, 1.0}, {fork + 6.0 / up.y() * up - 12.0 * Eigen::Vector3d::UnitY(), 1.0}}},
		// A 4 mm vessel with a 12 mm sac on its side, cropped to 1.2 times the sac along the vessel.
		{"sidewall sac cropped to 1.2 times the sac", Vector3i64(29, 37, 29), 0.5,
			{{Eigen::Vector3d(-20.0, -5.0, 0.0), Eigen::Vector3d(20.0, -5.0, 0.0), 2.0}, {Eigen::Vector3d(0.0, 1.5, 0.0), Eigen::Vector3d(0.0, 1.5, 0.0), 6.0}},
			{{Eigen::Vector3d(-7.0, -5.0, 0.0), 1.0}, {Eigen::Vector3d(7.0, -5.0, 0.0), 1.0}}},
		// An 8 mm vessel 11.5 mm long, cut flat by a region of interest and padded by two empty slices.
		{"vessel cut flat inside the image", Vector3i64(28, 21, 21), 0.5, {{Eigen::Vector3d(-20.0, 0.0, 0.0), Eigen::Vector3d(20.0, 0.0, 0.0), 4.0}},
			{{Eigen::Vector3d(-5.75, 0.0, 0.0), 0.5}, {Eigen::Vector3d(5.75, 0.0, 0.0), 0.5}}, 5.8},
		// The same cut through a 3 mm vessel, three voxels in radius: it stopped a millimetre short.
		{"thin vessel cut flat inside the image", Vector3i64(28, 15, 15), 0.5, {{Eigen::Vector3d(-20.0, 0.0, 0.0), Eigen::Vector3d(20.0, 0.0, 0.0), 1.5}},
			{{Eigen::Vector3d(-5.75, 0.0, 0.0), 0.5}, {Eigen::Vector3d(5.75, 0.0, 0.0), 0.5}}, 5.8},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		ImageDescriptor d(ImageDescriptor::UnsignedByte, c.dims);
		d.spacing = Eigen::Vector3d::Constant(c.spacing);
		const ImageDescriptorWorld geometry(d);
		auto image = paintLabelTubes(geometry, ImageDescriptor::UnsignedByte, c.tubes);
		auto& mem = *image->typedMem<unsigned char>();
		if (c.flatAt > 0.0)
			cutFlatAcrossX(*image, c.flatAt);
		auto set = labelSet(image);
		CenterlineGraphExtractionAlgorithm extraction(*set);
		extraction.compute();
		ASSERT_EQ(extraction.status(), Algorithm::Success);
		const std::unique_ptr<Graph> g = extraction.takeOutput().extractFirst<Graph>();
		ASSERT_TRUE(g);
		EXPECT_EQ(PartitionGraphsAlgorithm::computeConnectedComponents(*g).size(), 1u);
		const Eigen::Matrix4d toWorld = g->matrixToWorld();
		std::vector<Eigen::Vector3d> found;
		g->forEachNode([&](unsigned long, const Graph::NodeInfo& node, const Graph::Adjacency& adjacency) {
			const Eigen::Vector3d world = toWorld.topLeftCorner<3, 3>() * node.position + toWorld.topRightCorner<3, 1>();
			Vector3i64 voxel;
			EXPECT_TRUE(geometry.nearestVoxel(geometry.worldToPixel(world), voxel) && mem.at(voxel[0], voxel[1], voxel[2]) != 0) << "node in background at " << world.transpose();
			if (adjacency.size() == 1)
				found.push_back(world);
		});
		EXPECT_TRUE(endsLieNear(found, c.ends));
	}
}
