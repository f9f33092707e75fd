// GraphToLabelMapAlgorithmTest.cpp - the CPU rasteriser against double-precision capsules and
// cylinders over a table of shapes and grids, its independence of the thread count, and the
// algorithm's grid, messages, statuses and compatibility.
#include "extraction/EdgeRasterizer.h"
#include "extraction/GraphToLabelMapAlgorithm.h"

#include "RasterCases.h"

#include "sdk/core/Log.h"
#include "sdk/lib/SharedImageSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <tuple>

using namespace Tervanix;
using namespace Tervanix::RasterCases;
using Mode = GraphToLabelMapAlgorithm::Mode;

namespace
{
	/// The edge-length unit of one voxel's volume, in world units.
	double scaledUnit(const Eigen::Vector3d& s) { return std::cbrt(s.x() * s.y() * s.z()); }

	/// World position of a voxel centre.
	Eigen::Vector3d centreOf(const ImageDescriptorWorld& g, std::int64_t x, std::int64_t y, std::int64_t z)
	{
		// Integer pixel indices passed through pixelToWorld give the world position that the
		// voxel's label is judged at, so both references sample exactly one point per voxel.
		return g.pixelToWorld(Eigen::Vector3d(double(x), double(y), double(z)));
	}

	// Drops edges whose two ends coincide; the cylinder reference divides by the edge length,
	// which would be zero for them, and a shape with only such edges must label nothing.
	std::vector<WorldEdge> realEdges(const Shape& shape)
	{
		std::vector<WorldEdge> edges;
		for (const WorldEdge& e : shape.edges)
			if (e.a != e.b)
				edges.push_back(e);
		return edges;
	}

	/// Counts the voxels labelled against the reference; every voxel is checked.
	struct Mismatches
	{
		int missing = 0;	///< should be 1 and is 0
		int extra = 0;		///< should be 0 and is 1
		// Voxels whose value is exactly 1; used to check that a shape without real edges labels
		// nothing.
		std::int64_t labelled = 0;
	};

	/// Checks every voxel of the label image against a reference that tells, for a world point and
	/// an edge, whether the point is surely inside and whether it may be inside (rounding, reach).
	template <typename Reference>
	Mismatches compare(const SharedImage& image, const std::vector<WorldEdge>& edges, Reference reference)
	{
		// A voxel counts as missing when some edge surely holds it and it is off; it counts as
		// extra when it is on and no edge may hold it. Voxels in the band between the two are
		// never counted.
		Mismatches m;
		const ImageDescriptorWorld g = image.descriptorWorld();
		const auto* labels = image.typedMem<unsigned char>();
		for (std::int64_t z = 0; z < g.slices(); ++z)
			for (std::int64_t y = 0; y < g.height(); ++y)
				for (std::int64_t x = 0; x < g.width(); ++x)
				{
					const Eigen::Vector3d p = centreOf(g, x, y, z);
					bool surelyIn = false;
					bool maybeIn = false;
					for (const WorldEdge& e : edges)
					{
						// The tolerance grows with the radius: a diameter of 4 gives 1e-4 * (1 +
						// 2) = 3e-4 world units on either side of the boundary.
						const auto [sure, maybe] = reference(p, e, 1e-4 * (1.0 + 0.5 * e.diameter));
						surelyIn = surelyIn || sure;
						maybeIn = maybeIn || maybe;
					}
					// Only the value 1 counts as labelled; any other value reads as empty.
					const bool on = labels->value(x, y, z) == 1;
					m.labelled += on;
					m.missing += surelyIn && !on;
					m.extra += on && !maybeIn;
				}
		return m;
	}

	/// Centerline: exactly the voxel centres within the radius of a segment, up to rounding.
	Mismatches compareCapsules(const SharedImage& image, const std::vector<WorldEdge>& edges)
	{
		return compare(image, edges, [](const Eigen::Vector3d& p, const WorldEdge& e, double tol) {
			const double d = distanceToSegment(p, e.a, e.b);
			const double r = 0.5 * e.diameter;
			// With r = 1.5 the tolerance is 2.5e-4: a centre 1.4997 from the segment must be on,
			// one at 1.5002 may be either, and one at 1.5003 must be off.
			return std::pair(d <= r - tol, d <= r + tol);
		});
	}

