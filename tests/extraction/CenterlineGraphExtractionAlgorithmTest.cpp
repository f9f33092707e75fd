// CenterlineGraphExtractionAlgorithmTest.cpp - extraction of phantoms with known answers: tubes of
// odd and even width, on voxel centres and corners, oblique, anisotropic, placed by a skew matrix,
// touching the border, in 2-D; a bifurcation, a torus, a helix, two vessels; a tree with a rough
// surface, two close forks of a thin vessel; the failure paths.
#include "extraction/CenterlineGraphExtractionAlgorithm.h"

#include "algorithms/PartitionGraphsAlgorithm.h"
#include "graph/VesselDiameterMeasurement.h"
#include "graph/WidestBallBound.h"
#include "sdk/core/Log.h"
#include "sdk/lib/SaveNotice.h"
#include "sdk/lib/SharedImageSet.h"
#include "support/GraphInvariants.h"
#include "support/LabelImages.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

using namespace Tervanix;

namespace
{
	struct Shape
	{
		int components = 0;
		int cycles = 0;
		int branchPoints = 0;
		int endPoints = 0;
		double length = 0.0;  // world units
	};

	Eigen::Vector3d toWorld(const Graph& g, const Eigen::Vector3d& p)
	{
		const Eigen::Matrix4d m = g.matrixToWorld();
		return m.topLeftCorner<3, 3>() * p + m.topRightCorner<3, 1>();
	}

	Shape shapeOf(const Graph& g)
	{
		Shape s;
		s.components = static_cast<int>(PartitionGraphsAlgorithm::computeConnectedComponents(g).size());
		s.cycles = g.numEdges() - g.numNodes() + s.components;
		g.forEachNode([&](unsigned long, const Graph::NodeInfo&, const Graph::Adjacency& adjacency) {
			s.branchPoints += adjacency.size() >= 3;
			s.endPoints += adjacency.size() == 1;
		});
		g.forEachEdge([&](const Graph::EdgeInfo&, const Graph::NodeInfo& a, const Graph::NodeInfo& b) { s.length += (toWorld(g, a.position) - toWorld(g, b.position)).norm(); });
		return s;
	}

	double distanceToSegment(const Eigen::Vector3d& p, const LabelTube& t)
	{
		const Eigen::Vector3d ab = t.b - t.a;
		const double u = std::clamp((p - t.a).dot(ab) / ab.squaredNorm(), 0.0, 1.0);
		return (p - (t.a + u * ab)).norm();
	}

	double distanceToTubes(const Eigen::Vector3d& p, const std::vector<LabelTube>& tubes)
	{
		double best = std::numeric_limits<double>::infinity();
		for (const LabelTube& t : tubes)
			best = std::min(best, distanceToSegment(p, t));
		return best;
	}

	/// A label image of that size and spacing whose volume is centred on the world origin (before
	/// the placement), painted with tubes given in world coordinates.
	std::unique_ptr<SharedImageSet> phantom(const Vector3i64& dims, const Eigen::Vector3d& spacing, const std::vector<LabelTube>& tubes,
		const Eigen::Matrix4d& placement = Eigen::Matrix4d::Identity(), int pixelType = ImageDescriptor::UnsignedByte, double inside = 1.0)
	{
		ImageDescriptor d(pixelType, dims);
		d.spacing = spacing;
		auto image = paintLabelTubes(ImageDescriptorWorld(d, placement), pixelType, tubes, inside);
		return labelSet(image);
	}

	std::vector<LabelTube> polyline(const std::vector<Eigen::Vector3d>& points, double radius)
	{
		std::vector<LabelTube> tubes;
		for (std::size_t i = 0; i + 1 < points.size(); ++i)
			tubes.push_back({points[i], points[i + 1], radius});
		return tubes;
	}

	std::vector<Eigen::Vector3d> torusPoints(double major, int pieces)
	{
		std::vector<Eigen::Vector3d> p;
		for (int i = 0; i <= pieces; ++i)
		{
			const double a = 2.0 * std::numbers::pi * i / pieces;
			p.emplace_back(major * std::cos(a), major * std::sin(a), 0.0);
		}
		return p;
	}

	std::vector<Eigen::Vector3d> helixPoints(double radius, double pitch, double turns, int pieces)
	{
		std::vector<Eigen::Vector3d> p;
		for (int i = 0; i <= pieces; ++i)
		{
			const double t = turns * i / pieces;
			const double a = 2.0 * std::numbers::pi * t;
			p.emplace_back(radius * std::cos(a), radius * std::sin(a), pitch * (t - turns / 2.0));
		}
		return p;
	}

