// ExtractDiameterTest.cpp - the diameters that "tervanix extract" writes, against phantoms of known
// radii painted here: clean tilted tubes 3 voxels across and wider, one on anisotropic voxels, a
// tapering fork, a jagged surface, a tube holding cavities, a stenosis, a tube one voxel across
// (also along a face diagonal) and a 2-D Y whose side branch leaves at a right angle.
#include "support/HostProgram.h"

#include "sdk/lib/NiftiIo.h"
#include "sdk/lib/SharedImageSet.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace
{
	using Tervanix::ImageDescriptor;
	using Tervanix::ImageDescriptorWorld;
	using Tervanix::SharedImage;
	using Tervanix::SharedImageSet;

	/// A straight vessel whose radius changes linearly from a to b (millimetres, world).
	struct Piece
	{
		Eigen::Vector3d a;
		Eigen::Vector3d b;
		double radiusA;
		double radiusB;

		/// How deep p lies inside (radius minus distance to the axis) and the radius there.
		std::pair<double, double> depth(const Eigen::Vector3d& p) const
		{
			const Eigen::Vector3d ab = b - a;
			const double t = std::clamp((p - a).dot(ab) / ab.squaredNorm(), 0.0, 1.0);
			const double radius = radiusA + t * (radiusB - radiusA);
			return {radius - (p - (a + t * ab)).norm(), radius};
		}
	};

	struct Phantom
	{
		std::vector<Piece> pieces;
		double spacing = 0.5;
		/// Spacing between slices; 0 for cubic voxels.
		double sliceSpacing = 0.0;
		bool flat = false;
		/// Half the width of the painted surface's random jitter (millimetres); 0 for a clean one.
		double jitter = 0.0;
		/// Balls (centre, radius) left empty inside the vessels.
		std::vector<std::pair<Eigen::Vector3d, double>> cavities = {};

		/// The true diameter at p: that of the vessel holding p deepest, so that inside a junction
		/// it is the parent's.
		double trueDiameter(const Eigen::Vector3d& p) const
		{
			std::pair<double, double> best{-1e300, 0.0};
			for (const Piece& piece : pieces)
				best = std::max(best, piece.depth(p));
			return 2.0 * best.second;
		}

		/// An 8-bit label centred on the world origin, a margin of 4 mm around the vessels.
		std::unique_ptr<SharedImageSet> image() const
		{
			double reach = 0.0;
			for (const Piece& p : pieces)
				reach = std::max({reach, p.a.cwiseAbs().maxCoeff(), p.b.cwiseAbs().maxCoeff()});
			const double dz = sliceSpacing > 0.0 ? sliceSpacing : spacing;
			const int n = static_cast<int>(std::ceil(2.0 * (reach + 6.0) / spacing));
			const int slices = static_cast<int>(std::ceil(2.0 * (reach + 6.0) / dz));
			ImageDescriptor d(ImageDescriptor::UnsignedByte, n, n, flat ? 1 : slices);
			d.spacing = Eigen::Vector3d(spacing, spacing, flat ? 1.0 : dz);
			const ImageDescriptorWorld geometry(d);
			auto image = std::make_shared<SharedImage>(geometry);
			image->setModality(Tervanix::Data::LABEL);
			auto* mem = image->typedMem<unsigned char>();
			const Eigen::Matrix4d toWorld = geometry.pixelToWorldMatrix();
			std::mt19937 random(11);
			std::uniform_real_distribution<double> noise(-jitter, jitter);
			for (int z = 0; z < d.slices; ++z)
				for (int y = 0; y < d.height; ++y)
					for (int x = 0; x < d.width; ++x)
					{
						const Eigen::Vector3d p = (toWorld * Eigen::Vector4d(x, y, z, 1.0)).head<3>();
						double deepest = -1e300;
						for (const Piece& piece : pieces)
							deepest = std::max(deepest, piece.depth(p).first);
						const bool inCavity = std::any_of(cavities.begin(), cavities.end(), [&](const auto& c) { return (p - c.first).norm() <= c.second; });
						if (deepest + (jitter > 0.0 ? noise(random) : 0.0) >= 0.0 && !inCavity)
							mem->at(x, y, z) = 1;
					}
			auto set = std::make_unique<SharedImageSet>(image);
			set->setModality(Tervanix::Data::LABEL);
			return set;
		}
	};

	/// A tube of the radius along a direction that no image axis is near.
	Piece tilted(double length, double radiusA, double radiusB)
	{
		const Eigen::Vector3d direction = Eigen::Vector3d(1.0, 0.35, 0.2).normalized();
		return {-0.5 * length * direction, 0.5 * length * direction, radiusA, radiusB};
	}

	struct Edge
	{
		Eigen::Vector3d middle;
		double length;
		double diameter;
	};

	/// The edges of a saved GraphML graph: middle (world), length and "diameter".
	std::vector<Edge> readEdges(const std::string& path)
	{
		std::ifstream file(path);
		const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
		std::map<std::string, Eigen::Vector3d> nodes;
		const std::regex node("<node id=\"([^\"]+)\">((?:\\s*<data key=\"[xyz]\">[^<]*</data>)*)");
		const std::regex coordinate("<data key=\"([xyz])\">([^<]*)</data>");
		for (auto it = std::sregex_iterator(text.begin(), text.end(), node); it != std::sregex_iterator(); ++it)
		{
			Eigen::Vector3d p = Eigen::Vector3d::Zero();
			const std::string data = (*it)[2];
			for (auto c = std::sregex_iterator(data.begin(), data.end(), coordinate); c != std::sregex_iterator(); ++c)
				p[(*c)[1].str()[0] - 'x'] = std::stod((*c)[2]);
			nodes[(*it)[1]] = p;
		}
		std::vector<Edge> edges;
		const std::regex edge("<edge source=\"([^\"]+)\" target=\"([^\"]+)\">\\s*<data key=\"diameter\">([^<]*)</data>");
		for (auto it = std::sregex_iterator(text.begin(), text.end(), edge); it != std::sregex_iterator(); ++it)
		{
			const Eigen::Vector3d a = nodes.at((*it)[1]), b = nodes.at((*it)[2]);
			edges.push_back({0.5 * (a + b), (b - a).norm(), std::stod((*it)[3])});
		}
		return edges;
	}

	/// Median of the measured / true ratios, each edge weighted by its length.
	double medianRatio(const std::vector<std::pair<double, double>>& ratioAndLength)
	{
		std::vector<std::pair<double, double>> sorted = ratioAndLength;
		std::sort(sorted.begin(), sorted.end());
		double total = 0.0;
		for (const auto& [r, l] : sorted)
			total += l;
		double sum = 0.0;
		for (const auto& [r, l] : sorted)
			if ((sum += l) >= 0.5 * total)
				return r;
		return 0.0;
	}

	class ExtractDiameter : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			m_folder = std::filesystem::temp_directory_path() / ("tvx-diameter-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
			std::filesystem::create_directories(m_folder);
		}
		void TearDown() override
		{
			std::error_code ec;
			std::filesystem::remove_all(m_folder, ec);
		}

		/// Extracts the phantom through the host program and returns its edges.
		std::vector<Edge> extract(const Phantom& phantom, const std::string& name)
		{
			const std::string label = (m_folder / (name + ".nii.gz")).string();
			const std::string graph = (m_folder / (name + ".graphml")).string();
			std::string error;
			EXPECT_TRUE(Tervanix::NiftiIo::save(*phantom.image(), label, &error)) << error;
			const Tervanix::Testing::ProgramOutcome r = Tervanix::Testing::runTervanix("--no-gl extract " + label + " -o " + graph);
			EXPECT_EQ(r.code, 0) << r.out;
			EXPECT_NE(r.out.find("Diameters: vessel diameter"), std::string::npos) << r.out;
			m_output = r.out;
			std::vector<Edge> edges = readEdges(graph);
			EXPECT_FALSE(edges.empty()) << r.out;
			return edges;
		}

		std::filesystem::path m_folder;
		std::string m_output;
	};
}

