// EndsToFacesTest.cpp - vessels that leave the image where its faces cut their last sections: at a
// slant, by an edge or a corner of the box, in 2-D, through voxels longer across than along, with
// an even width. Their paths run along the axis to the face, and no edge at a face reads narrower
// than the vessel.
#include "extraction/CenterlineGraphExtractionAlgorithm.h"

#include "graph/ComputeCommonGraphFeaturesAlgorithm.h"
#include "sdk/lib/SharedImageSet.h"
#include "support/GraphInvariants.h"
#include "support/LabelImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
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

	double distanceToLine(const Eigen::Vector3d& p, const LabelTube& t)
	{
		const Eigen::Vector3d d = (t.b - t.a).normalized();
		return ((p - t.a) - (p - t.a).dot(d) * d).norm();
	}
}

TEST(EndsToFaces, PathsRunAlongTheAxisToTheFaceAndNoFaceEndReadsNarrow)
{
	// Images centred on the origin; each tube runs far beyond the image, so that it fills the
	// faces it leaves through. Its true ends are where its axis meets the plane of the faces'
	// voxel centres.
	struct Case
	{
		std::string name;
		Vector3i64 dims;
		Eigen::Vector3d spacing;
		std::vector<LabelTube> tubes;
		std::vector<Eigen::Vector3d> ends;
		double length;	// of the axes inside the image
		/// No edge steps sideways by more than a fifth of a voxel, and the ends lie on the axis: a
		/// path beside the axis by half a voxel (a vessel of even width) comes onto it gradually,
		/// with no hook at the end. Unsmoothed: the smoothing would spread a hook over a few voxels.
		bool straight = false;
	};
	const auto tube = [](const Eigen::Vector3d& direction, double radius) {
		const Eigen::Vector3d d = direction.normalized();
		return LabelTube{-60.0 * d, 60.0 * d, radius};
	};
	const auto shifted = [](LabelTube t, const Eigen::Vector3d& by) {
		t.a += by;
		t.b += by;
		return t;
	};
	const double slant45 = std::sqrt(0.5), sin30 = 0.5, cos30 = std::sqrt(0.75), sin58 = std::sin(58.0 * std::numbers::pi / 180.0), cos58 = std::cos(58.0 * std::numbers::pi / 180.0);
	const Eigen::Vector3d fine = Eigen::Vector3d::Constant(0.4), mm = Eigen::Vector3d::Ones();
	const std::vector<Case> cases = {
		// A 3.93 mm vessel crossing an 8.4 mm slab at 0.4 mm, its faces 45 and 30 degrees off their normal.
		{"45 degrees through a slab", {51, 21, 22}, fine, {tube({slant45, 0.0, slant45}, 1.965)}, {{-4.2, 0.0, -4.2}, {4.2, 0.0, 4.2}}, 8.4 * std::sqrt(2.0)},
		{"30 degrees through a slab", {51, 21, 22}, fine, {tube({sin30, 0.0, cos30}, 1.965)}, {{-4.2 * sin30 / cos30, 0.0, -4.2}, {4.2 * sin30 / cos30, 0.0, 4.2}}, 8.4 / cos30},
		// At 58 degrees the path bends away from the axis well before the face's cut begins.
		{"58 degrees through a slab", {64, 25, 25}, Eigen::Vector3d::Constant(0.5), {shifted(tube({sin58, 0.0, cos58}, 2.2), {0.05, 0.2, 0.0})}, {{0.05 - 6.0 * sin58 / cos58, 0.2, -6.0}, {0.05 + 6.0 * sin58 / cos58, 0.2, 6.0}}, 12.0 / cos58},
		// 6 mm vessels leaving a box of 1 mm voxels by its corners, by the edges of two faces, and a
		// 2-d cross to the corners of its square.
		{"corner to corner", {40, 40, 40}, mm, {tube({1.0, 1.0, 1.0}, 3.0)}, {{-19.5, -19.5, -19.5}, {19.5, 19.5, 19.5}}, 39.0 * std::sqrt(3.0)},
		{"edge to edge", {40, 40, 40}, mm, {tube({1.0, 1.0, 0.0}, 3.0)}, {{-19.5, -19.5, 0.0}, {19.5, 19.5, 0.0}}, 39.0 * std::sqrt(2.0)},
		{"2-d cross to the corners", {40, 40, 1}, mm, {tube({1.0, 1.0, 0.0}, 3.0), tube({1.0, -1.0, 0.0}, 3.0)},
			{{-19.5, -19.5, 0.0}, {19.5, 19.5, 0.0}, {-19.5, 19.5, 0.0}, {19.5, -19.5, 0.0}}, 78.0 * std::sqrt(2.0)},
		// A 6.3 mm vessel along x through 64 voxels of 0.5 mm (31.5 mm), 1 mm across: the extraction
		// works on 1 mm voxels, whose last one does not reach the far face.
		{"anisotropic, face to face", {64, 15, 15}, {0.5, 1.0, 1.0}, {tube({1.0, 0.0, 0.0}, 3.15)}, {{-15.75, 0.0, 0.0}, {15.75, 0.0, 0.0}}, 31.5},
		// Its axis on the voxels' corners.
		{"even width, face to face", {40, 20, 20}, mm, {tube({1.0, 0.0, 0.0}, 3.0)}, {{-19.5, 0.0, 0.0}, {19.5, 0.0, 0.0}}, 39.0, true},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		ImageDescriptor d(ImageDescriptor::UnsignedByte, c.dims);
		d.spacing = c.spacing;
		const auto image = paintLabelTubes(ImageDescriptorWorld(d), ImageDescriptor::UnsignedByte, c.tubes);
		auto set = labelSet(image);
		CenterlineGraphExtractionAlgorithm extraction(*set);
		if (c.straight)
			extraction.m_graphSmoothing = 0.0;
		extraction.compute();
		ASSERT_EQ(extraction.status(), Algorithm::Success);
		const std::unique_ptr<Graph> g = extraction.takeOutput().extractFirst<Graph>();
		ASSERT_TRUE(g);
		expectGraphInvariants(*g);
		const int index = ComputeCommonGraphFeaturesAlgorithm::computeVesselDiameters(*g, *image, false, std::nullopt, false, 0.5);
		ASSERT_GE(index, 0);
		const double working = c.spacing.head(c.dims.z() > 1 ? 3 : 2).maxCoeff();

		// Every node lies on an axis (a path bending off it toward the far side of the face's cut
		// lies a radius off), and the ends on the faces where the axes meet them.
		double length = 0.0, narrowest = std::numeric_limits<double>::infinity();
		std::vector<Eigen::Vector3d> found;
		const Eigen::Vector3d along = (c.tubes.front().b - c.tubes.front().a).normalized();
		const auto sideways = [&](const Eigen::Vector3d& p) { return Eigen::Vector3d(p - p.dot(along) * along); };
		double step = 0.0, endOff = 0.0;
		g->forEachNode([&](unsigned long, const Graph::NodeInfo& node, const Graph::Adjacency& adjacency) {
			const Eigen::Vector3d p = toWorld(*g, node.position);
			if (adjacency.size() == 1)
				endOff = std::max(endOff, sideways(p).norm());
			double offAxis = std::numeric_limits<double>::infinity();
			for (const LabelTube& t : c.tubes)
				offAxis = std::min(offAxis, distanceToLine(p, t));
			EXPECT_LE(offAxis, 0.75 * working) << "node at " << p.transpose();
			if (adjacency.size() == 1)
				found.push_back(p);
		});
		g->forEachEdge([&](const Graph::EdgeInfo& edge, const Graph::NodeInfo& a, const Graph::NodeInfo& b) {
			length += (toWorld(*g, a.position) - toWorld(*g, b.position)).norm();
			step = std::max(step, (sideways(toWorld(*g, a.position)) - sideways(toWorld(*g, b.position))).norm());
			narrowest = std::min(narrowest, edge.features[static_cast<std::size_t>(index)]);
		});
		ASSERT_EQ(found.size(), c.ends.size());
		for (const Eigen::Vector3d& end : c.ends)
		{
			double nearest = std::numeric_limits<double>::infinity();
			for (const Eigen::Vector3d& p : found)
				nearest = std::min(nearest, (p - end).norm());
			EXPECT_LE(nearest, working) << "no end near " << end.transpose();
		}
		EXPECT_NEAR(length, c.length, working + 0.01 * c.length);
		if (c.straight)
		{
			EXPECT_LE(step, 0.2 * working);
			EXPECT_LE(endOff, 0.25 * working);
		}
		// A section that a face cuts says nothing of the vessel beyond it: no edge reads narrower
		// than the vessel where its sections are whole, within a tenth.
		EXPECT_GE(narrowest, 0.9 * 2.0 * c.tubes.front().radius);
	}
}