	/// Vessel: every centre inside a cylinder is labelled; nothing lies farther than the radius from
	/// an axis or beyond the slab reach past an end.
	Mismatches compareCylinders(const SharedImage& image, const std::vector<WorldEdge>& edges)
	{
		// Past an end the end sample's slab reaches 2.5 scaled units, the sample itself lying up to
		// half a step inside.
		const double reach = 3.0 * scaledUnit(image.descriptor().spacing);
		// Spacing (1, 1, 2) gives a scaled unit of cbrt(2) ≈ 1.26, so the reach past each end is
		// about 3.78 world units.
		return compare(image, edges, [reach](const Eigen::Vector3d& p, const WorldEdge& e, double tol) {
			const Eigen::Vector3d ab = e.b - e.a;
			const double len = ab.norm();
			// t is the distance along the axis from a, in world units, and perp is what is left
			// after removing that axial part; sure needs both ends shrunk by the tolerance, maybe
			// lets t run the reach past either end.
			const double t = (p - e.a).dot(ab) / len;
			const double perp = (p - e.a - t / len * ab).norm();
			const double r = 0.5 * e.diameter;
			return std::pair(perp <= r - tol && t >= tol && t <= len - tol, perp <= r + tol && t >= -reach && t <= len + reach);
		});
	}

	Graph::EdgeInfo withDiameter(const Graph& g, double diameter)
	{
		Graph::EdgeInfo info;
		// Every edge feature starts at zero and only the diameter is set; the dereference assumes
		// the graph has a diameter feature.
		info.features.assign(g.edgeFeatureDescriptors().size(), 0.0);
		info.features[static_cast<std::size_t>(*g.getEdgeFeatureIdx("diameter"))] = diameter;
		return info;
	}

	/// Two nodes joined by one edge.
	std::unique_ptr<Graph> segment(const Eigen::Vector3d& a, const Eigen::Vector3d& b, double diameter)
	{
		// A one-edge shape named "segment", built by the same helper as the table of shapes.
		return graphOf({"segment", {{a, b, diameter}}});
	}
}

TEST(GraphToLabelMap, CpuShapesMatchCapsulesAndCylinders)
{
	// Every grid is paired with every shape, and the trace names the pair of any failure.
	for (const Grid& grid : grids())
		for (const Shape& shape : shapes())
		{
			SCOPED_TRACE(grid.name + " / " + shape.name);
			// The log messages of each case are captured and never inspected.
			Log::Capture quiet;
			const auto graph = graphOf(shape);
			const ImageDescriptorWorld target = targetOf(grid);
			const std::vector<WorldEdge> edges = realEdges(shape);

			const auto capsule = rasterise(*graph, target, Mode::Centerline, true);
			ASSERT_TRUE(capsule);
			// The label map must take the target's dimensions and world matrix exactly, not a grid
			// of its own.
			EXPECT_EQ(capsule->descriptor().dimensions(), target.dimensions());
			EXPECT_TRUE(capsule->matrixToWorld().isApprox(target.matrixToWorld()));
			const Mismatches c = compareCapsules(*capsule, edges);
			EXPECT_EQ(c.missing, 0);
			EXPECT_EQ(c.extra, 0);
			// With no real edges the capsule reference expects nothing, so any labelled voxel at
			// all is a failure.
			if (edges.empty())
			{
				EXPECT_EQ(c.labelled, 0);
			}

			const auto vessel = rasterise(*graph, target, Mode::Vessel, true);
			ASSERT_TRUE(vessel);
			// Vessel mode is checked only for missing and extra voxels; the reach past the ends
			// allows its slab-shaped end caps.
			const Mismatches v = compareCylinders(*vessel, edges);
			EXPECT_EQ(v.missing, 0);
			EXPECT_EQ(v.extra, 0);
		}
}