	double polylineLength(const std::vector<LabelTube>& tubes)
	{
		double l = 0.0;
		for (const LabelTube& t : tubes)
			l += (t.b - t.a).norm();
		return l;
	}

	/// True when a message of that level holds the text.
	bool logged(const Log::Capture& capture, int level, const std::string& text)
	{
		for (const Log::Message& m : capture.messages())
			if (m.level == level && m.text.find(text) != std::string::npos)
				return true;
		return false;
	}

	struct Extraction
	{
		std::unique_ptr<Graph> graph;
		int status = -1;
	};

	Extraction extract(SharedImageSet& set, const std::function<void(CenterlineGraphExtractionAlgorithm&)>& configure = {})
	{
		CenterlineGraphExtractionAlgorithm algorithm(set);
		if (configure)
			configure(algorithm);
		// The extraction reads its input's pixels where they are: it must leave them as they were.
		const MemImage* input = set.get(-1) ? set.get(-1)->mem() : nullptr;
		const auto* bytes = input ? static_cast<const unsigned char*>(input->data()) : nullptr;
		const std::vector<unsigned char> before = bytes ? std::vector<unsigned char>(bytes, bytes + input->descriptor().byteSize()) : std::vector<unsigned char>();
		algorithm.compute();
		if (bytes)
		{
			EXPECT_TRUE(std::equal(before.begin(), before.end(), static_cast<const unsigned char*>(input->data()))) << "the extraction changed its input image";
		}
		Extraction run;
		run.status = algorithm.status();
		run.graph = algorithm.takeOutput().extractFirst<Graph>();
		// Its smoothing moves nodes before anything is measured: nothing is stale.
		if (run.graph)
		{
			EXPECT_EQ(run.graph->components().get<SaveNotice>(), nullptr);
		}
		// The bound it leaves for the diameters is no narrower than the label's widest ball: a
		// narrower one would cut the diameters measured on the label. Where it is the ball, it is no
		// wider either: the closing's wider balls (vessels a voxel apart joined) let the diameters
		// run past the label's.
		if (run.graph && run.status == Algorithm::Success && input)
		{
			const WidestBallBound* bound = run.graph->components().get<WidestBallBound>();
			EXPECT_NE(bound, nullptr);
			std::optional<double> widest;
			if (const auto* bytes8 = set.get(-1)->typedMem<unsigned char>())
				widest = largestInscribedRadius(*bytes8, 0.5);
			else if (const auto* words = set.get(-1)->typedMem<unsigned short>())
				widest = largestInscribedRadius(*words, 0.5);
			else if (const auto* floats = set.get(-1)->typedMem<float>())
				widest = largestInscribedRadius(*floats, 0.5);
			const bool integral = !input->descriptor().isFloatingPoint();
			if (bound && widest)
			{
				EXPECT_GE(bound->radiusFor(*set.get(-1), 0.5, integral), *widest);
				if (bound->isBall())
				{
					EXPECT_LE(bound->radiusFor(*set.get(-1), 0.5, integral), *widest * (1.0 + 1e-5));
				}
			}
		}
		return run;
	}
}