TEST_F(ExtractDiameter, TubesTreesAndRoughSurfacesAreMeasuredNearTheirTrueDiameters)
{
	// Vessels below six voxels across are measured on split voxels, wider ones on their own;
	// near that width either may happen.
	enum class Voxels
	{
		Own,
		Split,
		Either,
	};
	struct Case
	{
		const char* name;
		Phantom phantom;
		double tolerance;  // of the length-weighted median ratio to the true diameter
		Voxels voxels;
		double widest = 0.0;  // when set, no edge reads wider: the label's widest ball with a voxel on each side
	};
	const Case cases[] = {
		// No ring fits inside it on its own voxels; on split voxels its radius is one step.
		{"tube 1 voxel across", {{tilted(16.0, 0.25, 0.25)}}, 0.10, Voxels::Split},
		// A chain of voxels touching at their edges: every edge's middle lies where two of them
		// meet, on no vessel, and each measured 0.
		{"tube 1 voxel across along a face diagonal", {{{{-8.0, -8.0, 0.25}, {8.0, 8.0, 0.25}, 0.25, 0.25}}}, 0.25, Voxels::Split},
		// Its centerline lies half a voxel off the axis, and its section is lumpy even on split voxels.
		{"tube 2 voxels across", {{tilted(16.0, 0.5, 0.5)}}, 0.05, Voxels::Split},
		{"tube 3 voxels across", {{tilted(16.0, 0.75, 0.75)}}, 0.05, Voxels::Split},
		{"tube 4 voxels across", {{tilted(16.0, 1.0, 1.0)}}, 0.05, Voxels::Split},
		{"tube of radius 1.5 mm", {{tilted(24.0, 1.5, 1.5)}}, 0.05, Voxels::Either},
		{"tube of radius 2.5 mm", {{tilted(24.0, 2.5, 2.5)}}, 0.05, Voxels::Own},
		{"tube of radius 1.5 mm on voxels of 0.4 x 0.4 x 1 mm", {{tilted(20.0, 1.5, 1.5)}, 0.4, 1.0}, 0.05, Voxels::Split},
		{"tapering fork",
			{{{{-16.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, 2.5, 2.0}, {{0.0, 0.0, 0.0}, {13.0, 10.0, 2.5}, 1.6, 1.0}, {{0.0, 0.0, 0.0}, {13.0, -10.0, -2.5}, 1.4, 0.8}}}, 0.05,
			Voxels::Split},
		{"jagged tube of radius 2.5 mm", {{tilted(24.0, 2.5, 2.5)}, 0.5, 0.0, false, 0.75}, 0.10, Voxels::Either},
		// Holes on the axis up to two voxels wide, which the extraction's closing fills: its
		// centerline runs through them, and rays starting in a hole would find no vessel.
		{"tube of radius 2.5 mm holding cavities",
			{{tilted(24.0, 2.5, 2.5)}, 0.5, 0.0, false, 0.0, {{tilted(12.0, 0, 0).a, 0.5}, {{0.3, 0.0, 0.0}, 0.75}, {tilted(12.0, 0, 0).b, 1.0}}}, 0.05, Voxels::Own},
		// The junction holds a ball of 4.06 mm (on voxel centres); the closing fills its corners to
		// 4.56 mm, and the bound taken from the closed label let the edges there read 10.1 mm.
		{"three tubes of radius 3.15 mm crossing at right angles",
			{{{{-12.0, 0.0, 0.0}, {12.0, 0.0, 0.0}, 3.15, 3.15}, {{0.0, -12.0, 0.0}, {0.0, 12.0, 0.0}, 3.15, 3.15}, {{0.0, 0.0, -12.0}, {0.0, 0.0, 12.0}, 3.15, 3.15}}}, 0.05,
			Voxels::Own, 2.0 * (4.06 + 0.5) + 0.01},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		const std::vector<Edge> edges = extract(c.phantom, "case");
		std::vector<std::pair<double, double>> ratios;
		for (const Edge& e : edges)
		{
			EXPECT_GT(e.diameter, 0.0) << "at " << e.middle.transpose();
			if (c.widest > 0.0)
			{
				EXPECT_LE(e.diameter, c.widest) << "at " << e.middle.transpose();
			}
			ratios.emplace_back(e.diameter / c.phantom.trueDiameter(e.middle), e.length);
		}
		EXPECT_NEAR(medianRatio(ratios), 1.0, c.tolerance) << m_output;
		if (c.voxels != Voxels::Either)
		{
			EXPECT_EQ(m_output.find("on voxels split to half") != std::string::npos, c.voxels == Voxels::Split) << m_output;
		}
	}
}

TEST_F(ExtractDiameter, StenosisKeepsItsNarrowestDiameterAndAThinTubeIsNotZero)
{
	// Radius 2.5 mm narrowing smoothly to 0.75 mm (a lumen three voxels across) at the middle.
	Phantom stenosis;
	const Piece axis = tilted(24.0, 0.0, 0.0);
	const int pieces = 24;
	const auto radius = [](double t) { return 2.5 - 1.75 * std::exp(-std::pow((t - 0.5) * 24.0 / 2.5, 2.0)); };
	for (int i = 0; i < pieces; ++i)
	{
		const double t0 = double(i) / pieces, t1 = double(i + 1) / pieces;
		stenosis.pieces.push_back({axis.a + t0 * (axis.b - axis.a), axis.a + t1 * (axis.b - axis.a), radius(t0), radius(t1)});
	}
	double narrowest = 1e300;
	for (const Edge& e : extract(stenosis, "stenosis"))
		if (e.middle.norm() < 3.0)
			narrowest = std::min(narrowest, e.diameter);
	EXPECT_NEAR(narrowest / 1.5, 1.0, 0.15) << m_output;

	// One voxel across: no ring of the search fits inside such a vessel on its own voxels.
	const Phantom thin{{tilted(24.0, 0.25, 0.25)}};
	for (const Edge& e : extract(thin, "thin"))
		EXPECT_GT(e.diameter, 0.0) << "at " << e.middle.transpose() << "\n" << m_output;
	EXPECT_NE(m_output.find("on voxels split to half"), std::string::npos) << m_output;
}

TEST_F(ExtractDiameter, SideBranchOfA2DTreeIsMeasuredInItsPlane)
{
	// A parent 3 mm wide along x and a side branch 1.48 mm wide leaving it at a right angle, in one
	// slice of 0.05 mm pixels.
	Phantom y;
	y.pieces = {{{-12.0, 0.0, 0.0}, {12.0, 0.0, 0.0}, 1.5, 1.5}, {{0.0, 0.0, 0.0}, {0.0, 14.0, 0.0}, 0.74, 0.74}};
	y.spacing = 0.05;
	y.flat = true;
	int onBranch = 0;
	for (const Edge& e : extract(y, "y"))
	{
		// Inside the junction either vessel's diameter is as true as the other's.
		if (e.middle.norm() < 1.6)
			continue;
		const double truth = y.trueDiameter(e.middle);
		EXPECT_NEAR(e.diameter / truth, 1.0, 0.2) << "at " << e.middle.transpose() << ", true diameter " << truth;
		onBranch += truth < 2.0;
	}
	EXPECT_GT(onBranch, 20) << m_output;
	EXPECT_NE(m_output.find("in the image plane"), std::string::npos) << m_output;
}