TEST(GraphToLabelMap, VesselHasNoGapsAtLargeWorldSpacing)
{
	// 20 world units per voxel: a sample step in world units would leave slabs 10 scaled units apart.
	for (double spacing : {4.0, 20.0})
	{
		SCOPED_TRACE(spacing);
		// Edge, diameter and grid all scale with the spacing, so in voxel units every run sees the
		// same segment with a radius of 2.2 voxels.
		const auto graph = segment(Eigen::Vector3d(-9, -5, -3) * spacing, Eigen::Vector3d(8, 6, 2) * spacing, 4.4 * spacing);
		ImageDescriptor d(ImageDescriptor::UnsignedByte, Vector3i64(26, 20, 16), 1);
		d.setSpacing(Eigen::Vector3d::Constant(spacing));
		const auto vessel = rasterise(*graph, ImageDescriptorWorld(d), Mode::Vessel, true);
		ASSERT_TRUE(vessel);
		const Mismatches v = compareCylinders(*vessel, {{Eigen::Vector3d(-9, -5, -3) * spacing, Eigen::Vector3d(8, 6, 2) * spacing, 4.4 * spacing}});
		EXPECT_EQ(v.missing, 0);
		EXPECT_EQ(v.extra, 0);
	}
}

TEST(GraphToLabelMap, ThreadCountDoesNotChangeTheClasses)
{
	// Records in pixel space straight from world edges; grids of 20 slices and of one slice.
	using detail::EdgeRasterizer;
	// Node 3 lies at y = -4, outside every grid, and the last edge joins node 3 to itself.
	std::vector<Eigen::Vector4f> nodes = {{2.3f, 3.1f, 1.2f, 1.0f}, {17.8f, 14.2f, 17.9f, 0.0f}, {5.0f, 15.5f, 9.7f, 1.0f}, {30.0f, -4.0f, 4.4f, 1.0f}, {9.0f, 9.0f, 0.0f, 1.0f}};
	std::vector<Eigen::Vector2i> edges = {{0, 1}, {1, 2}, {2, 3}, {4, 0}, {3, 3}};
	std::vector<float> radii = {4.6f, 0.4f, 1.7f, 6.2f, 2.0f};
	// Short edges of every direction and small radii, whose slab-shaped ends reach farthest past
	// their end points in z.
	std::mt19937 random(13);
	std::uniform_real_distribution<float> position(-2.0f, 24.0f), offset(-4.0f, 4.0f), radius(0.0f, 3.0f);
	for (int i = 0; i < 24; ++i)
	{
		const Eigen::Vector4f a(position(random), position(random), position(random), 1.0f);
		nodes.push_back(a);
		nodes.push_back(a + Eigen::Vector4f(offset(random), offset(random), offset(random), 0.0f));
		edges.emplace_back(int(nodes.size()) - 2, int(nodes.size()) - 1);
		radii.push_back(radius(random));
	}
	// Edges along an axis or almost along x (the row intervals' special cases), through voxel
	// centres: a radius that reaches centres exactly, one just short of the centres at sqrt(5),
	// and thick edges whose rows the capsule fills.
	std::uniform_real_distribution<float> thick(3.0f, 6.0f);
	// Just under sqrt(5) ≈ 2.2360680, so centres one voxel off in one direction and two in the
	// other stay outside.
	const float justShort = 2.236067f;
	const std::vector<std::tuple<Eigen::Vector4f, Eigen::Vector4f, float>> special = {{{3, 6, 7, 1}, {15, 6, 7, 1}, justShort}, {{9, 2, 14, 1}, {9, 16, 14, 1}, 2.0f},
		{{17, 14, 1, 1}, {17, 14, 15, 1}, justShort}, {{2, 15, 17, 1}, {19, 15.00001f, 17, 1}, thick(random)}, {{18, 2, 17, 1}, {4, 2, 17.00002f, 1}, justShort},
		{{1, 15, 3, 1}, {20, 15, 3, 1}, thick(random)}};
	for (const auto& [a, b, r] : special)
	{
		nodes.push_back(a);
		nodes.push_back(b);
		edges.emplace_back(int(nodes.size()) - 2, int(nodes.size()) - 1);
		radii.push_back(r);
	}
	// The identity makes the node coordinates themselves the pixel coordinates.
	const Eigen::Matrix4d toPixel = Eigen::Matrix4d::Identity();
	// Each metric has a product of about 1 (0.62996² · 2.51984 ≈ 1 and 1.5874² · 0.39685 ≈ 1), so
	// only the anisotropy changes between them.
	for (const Vector3i64& dims : {Vector3i64(22, 19, 20), Vector3i64(21, 18, 1)})
		for (const Eigen::Vector3d& metric : {Eigen::Vector3d(1, 1, 1), Eigen::Vector3d(0.62996, 0.62996, 2.51984), Eigen::Vector3d(1.5874, 1.5874, 0.39685)})
			for (EdgeRasterizer::Shape shape : {EdgeRasterizer::Shape::Centerline, EdgeRasterizer::Shape::Vessel})
			{
				SCOPED_TRACE(testing::Message() << dims.transpose() << " metric " << metric.transpose() << " shape " << int(shape));
				// The float argument is the square root of the smallest metric entry, e.g.
				// sqrt(0.62996) ≈ 0.794.
				const EdgeRasterizer rasterizer(nodes, edges, radii, int(edges.size()), dims, toPixel, metric, float(std::sqrt(metric.minCoeff())), shape);
				// The single-thread result is the reference; at least one voxel of class 0 keeps
				// the comparisons from passing on empty output.
				const std::vector<std::uint32_t> one = rasterizer.classify(1);
				EXPECT_GT(std::count(one.begin(), one.end(), 0u), 0);
				const auto labels = EdgeRasterizer::labelsFromClasses(one, dims);
				// dims.z() + 3 asks for more threads than there are slices, 23 for the full grid
				// and 4 for the single slice.
				for (int threads : {1, 2, 3, 8, int(dims.z()) + 3})
				{
					SCOPED_TRACE(threads);
					// With one thread, classify would only be compared with itself.
					if (threads > 1)
					{
						EXPECT_TRUE(rasterizer.classify(threads) == one);
					}
					// The labels made without the class buffer are the same.
					const auto direct = rasterizer.rasterize(threads);
					// The two label buffers are compared element by element.
					EXPECT_TRUE(std::equal(direct->pointer(), direct->pointer() + direct->numElements(), labels->pointer()));
				}
			}
}