TEST(CenterlineGraphExtraction, StraightTubesGiveOneCenteredLineOfTheRightLength)
{
	struct Case
	{
		std::string name;
		Eigen::Vector3d spacing;
		LabelTube tube;
		Eigen::Matrix4d placement;
		double expectedLength;
		/// How far from the axis a node may lie, in working voxels: half a voxel; for an axis on voxel
		/// corners half a face diagonal, for an oblique axis half a voxel diagonal (a digital line can
		/// come no nearer without sub-voxel refinement).
		double maxOffset = 0.5;
	};
	const Eigen::Matrix4d identity = Eigen::Matrix4d::Identity();
	const Eigen::Vector3d half(0.5, 0.5, 0.5);
	// With 0.5 mm voxels and 48 x 24 x 24 voxels, voxel centres lie at odd multiples of 0.25 mm.
	const std::vector<Case> cases = {
		{"odd width, axis on voxel centres", half, {{-9.5, 0.25, 0.25}, {9.5, 0.25, 0.25}, 1.3}, identity, 19.0},
		{"even width, axis on voxel corners", half, {{-9.5, 0.0, 0.0}, {9.5, 0.0, 0.0}, 1.3}, identity, 19.0, std::sqrt(0.5)},
		{"oblique", half, {{-9.0, -3.0, -2.5}, {9.0, 3.0, 2.5}, 1.2}, identity, std::sqrt(18.0 * 18.0 + 36.0 + 25.0), std::sqrt(0.75)},
		{"anisotropic spacing", Eigen::Vector3d(0.4, 0.5, 0.7), {{-7.0, 0.1, 0.2}, {7.0, 0.1, 0.2}, 1.6}, identity, 14.0},
		{"skew placement", half, {{-9.5, 0.0, 0.0}, {9.5, 1.0, 0.5}, 1.3}, skewPlacement(), std::sqrt(19.0 * 19.0 + 1.0 + 0.25), std::sqrt(0.75)},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		LabelTube tube = c.tube;
		// Tubes are given in the image frame; the placement moves them into the world.
		tube.a = (c.placement * tube.a.homogeneous()).head<3>();
		tube.b = (c.placement * tube.b.homogeneous()).head<3>();
		auto set = phantom({48, 24, 24}, c.spacing, {tube}, c.placement);
		const Extraction run = extract(*set);
		ASSERT_EQ(run.status, Algorithm::Success);
		ASSERT_TRUE(run.graph);
		expectGraphInvariants(*run.graph);
		EXPECT_EQ(run.graph->matrixToWorld(), set->matrixToWorld());
		const Shape s = shapeOf(*run.graph);
		EXPECT_EQ(s.components, 1);
		EXPECT_EQ(s.cycles, 0);
		EXPECT_EQ(s.branchPoints, 0);
		EXPECT_EQ(s.endPoints, 2);
		// Each end of the skeleton lies within half a working voxel of the axis's end, inside the
		// round cap or short of it.
		const double working = c.spacing.maxCoeff();
		EXPECT_NEAR(s.length, c.expectedLength, working + 0.01 * c.expectedLength);
		const Eigen::Vector3d along = 0.5 * working * (tube.b - tube.a).normalized();
		const LabelTube reach{tube.a - along, tube.b + along, tube.radius};
		run.graph->forEachNode([&](unsigned long, const Graph::NodeInfo& node) { EXPECT_LE(distanceToSegment(toWorld(*run.graph, node.position), reach), c.maxOffset * working + 1e-9); });
	}
}