TEST(GraphToLabelMap, BoundaryVoxelsAndRadiusZero)
{
	// An edge through voxel centres along x in a unit grid: the centre at exactly r is inside, the
	// one at exactly r + 1 gets the outer class.
	using detail::EdgeRasterizer;
	const std::vector<Eigen::Vector4f> nodes = {{2.0f, 5.0f, 5.0f, 1.0f}, {8.0f, 5.0f, 5.0f, 1.0f}};
	const std::vector<Eigen::Vector2i> edges = {{0, 1}};
	const Vector3i64 dims(12, 12, 12);
	// Classes are stored with x fastest, then y, then z, over the 12 × 12 × 12 grid.
	auto at = [&](const std::vector<std::uint32_t>& c, int x, int y, int z) { return c[std::size_t((z * 12 + y) * 12 + x)]; };
	for (EdgeRasterizer::Shape shape : {EdgeRasterizer::Shape::Centerline, EdgeRasterizer::Shape::Vessel})
	{
		const EdgeRasterizer r2(nodes, edges, {2.0f}, 1, dims, Eigen::Matrix4d::Identity(), Eigen::Vector3d::Ones(), 1.0f, shape);
		const auto c = r2.classify(3);
		EXPECT_EQ(at(c, 5, 7, 5), 0u);	// 2 from the axis
		EXPECT_EQ(at(c, 5, 8, 5), 1u);	// 3 = r + 1
		// At distance 4 the voxel is past r + 1 = 3 and gets no class at all.
		EXPECT_EQ(at(c, 5, 9, 5), EdgeRasterizer::nothing);

		const EdgeRasterizer r0(nodes, edges, {0.0f}, 1, dims, Eigen::Matrix4d::Identity(), Eigen::Vector3d::Ones(), 1.0f, shape);
		const auto z = r0.classify(2);
		// With radius 0 the centres on the segment are still class 0 and their neighbours at
		// distance 1 are class 1.
		EXPECT_EQ(at(z, 4, 5, 5), 0u);	// on the segment
		EXPECT_EQ(at(z, 4, 6, 5), 1u);
	}
	// Radius 0, Centerline: the voxel centres on the segment and nothing else.
	const EdgeRasterizer r0(nodes, edges, {0.0f}, 1, dims, Eigen::Matrix4d::Identity(), Eigen::Vector3d::Ones(), 1.0f, EdgeRasterizer::Shape::Centerline);
	const auto labels = EdgeRasterizer::labelsFromClasses(r0.classify(1), dims);
	int on = 0;
	for (std::int64_t i = 0; i < labels->numElements(); ++i)
		on += labels->pointer()[i];
	// The sum is 7, from the centres x = 2 to 8 at y = z = 5; their class-1 neighbours must
	// therefore stay 0 in the labels.
	EXPECT_EQ(on, 7);	// x centres 2.5 .. 8.5 in shifted coordinates

	// Radii that mean nothing and ends that are not finite leave no record.
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const float inf = std::numeric_limits<float>::infinity();
	// Five edges, none of which may give a record: radius -1, radius NaN, radius infinity, an end
	// node with a NaN x, and an end index 7 past the three nodes.
	const EdgeRasterizer bad({{1, 1, 1, 1}, {5, 5, 5, 1}, {nan, 0, 0, 1}}, {{0, 1}, {0, 1}, {0, 1}, {0, 2}, {0, 7}}, {-1.0f, nan, inf, 1.0f, 1.0f}, 5, dims,
		Eigen::Matrix4d::Identity(), Eigen::Vector3d::Ones(), 1.0f, EdgeRasterizer::Shape::Vessel);
	EXPECT_TRUE(bad.records().empty());
}