TEST(CenterlineGraphExtraction, BranchesLoopsAndSeparateVessels)
{
	const Eigen::Vector3d half(0.5, 0.5, 0.5);
	{
		SCOPED_TRACE("Y bifurcation");
		const std::vector<LabelTube> tubes = {{{-9.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, 1.5}, {{0.0, 0.0, 0.0}, {8.0, 6.0, 0.0}, 1.2}, {{0.0, 0.0, 0.0}, {8.0, -6.0, 0.0}, 1.2}};
		auto set = phantom({48, 40, 20}, half, tubes);
		const Extraction run = extract(*set);
		ASSERT_EQ(run.status, Algorithm::Success);
		const Shape s = shapeOf(*run.graph);
		EXPECT_EQ(s.components, 1);
		EXPECT_EQ(s.cycles, 0);
		EXPECT_EQ(s.branchPoints, 1);
		EXPECT_EQ(s.endPoints, 3);
		const double truth = polylineLength(tubes);
		std::cout << "tree: true length " << truth << " mm, extracted " << s.length << " mm (" << 100.0 * (s.length - truth) / truth << " %)\n";
		EXPECT_NEAR(s.length, truth, 0.08 * truth);
		// Away from the junction, where the three tubes merge, the centerline lies on the axes (within
		// half a face diagonal: the branches run obliquely in their plane).
		run.graph->forEachNode([&](unsigned long, const Graph::NodeInfo& node) {
			const Eigen::Vector3d p = toWorld(*run.graph, node.position);
			if (p.norm() > 3.0)
			{
				EXPECT_LE(distanceToTubes(p, tubes), std::sqrt(0.5) * 0.5 + 1e-9);
			}
		});
	}
	{
		SCOPED_TRACE("torus");
		auto set = phantom({40, 40, 14}, half, polyline(torusPoints(6.0, 64), 1.5));
		Log::Capture capture;
		const Extraction kept = extract(*set);
		ASSERT_EQ(kept.status, Algorithm::Success);
		EXPECT_TRUE(capture.contains(Log::Warning, "Graph is not acyclic."));
		const Shape s = shapeOf(*kept.graph);
		EXPECT_EQ(s.components, 1);
		EXPECT_EQ(s.cycles, 1);
		EXPECT_EQ(s.endPoints, 0);
		// The spanning tree removes the weakest segment of each cycle; a bare ring is one segment, and
		// nothing left is no result.
		const Extraction cut = extract(*set, [](CenterlineGraphExtractionAlgorithm& a) { a.m_removeCycles = true; });
		EXPECT_EQ(cut.status, Algorithm::Error);
		ASSERT_TRUE(cut.graph);
		EXPECT_EQ(cut.graph->numNodes(), 0);
		EXPECT_TRUE(logged(capture, Log::Error, "removeCycles removed the whole graph"));
	}
	{
		SCOPED_TRACE("loop between two branch points");
		std::vector<LabelTube> tubes = {{{-11.0, 0.0, 0.0}, {-6.0, 0.0, 0.0}, 1.2}, {{6.0, 0.0, 0.0}, {11.0, 0.0, 0.0}, 1.2}};
		for (const auto& arc : {polyline({{-6.0, 0.0, 0.0}, {-3.0, 4.0, 0.0}, {3.0, 4.0, 0.0}, {6.0, 0.0, 0.0}}, 1.2), polyline({{-6.0, 0.0, 0.0}, {-3.0, -5.0, 0.0}, {3.0, -5.0, 0.0}, {6.0, 0.0, 0.0}}, 1.2)})
			tubes.insert(tubes.end(), arc.begin(), arc.end());
		auto set = phantom({56, 36, 14}, half, tubes);
		Log::Capture capture;
		const Extraction kept = extract(*set);
		ASSERT_EQ(kept.status, Algorithm::Success);
		const Shape s = shapeOf(*kept.graph);
		EXPECT_EQ(s.components, 1);
		EXPECT_EQ(s.cycles, 1);
		EXPECT_EQ(s.branchPoints, 2);
		EXPECT_EQ(s.endPoints, 2);
		EXPECT_TRUE(capture.contains(Log::Warning, "Graph is not acyclic."));
		capture.clear();
		const Extraction cut = extract(*set, [](CenterlineGraphExtractionAlgorithm& a) { a.m_removeCycles = true; });
		ASSERT_EQ(cut.status, Algorithm::Success);
		EXPECT_FALSE(capture.contains(Log::Warning, "Graph is not acyclic."));
		const Shape t = shapeOf(*cut.graph);
		EXPECT_EQ(t.components, 1);
		EXPECT_EQ(t.cycles, 0);
		EXPECT_EQ(t.endPoints, 2);
	}
	{
		SCOPED_TRACE("two separate vessels");
		const Eigen::Matrix4d m = skewPlacement();
		auto place = [&](const Eigen::Vector3d& p) -> Eigen::Vector3d { return (m * p.homogeneous()).head<3>(); };
		auto set = phantom({48, 32, 16}, half, {{place({-8.0, -4.0, 0.0}), place({8.0, -4.0, 0.0}), 1.3}, {place({-8.0, 4.0, 1.0}), place({8.0, 5.0, 1.0}), 1.3}}, m);
		const Extraction run = extract(*set);
		ASSERT_EQ(run.status, Algorithm::Success);
		const Shape s = shapeOf(*run.graph);
		EXPECT_EQ(s.components, 2);
		EXPECT_EQ(s.endPoints, 4);
		// Combined graphs live in world coordinates.
		EXPECT_EQ(run.graph->matrixToWorld(), Eigen::Matrix4d::Identity());
	}
}

TEST(CenterlineGraphExtraction, HelixLength)
{
	// The thinning keeps the ends, smoothing pulls the curve inwards a little: both shorten it.
	const std::vector<LabelTube> tubes = polyline(helixPoints(5.0, 6.0, 2.0, 96), 1.2);
	auto set = phantom({32, 32, 36}, Eigen::Vector3d(0.5, 0.5, 0.5), tubes);
	const Extraction run = extract(*set);
	ASSERT_EQ(run.status, Algorithm::Success);
	const Shape s = shapeOf(*run.graph);
	EXPECT_EQ(s.components, 1);
	EXPECT_EQ(s.cycles, 0);
	EXPECT_EQ(s.endPoints, 2);
	const double truth = polylineLength(tubes);
	std::cout << "helix: true length " << truth << " mm, extracted " << s.length << " mm (" << 100.0 * (s.length - truth) / truth << " %)\n";
	EXPECT_NEAR(s.length, truth, 0.08 * truth);
}

TEST(CenterlineGraphExtraction, TwoDimensionalBorderAndPixelTypes)
{
	{
		SCOPED_TRACE("2-D label");
		auto set = phantom({60, 40, 1}, Eigen::Vector3d(0.1, 0.1, 1.0), {{{-2.0, -1.0, 0.0}, {2.0, 1.0, 0.0}, 0.5}});
		const Extraction run = extract(*set);
		ASSERT_EQ(run.status, Algorithm::Success);
		EXPECT_EQ(run.graph->dimension(), Graph::Dimension::TwoD);
		const Shape s = shapeOf(*run.graph);
		EXPECT_EQ(s.components, 1);
		EXPECT_EQ(s.endPoints, 2);
		EXPECT_NEAR(s.length, std::sqrt(20.0), 0.1 * std::sqrt(20.0));
	}
	{
		SCOPED_TRACE("tube through the image border");
		auto set = phantom({40, 24, 24}, Eigen::Vector3d(0.5, 0.5, 0.5), {{{-20.0, 0.25, 0.25}, {20.0, 0.25, 0.25}, 1.3}});
		const Extraction run = extract(*set);
		ASSERT_EQ(run.status, Algorithm::Success);
		const Shape s = shapeOf(*run.graph);
		EXPECT_EQ(s.components, 1);
		EXPECT_EQ(s.endPoints, 2);
		// The label ends flat at the border; the thinning stops about a radius before each end.
		EXPECT_GT(s.length, 20.0 - 2.0 * 1.3 - 1.0);
		EXPECT_LT(s.length, 20.0);
	}
	{
		SCOPED_TRACE("float and 16-bit labels are thresholded, 8-bit labels used as they are");
		const LabelTube tube{{-6.0, 0.25, 0.25}, {6.0, 0.25, 0.25}, 1.3};
		for (auto [type, value] : {std::pair{ImageDescriptor::Float, 0.7}, std::pair{ImageDescriptor::UnsignedShort, 1000.0}, std::pair{ImageDescriptor::UnsignedByte, 200.0}})
		{
			auto set = phantom({36, 20, 20}, Eigen::Vector3d(0.5, 0.5, 0.5), {tube}, Eigen::Matrix4d::Identity(), type, value);
			Log::Capture capture;
			const Extraction run = extract(*set);
			ASSERT_EQ(run.status, Algorithm::Success);
			EXPECT_EQ(shapeOf(*run.graph).endPoints, 2);
			EXPECT_EQ(capture.count("looks like an intensity image"), 0);
		}
		// The same tube in a background of many values: within 0 to 1 (a probability map) it is a
		// sound input; running far outside, an intensity image, refused before any work.
		const auto background = [&](double base, double step) {
			auto image = phantom({36, 20, 20}, Eigen::Vector3d(0.5, 0.5, 0.5), {tube}, Eigen::Matrix4d::Identity(), ImageDescriptor::Float, 0.7);
			auto* pixels = dynamic_cast<TypedImage<float>*>(image->get(0)->mem());
			for (std::int64_t i = 0; pixels && i < pixels->numElements(); ++i)
				if (pixels->pointer()[i] == 0.0f)
					pixels->pointer()[i] = static_cast<float>(base + step * static_cast<double>(i % 400));
			return image;
		};
		auto probabilities = background(0.0, 0.001);
		Log::Capture probabilityCapture;
		const Extraction probabilityRun = extract(*probabilities);
		ASSERT_EQ(probabilityRun.status, Algorithm::Success);
		EXPECT_EQ(shapeOf(*probabilityRun.graph).endPoints, 2);
		EXPECT_EQ(probabilityCapture.count("intensity image"), 0);
		for (const auto& [base, step] : {std::pair{-1000.0, 0.5}, std::pair{0.0, 0.01}})
		{
			SCOPED_TRACE(base + 400.0 * step);
			auto intensity = background(base, step);
			Log::Capture intensityCapture;
			const Extraction intensityRun = extract(*intensity);
			EXPECT_EQ(intensityRun.status, Algorithm::InvalidInput);
			EXPECT_FALSE(intensityRun.graph);
			EXPECT_TRUE(logged(intensityCapture, Log::Error, "Cannot extract centerlines: the input is an intensity image, not a label: it holds more than 256 different values"));
			EXPECT_EQ(intensityCapture.count("Resampling from"), 0);
		}
		auto faint = phantom({36, 20, 20}, Eigen::Vector3d(0.5, 0.5, 0.5), {tube}, Eigen::Matrix4d::Identity(), ImageDescriptor::Float, 0.4);
		Log::Capture capture;
		const Extraction run = extract(*faint);
		EXPECT_EQ(run.status, Algorithm::Error);
		EXPECT_TRUE(capture.contains(Log::Warning, "Input label image is empty."));
		ASSERT_TRUE(run.graph);
		EXPECT_EQ(run.graph->numNodes(), 0);
		EXPECT_EQ(run.graph->type(), Graph::Type::Undirected);
	}
}

TEST(CenterlineGraphExtraction, FailuresAndTheirMessages)
{
	const LabelTube tube{{-6.0, 0.25, 0.25}, {6.0, 0.25, 0.25}, 1.3};
	auto set = phantom({36, 20, 20}, Eigen::Vector3d(0.5, 0.5, 0.5), {tube});
	Log::Capture capture;

	SharedImageSet empty;
	EXPECT_EQ(extract(empty).status, Algorithm::Error);
	EXPECT_TRUE(capture.contains(Log::Error, "Empty input image set provided."));

	const Extraction notImplemented = extract(*set, [](CenterlineGraphExtractionAlgorithm& a) { a.m_mode.setValue(static_cast<CenterlineGraphExtractionAlgorithm::Mode>(1)); });
	EXPECT_EQ(notImplemented.status, Algorithm::Error);
	EXPECT_FALSE(notImplemented.graph);
	EXPECT_TRUE(capture.contains(Log::Error, "Not implemented."));

	for (auto configure : std::vector<std::function<void(CenterlineGraphExtractionAlgorithm&)>>{
			 [](CenterlineGraphExtractionAlgorithm& a) { a.m_minPixelResolution = 0; },
			 [](CenterlineGraphExtractionAlgorithm& a) { a.m_minPixelResolution = -3; },
			 [](CenterlineGraphExtractionAlgorithm& a) { a.m_minVesselDiameter = std::numeric_limits<double>::quiet_NaN(); },
			 [](CenterlineGraphExtractionAlgorithm& a) { a.m_minVesselDiameter = std::numeric_limits<double>::infinity(); },
		 })
	{
		const Extraction run = extract(*set, configure);
		EXPECT_EQ(run.status, Algorithm::InvalidInput);
		EXPECT_FALSE(run.graph);
	}

	// A later failing run hands out nothing of the earlier run.
	CenterlineGraphExtractionAlgorithm algorithm(*set);
	algorithm.compute();
	ASSERT_EQ(algorithm.status(), Algorithm::Success);
	algorithm.m_minPixelResolution = 0;
	algorithm.compute();
	EXPECT_EQ(algorithm.status(), Algorithm::InvalidInput);
	EXPECT_TRUE(algorithm.takeOutput().empty());

	// Every component below the minimum: a failure that names the largest piece, with no warning
	// of the empty partition before it, and an empty graph; the pieces that were to be dropped are
	// no result.
	capture.clear();
	const Extraction unpartitioned = extract(*set, [](CenterlineGraphExtractionAlgorithm& a) { a.m_minComponentSize = 100000; });
	EXPECT_EQ(unpartitioned.status, Algorithm::Error);
	EXPECT_FALSE(capture.contains(Log::Warning, "Partitioning failed."));
	EXPECT_TRUE(logged(capture, Log::Error, "minComponentSize (100000) asks for pieces of at least that many nodes, and the largest of its 1 piece has"));
	ASSERT_TRUE(unpartitioned.graph);
	EXPECT_EQ(unpartitioned.graph->numNodes(), 0);

	// Without closing the margin is smaller; a huge spacing rule gives a tiny image in which the
	// tube collapses: no centerline, and the message names the parameter.
	const Extraction unclosed = extract(*set, [](CenterlineGraphExtractionAlgorithm& a) { a.m_closeHolesSize = std::nullopt; });
	EXPECT_EQ(unclosed.status, Algorithm::Success);
	capture.clear();
	const Extraction coarse = extract(*set, [](CenterlineGraphExtractionAlgorithm& a) { a.m_minVesselDiameter = 1.0e12; });
	EXPECT_EQ(coarse.status, Algorithm::Error);
	EXPECT_TRUE(logged(capture, Log::Warning, "times coarser than the image's 0.5 mm, as minVesselDiameter (1e+12 mm)"));
	EXPECT_TRUE(logged(capture, Log::Error, "No centerline found in a label that is not empty: the working grid of 1.67e+11 mm"));

	// A cleaning step that fails ends the run: no half-cleaned graph is handed out as a result.
	struct Refused
	{
		const char* name;
		std::function<void(CenterlineGraphExtractionAlgorithm&)> configure;
		const char* message;
	};
	const Refused refused[] = {
		{"negative pruning sensitivity", [](CenterlineGraphExtractionAlgorithm& a) { a.m_prunePathsSensitivity = -1.0; }, "Parameter \"prunePathsSensitivity\" must be a number of at least 0; got -1."},
		{"NaN pruning sensitivity", [](CenterlineGraphExtractionAlgorithm& a) { a.m_prunePathsSensitivity = std::nan(""); }, "Parameter \"prunePathsSensitivity\" must be a number of at least 0; got nan."},
		{"smoothing beyond numbers", [](CenterlineGraphExtractionAlgorithm& a) { a.m_graphSmoothing = 1e308; }, "Smoothing with graphSmoothing=1e+308 failed"},
		{"closing kernel beyond memory", [](CenterlineGraphExtractionAlgorithm& a) { a.m_closeHolesSize = std::numeric_limits<int>::max(); }, "closeHolesSize=2147483647 adds 2147483649 voxels of margin on each side"},
	};
	for (const Refused& r : refused)
	{
		SCOPED_TRACE(r.name);
		capture.clear();
		const Extraction run = extract(*set, r.configure);
		EXPECT_EQ(run.status, Algorithm::InvalidInput);
		EXPECT_FALSE(run.graph);
		EXPECT_TRUE(logged(capture, Log::Error, r.message));
	}
}

TEST(CenterlineGraphExtraction, CompatibilityAndParameters)
{
	auto set = phantom({8, 8, 8}, Eigen::Vector3d::Ones(), {});
	Algorithm* created = nullptr;
	EXPECT_TRUE(CenterlineGraphExtractionAlgorithm::createCompatible(DataList{set.get()}, &created));
	ASSERT_TRUE(created);
	std::unique_ptr<Algorithm> owned(created);
	EXPECT_FALSE(CenterlineGraphExtractionAlgorithm::createCompatible(DataList{set.get(), set.get()}, nullptr));
	SharedImageSet empty;
	EXPECT_FALSE(CenterlineGraphExtractionAlgorithm::createCompatible(DataList{&empty}, nullptr));
	std::vector<std::string> names;
	for (const ParameterBase* p : owned->parameters())
		names.push_back(p->name());
	EXPECT_EQ(names, (std::vector<std::string>{"mode", "labelProcessing", "minVesselDiameter", "minPixelResolution", "minComponentSize", "closeHolesSize", "graphSmoothing",
						 "prunePathsSensitivity", "removeCycles", "addLabelID"}));
	EXPECT_EQ(owned->parameter("minPixelResolution")->attribute("hidden"), "true");
	EXPECT_EQ(owned->parameter("mode")->attribute("values"), "Skeletonization");
}

namespace
{
	/// A binary tree of the given depth from root along direction: each vessel forks into two at
	/// 35 degrees to it, in planes turned by 90 degrees from one level to the next, and narrows by
	/// 0.85 down to minRadius. Its forks lie well apart: 2^depth - 1 branch points, 2^depth + 1 ends.
	void growTree(std::vector<LabelTube>& tubes, const Eigen::Vector3d& root, const Eigen::Vector3d& direction, const Eigen::Vector3d& side, double length, double radius, double minRadius, int depth)
	{
		const Eigen::Vector3d end = root + length * direction;
		tubes.push_back({root, end, radius});
		if (depth == 0)
			return;
		const double angle = 35.0 * std::numbers::pi / 180.0;
		const Eigen::Vector3d next = direction.cross(side).normalized();
		for (double sign : {-1.0, 1.0})
			growTree(tubes, end, (std::cos(angle) * direction + sign * std::sin(angle) * side).normalized(), next, 0.85 * length, std::max(minRadius, 0.85 * radius), minRadius, depth - 1);
	}
}

TEST(CenterlineGraphExtraction, RoughVesselsKeepTheirBranchPoints)
{
	// A tree of vessels of radius 1.05 to 0.75 mm on 0.5 mm voxels whose boundary carries about a
	// voxel of noise, as a thresholded scan's does: after pruning, the graph has the tree's branch
	// and end points, with no spur left on a vessel.
	std::vector<LabelTube> tubes;
	growTree(tubes, Eigen::Vector3d(-14.0, -2.0, 0.0), Eigen::Vector3d::UnitX(), Eigen::Vector3d::UnitY(), 9.0, 1.05, 0.75, 3);
	ImageDescriptor d(ImageDescriptor::UnsignedByte, Vector3i64(72, 64, 64));
	d.spacing = Eigen::Vector3d::Constant(0.5);
	int falseBranches = 0;
	for (std::uint64_t seed = 0; seed <= 8; ++seed)
	{
		SCOPED_TRACE("seed " + std::to_string(seed));
		auto set = labelSet(paintRoughLabelTubes(ImageDescriptorWorld(d), tubes, seed == 0 ? 0.0 : 0.375, seed));
		const Extraction run = extract(*set);
		ASSERT_EQ(run.status, Algorithm::Success);
		const Shape s = shapeOf(*run.graph);
		EXPECT_EQ(s.components, 1);
		EXPECT_EQ(s.cycles, 0);
		EXPECT_GE(s.branchPoints, 7);
		EXPECT_EQ(s.endPoints - 9, s.branchPoints - 7);
		if (seed == 0)
		{
			EXPECT_EQ(s.branchPoints, 7);	// the smooth tree
		}
		else
			falseBranches += s.branchPoints - 7;
	}
	// Without a rule for the spurs that bumps leave: 14 spurs in these eight rough runs.
	std::cout << "rough tree: " << falseBranches << " false branch points in 8 runs of 7 true ones\n";
	EXPECT_LE(falseBranches, 1);
}

TEST(CenterlineGraphExtraction, CloseThinJunctionsStayTwo)
{
	// A thin vessel (radius 0.58 mm) forks, and one of its branches forks again 1.9 mm further on:
	// two branch points, not one cluster of two touching ones, wherever the grid lies. The rough case
	// (a thicker parent, half a voxel of noise on the boundary) grows a spur from a bump beside the
	// first fork, 0.8 mm from it, which must go as a bump without taking the fork with it.
	struct Case
	{
		std::string name;
		Eigen::Vector3d between, side, first, second;	// directions of the vessels from the forks
		double parentRadius = 0.58, noise = 0.0;
		std::uint64_t seed = 0;
	};
	const std::vector<Case> cases = {
		{"in a plane, forward", {1.0, -0.5, 0.0}, {1.0, 1.0, 0.0}, {1.0, -1.5, 0.0}, {1.5, 0.2, 0.0}},
		{"in a plane, wide", {1.0, -1.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, -1.0, 0.0}, {1.0, 0.0, 0.0}},
		{"second fork turned", {1.0, -0.5, 0.0}, {1.0, 1.0, 0.0}, {1.0, -0.5, 1.0}, {1.0, -0.5, -1.0}},
		{"in a plane, forward, thicker parent, rough", {1.0, -0.5, 0.0}, {1.0, 1.0, 0.0}, {1.0, -1.5, 0.0}, {1.5, 0.2, 0.0}, 1.0, 0.25, 4},
	};
	const double radius = 0.58, apart = 1.9;
	ImageDescriptor d(ImageDescriptor::UnsignedByte, Vector3i64(44, 36, 36));
	d.spacing = Eigen::Vector3d::Constant(0.5);
	for (const Case& c : cases)
		for (const Eigen::Vector3d& shift : {Eigen::Vector3d(0.0, 0.0, 0.0), Eigen::Vector3d(0.25, 0.25, 0.25), Eigen::Vector3d(0.1, 0.2, 0.3), Eigen::Vector3d(0.0, 0.25, 0.1)})
		{
			SCOPED_TRACE(c.name + ", shifted by (" + std::to_string(shift.x()) + ", " + std::to_string(shift.y()) + ", " + std::to_string(shift.z()) + ")");
			const Eigen::Vector3d fork = Eigen::Vector3d(-2.0, 0.0, 0.0) + shift, next = fork + apart * c.between.normalized();
			const std::vector<LabelTube> tubes = {{fork - Eigen::Vector3d(7.0, 0.0, 0.0), fork, c.parentRadius}, {fork, fork + 6.0 * c.side.normalized(), radius}, {fork, next, radius},
												  {next, next + 6.0 * c.first.normalized(), radius}, {next, next + 6.0 * c.second.normalized(), radius}};
			auto set = c.noise > 0.0 ? labelSet(paintRoughLabelTubes(ImageDescriptorWorld(d), tubes, c.noise, c.seed)) : phantom(d.dimensions(), d.spacing, tubes);
			const Extraction run = extract(*set);
			ASSERT_EQ(run.status, Algorithm::Success);
			const Graph& g = *run.graph;
			const Shape s = shapeOf(g);
			EXPECT_EQ(s.cycles, 0);
			EXPECT_EQ(s.endPoints, 4);
			std::vector<unsigned long> branchPoints;
			g.forEachNode([&](unsigned long id, const Graph::NodeInfo&, const Graph::Adjacency& adjacency) {
				if (adjacency.size() >= 3)
					branchPoints.push_back(id);
			});
			ASSERT_EQ(branchPoints.size(), 2u);
			EXPECT_EQ(g.neighborhood(branchPoints[0]).count(branchPoints[1]), 0u);
			const double distance = (toWorld(g, g.nodeInfo(branchPoints[0]).position) - toWorld(g, g.nodeInfo(branchPoints[1]).position)).norm();
			EXPECT_GE(distance, 0.5 * apart);
			EXPECT_LE(distance, 1.5 * apart);
		}
}