TEST(GraphToLabelMap, GridWithoutTargetAndWarnings)
{
	struct Case
	{
		std::string name;
		double spacing;
		std::vector<double> diameters;	// edges along x from 0 to 10, stacked in y
		Vector3i64 dims;
		std::vector<std::string> warnings;
	};
	// The expected sizes match ceil(extent / spacing) + 2 · (2 + ceil(radius / spacing)) on each
	// axis, e.g. 10 + 2 · (2 + 2) = 18 in x for radius 1.5, and 1 + 2 · 3 = 7 for the coarse
	// case's tiny extents.
	const std::vector<Case> cases = {
		{"extent 10, radius 1.5", 1.0, {3.0}, Vector3i64(18, 8, 8), {}},
		{"spacing 0.5, diameter 1", 0.5, {1.0}, Vector3i64(26, 6, 6), {}},
		{"all zero", 1.0, {0.0, 0.0}, Vector3i64(14, 5, 4), {"All graph edge diameters are zero.", "Smallest radius 0 is smaller than one scaled unit, consider increasing the resolution."}},
		{"thin", 1.0, {0.5}, Vector3i64(16, 6, 6), {"Smallest radius 0.25 is smaller than one scaled unit, consider increasing the resolution."}},
		{"no edges", 1.0, {}, Vector3i64(14, 4, 4), {"All graph edge diameters are zero."}},
		// Radii round to almost nothing in scaled units, yet the diameters are not zero.
		{"coarse", 1e30, {1.0, 2.0}, Vector3i64(7, 7, 6), {"Smallest radius 5e-31 is smaller than one scaled unit, consider increasing the resolution."}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		Graph g(Graph::Type::Undirected, Graph::Dimension::ThreeD);
		// With no diameters the two nodes still set an extent of 10 in x, but no edge joins them.
		if (c.diameters.empty())
		{
			g.addNode(Graph::NodeInfo(Eigen::Vector3d(0, 0, 0), {}));
			g.addNode(Graph::NodeInfo(Eigen::Vector3d(10, 0, 0), {}));
		}
		for (std::size_t i = 0; i < c.diameters.size(); ++i)
		{
			const unsigned long a = g.addNode(Graph::NodeInfo(Eigen::Vector3d(0, double(i), 0), {}));
			const unsigned long b = g.addNode(Graph::NodeInfo(Eigen::Vector3d(10, double(i), 0), {}));
			g.addEdge(a, b, withDiameter(g, c.diameters[i]));
		}
		Log::Capture log;
		// Without a target image the grid comes from the graph's bounds and m_spacing.
		GraphToLabelMapAlgorithm algorithm(g, std::nullopt);
		algorithm.m_spacing = c.spacing;
		algorithm.m_forceCPU = true;
		algorithm.compute();
		ASSERT_EQ(algorithm.status(), Algorithm::Success);
		int warnings = 0;
		for (const Log::Message& m : log.messages())
			warnings += m.level == Log::Warning;
		// The number of warnings must match exactly, so an extra warning fails the case as much as
		// a missing one.
		EXPECT_EQ(warnings, int(c.warnings.size()));
		for (const std::string& w : c.warnings)
			EXPECT_TRUE(log.contains(Log::Warning, w)) << w;
		EXPECT_EQ(log.count("OpenGL"), 0);	// forceCPU: no fallback line

		const SharedImage* image = algorithm.output()->get(0);
		EXPECT_EQ(image->descriptor().dimensions(), c.dims);
		EXPECT_EQ(image->descriptor().pixelType, ImageDescriptor::UnsignedByte);
		EXPECT_EQ(image->descriptor().spacing, Eigen::Vector3d::Constant(c.spacing));
		// The translation of the world matrix equals the centre of the graph's bounds, so the grid
		// is centred on the graph.
		EXPECT_TRUE((image->matrixToWorld().block<3, 1>(0, 3).isApprox(g.bounds().center())));
	}
}

TEST(GraphToLabelMap, SpacingsThatFloatsCannotHoldAreRefused)
{
	const auto graph = segment(Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(6, 0, 0), 2.0);
	// 1e308 and 1e38 lie above the largest allowed spacing of 8.5e37, and 1e-39 and 1e-300 lie
	// below the smallest of 1.2e-38.
	for (double spacing : {1e308, 1e38, 1e-39, 1e-300})
	{
		SCOPED_TRACE(spacing);
		Log::Capture log;
		GraphToLabelMapAlgorithm algorithm(*graph, std::nullopt);
		algorithm.m_spacing = spacing;
		algorithm.m_forceCPU = true;
		algorithm.compute();
		EXPECT_EQ(algorithm.status(), Algorithm::InvalidInput);
		EXPECT_EQ(log.count("cannot be represented; the grid keeps spacings and voxel coordinates as 32-bit floats, which allow spacings from 1.2e-38 to 8.5e+37"), 1);
		// The spacing is refused before diameters are looked at, so the zero-diameter warning
		// never appears.
		EXPECT_EQ(log.count("diameters are zero"), 0);
		// No earlier run succeeded, so there is no output at all.
		EXPECT_EQ(algorithm.output(), nullptr);
	}
}

TEST(GraphToLabelMap, AnisotropicTargetScalesTheRadius)
{
	const auto graph = segment(Eigen::Vector3d(-5, 0, 0), Eigen::Vector3d(5, 0, 0), 2.0);
	ImageDescriptor d(ImageDescriptor::UnsignedByte, Vector3i64(16, 12, 8), 1);
	d.setSpacing(Eigen::Vector3d(1, 1, 2));
	Log::Capture log;
	const auto image = rasterise(*graph, ImageDescriptorWorld(d), Mode::Centerline, true);
	// The scaled unit is cbrt(1 · 1 · 2) ≈ 1.26, so a radius of 1 is 1 / 1.26 ≈ 0.794 scaled units
	// and warns.
	EXPECT_TRUE(log.contains(Log::Warning, "Smallest radius 0.794 is smaller than one scaled unit, consider increasing the resolution."));
	ASSERT_TRUE(image);
	EXPECT_EQ(image->descriptor().spacing, Eigen::Vector3d(1, 1, 2));
}

TEST(GraphToLabelMap, RefusedInputsKeepTheEarlierOutput)
{
	const auto graph = segment(Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(10, 0, 0), 2.0);
	const double nan = std::numeric_limits<double>::quiet_NaN();
	const double inf = std::numeric_limits<double>::infinity();
	struct Case
	{
		std::string name;
		std::function<void(GraphToLabelMapAlgorithm&)> set;
		int status;
		std::string message;
	};
	const std::vector<Case> cases = {
		{"spacing 0", [](auto& a) { a.m_spacing = 0.0; }, Algorithm::InvalidInput, "Graph to label map: spacing must be positive and finite, got 0"},
		{"spacing -1", [](auto& a) { a.m_spacing = -1.0; }, Algorithm::InvalidInput, "Graph to label map: spacing must be positive and finite, got -1"},
		{"spacing NaN", [&](auto& a) { a.m_spacing = nan; }, Algorithm::InvalidInput, "Graph to label map: spacing must be positive and finite, got nan"},
		{"spacing inf", [&](auto& a) { a.m_spacing = inf; }, Algorithm::InvalidInput, "Graph to label map: spacing must be positive and finite, got inf"},
		{"mode 2", [](auto& a) { a.m_mode = Mode(2); }, Algorithm::InvalidInput, "Graph to label map: mode 2 is neither 0 (Centerline) nor 1 (Vessel)"},
		{"side too large", [](auto& a) { a.m_spacing = 1e-9; }, Algorithm::Error, ") is too large"},
		{"cannot allocate", [](auto& a) { a.m_spacing = 1e-5; }, Algorithm::Error, "Graph to label map: a grid of 1200004 x 200004 x 200004 voxels needs 4.8e+07 GB, more than the machine's "},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		GraphToLabelMapAlgorithm algorithm(*graph, std::nullopt);
		algorithm.m_forceCPU = true;
		algorithm.compute();
		// A successful first run leaves an output that each refused second run must leave in
		// place.
		ASSERT_EQ(algorithm.status(), Algorithm::Success);
		const SharedImageSet* before = algorithm.output();
		c.set(algorithm);
		Log::Capture log;
		algorithm.compute();
		EXPECT_EQ(algorithm.status(), c.status);
		// On failure the last captured message is printed, showing what was logged instead.
		EXPECT_EQ(log.count(c.message), 1) << (log.messages().empty() ? "" : log.messages().back().text);
		EXPECT_EQ(algorithm.output(), before);
	}

	Graph empty(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	Graph noDiameter(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	// With the descriptors cleared the graph has no diameter feature to find.
	noDiameter.clearFeatureDescriptors();
	noDiameter.addNode(Graph::NodeInfo(Eigen::Vector3d::Zero(), {}));
	const auto displaced = segment(Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(6, std::numeric_limits<double>::infinity(), 0), 2.0);
	for (auto [g, message] : {std::pair<const Graph*, const char*>{&empty, "Graph has no nodes"}, {&noDiameter, "Graph does not have a diameter feature."},
			 {displaced.get(), "Graph to label map needs finite node positions, but node 2 lies at (6, inf, 0); the graph is unchanged."}})
	{
		Log::Capture log;
		GraphToLabelMapAlgorithm algorithm(*g, std::nullopt);
		algorithm.compute();
		EXPECT_EQ(algorithm.status(), Algorithm::InvalidInput);
		EXPECT_TRUE(log.contains(Log::Error, message));
		EXPECT_EQ(algorithm.output(), nullptr);
		// Without any output, taking it hands back an empty list.
		EXPECT_TRUE(algorithm.takeOutput().empty());
	}
}

TEST(GraphToLabelMap, RunsAgainAndHandsOutOnce)
{
	const auto graph = segment(Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(6, 0, 0), 2.0);
	GraphToLabelMapAlgorithm algorithm(*graph, std::nullopt);
	algorithm.m_forceCPU = true;
	// The second run in Vessel mode replaces the first result; only one image set is handed out.
	algorithm.compute();
	algorithm.m_mode = Mode::Vessel;
	algorithm.compute();
	EXPECT_EQ(algorithm.status(), Algorithm::Success);
	OwningDataList out = algorithm.takeOutput();
	ASSERT_EQ(out.size(), 1u);
	// After the output has been taken, the algorithm holds nothing and a second take is empty.
	EXPECT_EQ(algorithm.output(), nullptr);
	EXPECT_TRUE(algorithm.takeOutput().empty());
}

TEST(GraphToLabelMap, CompatibilityAndParameters)
{
	const auto graph = segment(Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(6, 0, 0), 2.0);
	const auto other = segment(Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(6, 0, 0), 2.0);
	ImageDescriptor vd(ImageDescriptor::UnsignedByte, Vector3i64(8, 8, 8), 1);
	vd.setSpacing(Eigen::Vector3d(0.5, 0.5, 0.7));
	SharedImageSet volume(std::make_shared<SharedImage>(ImageDescriptorWorld(vd)));
	SharedImageSet flat(std::make_shared<SharedImage>(ImageDescriptorWorld(ImageDescriptor(ImageDescriptor::UnsignedByte, Vector3i64(8, 8, 1), 1))));
	SharedImageSet volume2(std::make_shared<SharedImage>(ImageDescriptorWorld(vd)));

	// One graph is accepted, alone or with one volume in either order; no graph, two graphs, a
	// single-slice target and two volumes are all refused.
	const std::vector<std::pair<DataList, bool>> cases = {
		{DataList{}, false},
		{DataList{graph.get()}, true},
		{DataList{graph.get(), &volume}, true},
		{DataList{&volume, graph.get()}, true},
		{DataList{graph.get(), other.get()}, false},
		{DataList{graph.get(), &flat}, false},
		{DataList{&volume}, false},
		{DataList{graph.get(), &volume, &volume2}, false},
	};
	for (const auto& [data, expected] : cases)
		EXPECT_EQ(GraphToLabelMapAlgorithm::createCompatible(data, nullptr), expected) << data.size();

	Algorithm* created = nullptr;
	ASSERT_TRUE(GraphToLabelMapAlgorithm::createCompatible(DataList{graph.get(), &volume}, &created));
	// The created algorithm is owned here from now on.
	std::unique_ptr<Algorithm> owned(created);
	Properties p;
	created->configuration(&p);
	EXPECT_EQ(p.paramNames(), (std::vector<std::string>{"spacing", "mode", "forceCPU"}));
	EXPECT_EQ(p.paramAttribute("spacing", "hidden"), "true");
	EXPECT_EQ(p.paramAttribute("mode", "values"), "Centerline, Vessel");
	auto* algorithm = dynamic_cast<GraphToLabelMapAlgorithm*>(created);
	algorithm->m_forceCPU = true;
	algorithm->compute();
	// The target volume's spacing (0.5, 0.5, 0.7) reaches the output unchanged.
	EXPECT_EQ(algorithm->output()->get(0)->descriptor().spacing, Eigen::Vector3d(0.5, 0.5, 0.7));

	// Without GL and without forceCPU the CPU path runs after an information line.
	Log::Capture log;
	GraphToLabelMapAlgorithm plain(*graph, std::nullopt);
	plain.compute();
	EXPECT_EQ(plain.status(), Algorithm::Success);
	// If the fallback line is never logged, as when OpenGL is present, the loop checks nothing.
	for (const Log::Message& m : log.messages())
		if (m.text == "OpenGL 4.3 not available, using CPU fallback")
		{
			EXPECT_EQ(m.level, Log::Info);
			EXPECT_EQ(m.category, "Graph.GraphToLabelMapAlgorithm");
		}
}
