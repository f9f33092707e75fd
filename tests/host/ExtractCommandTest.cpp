// ExtractCommandTest.cpp - the main job as a user runs it: the built-in phantom's summary, a NIfTI
// label written by nibabel through "extract" and "run", the parameter listing, bad input, and
// labels that give no centerline or no diameters, which must fail, saying why, and write nothing;
// warnings on a coarse working grid, the measuring mask beside close vessels, hollow labels, the
// command line, and headers whose pixdim and placement disagree.
#include "support/HostProgram.h"
#include "support/LabelImages.h"

#include "graph/VesselDiameterMeasurement.h"
#include "io/GraphMLReader.h"
#include "sdk/lib/NiftiIo.h"
#include "sdk/lib/TypedImage.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <limits>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace
{
	using Outcome = Tervanix::Testing::ProgramOutcome;

	Outcome run(const std::string& arguments)
	{
		return Tervanix::Testing::runTervanix(arguments);
	}

	/// The number after "label " in the summary.
	long summaryValue(const std::string& text, const std::string& label)
	{
		const std::regex pattern(label + " ([0-9.]+)");
		std::smatch m;
		return std::regex_search(text, m, pattern) ? std::stol(m[1]) : -1;
	}

	using namespace Tervanix;

	/// The tube along x of the tests below, 28 x 5.2 voxels of 1 mm, in a 40 x 24 x 20 image.
	std::shared_ptr<SharedImage> tube(int pixelType, const Eigen::Vector3d& spacing = Eigen::Vector3d::Ones())
	{
		const ImageDescriptorWorld geometry(ImageDescriptor(pixelType, 40, 24, 20));
		auto image = paintLabelTubes(geometry, pixelType, {{{-14.0, 0.5, 0.5}, {14.0, 0.5, 0.5}, 2.6}});
		image->setSpacing(spacing);
		return image;
	}

	/// An image of that size whose voxel (x, y, z) holds value(x, y, z).
	template <typename T>
	std::shared_ptr<SharedImage> filled(const Vector3i64& dims, const std::function<double(int, int, int)>& value)
	{
		auto mem = TypedImage<T>::zeros(dims, 1);
		mem->setSpacing(Eigen::Vector3d::Constant(0.5));
		for (int z = 0; z < dims.z(); ++z)
			for (int y = 0; y < dims.y(); ++y)
				for (int x = 0; x < dims.x(); ++x)
					mem->at(x, y, z) = static_cast<T>(value(x, y, z));
		return std::make_shared<SharedImage>(std::shared_ptr<MemImage>(std::move(mem)));
	}

	class ExtractCommand : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			m_folder = std::filesystem::temp_directory_path() / ("tvx-extract-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
			std::filesystem::create_directories(m_folder);
		}
		void TearDown() override
		{
			std::error_code ec;
			std::filesystem::remove_all(m_folder, ec);
		}
		std::string path(const std::string& name) const { return (m_folder / name).string(); }
		std::filesystem::path m_folder;
	};
}

TEST_F(ExtractCommand, BuiltInPhantomGivesItsKnownShape)
{
	const Outcome r = run("extract --size 72 -o " + path("phantom.graphml"));
	ASSERT_EQ(r.code, 0) << r.out;
	EXPECT_EQ(summaryValue(r.out, "components"), 2) << r.out;
	EXPECT_EQ(summaryValue(r.out, "cycles"), 1) << r.out;
	EXPECT_EQ(summaryValue(r.out, "branch points"), 5) << r.out;
	EXPECT_EQ(summaryValue(r.out, "end points"), 7) << r.out;
	EXPECT_NE(r.out.find("Time per stage:"), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("Skeleton"), std::string::npos) << r.out;
	EXPECT_TRUE(std::filesystem::exists(path("phantom.graphml")));
	std::ifstream file(path("phantom.graphml"));
	std::stringstream text;
	text << file.rdbuf();
	EXPECT_NE(text.str().find("attr.name=\"length\""), std::string::npos);
}

TEST_F(ExtractCommand, SavedPhantomLabelGivesTheSameGraphAgain)
{
	const Outcome built = run("extract --size 48 --save-phantom " + path("phantom.nii.gz") + " -o " + path("a.graphml"));
	ASSERT_EQ(built.code, 0) << built.out;
	ASSERT_TRUE(std::filesystem::exists(path("phantom.nii.gz")));
	const Outcome again = run("extract " + path("phantom.nii.gz") + " -o " + path("b.graphml"));
	ASSERT_EQ(again.code, 0) << again.out;
	for (const char* line : {"nodes", "edges", "components", "cycles", "branch points", "end points"})
		EXPECT_EQ(summaryValue(again.out, line), summaryValue(built.out, line)) << line << "\n" << built.out << again.out;
	EXPECT_EQ(run("extract --size 32 --save-phantom " + path("phantom.png")).code, 2);
}

// The summary comes from the graph in memory: a native file is written once, and what it holds is
// what the summary said.
TEST_F(ExtractCommand, NativeOutputHoldsTheSummarisedGraph)
{
	const Outcome r = run("extract --size 48 -o " + path("g.tvx"));
	ASSERT_EQ(r.code, 0) << r.out;
	EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder), std::filesystem::directory_iterator()), 1);
	const Outcome info = run("info " + path("g.tvx"));
	ASSERT_EQ(info.code, 0) << info.out;
	const std::string described = "Graph with " + std::to_string(summaryValue(r.out, "nodes")) + " nodes and " + std::to_string(summaryValue(r.out, "edges")) + " edges";
	EXPECT_NE(info.out.find(described), std::string::npos) << described << "\n" << info.out;
}

TEST_F(ExtractCommand, NiftiLabelWrittenByNibabelThroughExtractAndRun)
{
	if (std::system("/usr/bin/python3 -c 'import nibabel' 2>/dev/null") != 0)
	{
		if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true")
			FAIL() << "nibabel (python3-nibabel) is missing";
		GTEST_SKIP() << "nibabel (python3-nibabel) is missing";
	}
	// A tube along x through voxels (x, 12, 10), x = 6 .. 33, placed by an affine with a translation
	// and 0.5 mm voxels: its centerline runs at y = 12 * 0.5 + 5 = 11, z = 10 * 0.5 - 3 = 2.
	const std::string script = "import nibabel as nib, numpy as np\n"
							   "x, y, z = np.mgrid[0:40, 0:24, 0:20]\n"
							   "a = (((y - 12) ** 2 + (z - 10) ** 2 <= 9) & (x >= 6) & (x <= 33)).astype(np.uint8)\n"
							   "aff = np.diag([0.5, 0.5, 0.5, 1.0]); aff[:3, 3] = [-10.0, 5.0, -3.0]\n"
							   "nib.save(nib.Nifti1Image(a, aff), '" +
		path("label.nii.gz") + "')\n";
	std::ofstream(path("make.py")) << script;
	ASSERT_EQ(std::system(("/usr/bin/python3 " + path("make.py")).c_str()), 0);

	const Outcome extracted = run("extract " + path("label.nii.gz") + " -o " + path("a.graphml"));
	ASSERT_EQ(extracted.code, 0) << extracted.out;
	EXPECT_EQ(summaryValue(extracted.out, "components"), 1) << extracted.out;
	EXPECT_EQ(summaryValue(extracted.out, "end points"), 2) << extracted.out;

	const Outcome ran = run("run Graph.CenterlineGraphExtraction " + path("label.nii.gz") + " -o " + path("b.graphml"));
	ASSERT_EQ(ran.code, 0) << ran.out;
	std::ifstream file(path("b.graphml"));
	std::stringstream text;
	text << file.rdbuf();
	// Every node lies on the axis in world coordinates.
	const std::regex coordinate("<data key=\"([yz])\">([-0-9.e]+)</data>");
	int checked = 0;
	const std::string content = text.str();
	for (auto it = std::sregex_iterator(content.begin(), content.end(), coordinate); it != std::sregex_iterator(); ++it, ++checked)
		EXPECT_NEAR(std::stod((*it)[2]), (*it)[1] == "y" ? 11.0 : 2.0, 0.26) << (*it)[0];
	EXPECT_GT(checked, 30);
}

TEST_F(ExtractCommand, ParametersAndBadInput)
{
	const Outcome help = run("run Graph.CenterlineGraphExtraction --help");
	ASSERT_EQ(help.code, 0) << help.out;
	EXPECT_NE(help.out.find("minVesselDiameter (number)"), std::string::npos) << help.out;
	EXPECT_NE(help.out.find("values: Skeletonization (0)"), std::string::npos) << help.out;
	// The extraction's own help lists every parameter with a line on what it does and its unit,
	// and names the two that do nothing.
	const Outcome extractHelp = run("extract --help");
	ASSERT_EQ(extractHelp.code, 0) << extractHelp.out;
	const std::string listed = extractHelp.out.substr(std::min(extractHelp.out.find("Parameters of Graph.CenterlineGraphExtraction:"), extractHelp.out.size()));
	for (const char* name : {"mode", "labelProcessing", "minVesselDiameter", "minPixelResolution", "minComponentSize", "closeHolesSize", "graphSmoothing", "prunePathsSensitivity", "removeCycles", "addLabelID"})
	{
		SCOPED_TRACE(name);
		const std::regex block(std::string("\n  ") + name + R"( \([^\n]*\n(      [^\n]*\n)*?      [^\n]*\([^)\n]*(mm|pixels|voxels|nodes|unit|true/false)[^)\n]*\)[^\n]*\n)");
		EXPECT_TRUE(std::regex_search(listed, block)) << listed;
	}
	for (const char* name : {"labelProcessing", "addLabelID"})
		EXPECT_NE(listed.find(std::string(name) + R"( ()"), std::string::npos);
	const std::regex noEffect(R"(\n  (labelProcessing|addLabelID) \([^\n]*\n      default: [^\n]*\n      Has no effect in the extraction)");
	EXPECT_EQ(std::distance(std::sregex_iterator(listed.begin(), listed.end(), noEffect), std::sregex_iterator()), 2) << listed;

	const Outcome unknown = run("extract --size 32 noSuchParameter=3");
	EXPECT_EQ(unknown.code, 2) << unknown.out;
	EXPECT_NE(unknown.out.find("has no parameter 'noSuchParameter'"), std::string::npos) << unknown.out;
	const Outcome invalid = run("extract --size 32 minPixelResolution=0");
	EXPECT_EQ(invalid.code, 1) << invalid.out;
	EXPECT_NE(invalid.out.find("minPixelResolution must be at least 1"), std::string::npos) << invalid.out;
	std::ofstream(path("broken.nii")) << "no image";
	EXPECT_EQ(run("extract " + path("broken.nii")).code, 1);
	EXPECT_EQ(run("extract " + path("label.png")).code, 2);
}

TEST_F(ExtractCommand, EmptyOrBrokenResultsFailSayingWhyAndWriteNothing)
{
	const Vector3i64 box(24, 24, 24);
	// A CT-like volume: a body of soft tissue in air, both with noise; not a label.
	const auto ct = filled<float>(box, [](int x, int y, int z) {
		const double noise = 20.0 * std::sin(0.7 * (x + 24 * (y + 24 * z)));
		return ((x - 12) * (x - 12) + (y - 12) * (y - 12) + (z - 12) * (z - 12) < 64 ? 40.0 : -1000.0) + noise;
	});
	struct Case
	{
		std::string name;
		std::vector<std::shared_ptr<SharedImage>> volumes;
		std::string settings;
		int code;
		std::vector<std::string> messages;
	};
	// Most of it above 0.5, so that the threshold takes nearly all as vessel.
	const auto bright = filled<float>(box, [](int x, int y, int z) { return 300.0 + 200.0 * std::sin(0.37 * x + 0.61 * y + 0.83 * z) + 0.01 * (x + 24 * (y + 24 * z)); });
	// A vessel 0.45 mm wide in one slice 2 mm thick, on pixels of 0.05 mm: the cubic working grid
	// of 2 mm keeps nothing of it.
	const auto thick = filled<unsigned char>(Vector3i64(60, 60, 5), [](int x, int y, int z) { return (y - 30) * (y - 30) <= 16 && x >= 10 && x <= 50 && z == 2 ? 1.0 : 0.0; });
	thick->setSpacing(Eigen::Vector3d(0.05, 0.05, 2.0));
	const std::vector<Case> cases = {
		{"thick slices", {thick}, "", 1,
			{"losing resolution along x (40 times) and y (40 times)", "No centerline found in a label that is not empty: the working grid of 2 mm is 40 times coarser than the image's finest spacing of 0.05 mm",
				"resample the image to cubic voxels of 0.05 mm before extracting"}},
		{"float intensity image", {ct}, "", 1, {"Cannot extract centerlines: the input is an intensity image, not a label", "where a label or a probability map lies in 0 to 1", "Threshold it first"}},
		{"intensity image mostly above 0.5", {bright}, "", 1, {"Cannot extract centerlines: the input is an intensity image, not a label", "are 100 % of it"}},
		{"minComponentSize above every piece", {tube(ImageDescriptor::UnsignedByte)}, "minComponentSize=1000", 1,
			{"minComponentSize (1000) asks for pieces of at least that many nodes, and the largest of its 1 piece has", "Set minComponentSize to"}},
		// A negative size drops every piece: said so, not as a size that every piece would pass.
		{"minComponentSize=-1", {tube(ImageDescriptor::UnsignedByte)}, "minComponentSize=-1", 1,
			{"The partition kept no piece of the centerline graph: a negative minComponentSize (-1) drops every piece. Set minComponentSize to 0 to keep every piece, or to the fewest nodes a piece must have."}},
		{"all-ones cube", {filled<unsigned char>(box, [](int, int, int) { return 1.0; })}, "", 1, {"every voxel of the image is labelled"}},
		{"single voxel", {filled<unsigned char>(box, [](int x, int y, int z) { return x == 12 && y == 12 && z == 12 ? 1.0 : 0.0; })}, "", 1, {"thin to isolated points"}},
		{"spacing 1e-6", {tube(ImageDescriptor::UnsignedByte, Eigen::Vector3d::Constant(1e-6))}, "", 1,
			{"1.67e+05 times coarser than the image's 1e-06 mm, as minVesselDiameter (1 mm)", "No centerline found", "minVesselDiameter=6e-06 or less"}},
		{"spacing 1e30", {tube(ImageDescriptor::UnsignedByte, Eigen::Vector3d::Constant(1e30))}, "", 1, {"The working spacing of 1e+30 mm is out of reach", "check the spacing in the image's header"}},
		{"minVesselDiameter=1e308", {tube(ImageDescriptor::UnsignedByte)}, "minVesselDiameter=1e308", 1, {"minVesselDiameter (1e+308 mm) / minPixelResolution (6) sets it"}},
		{"closeHolesSize=2147483647", {tube(ImageDescriptor::UnsignedByte)}, "closeHolesSize=2147483647", 1, {"Could not resample input: the working image would be", "closeHolesSize=2147483647 adds"}},
		{"closeHolesSize=1000000", {tube(ImageDescriptor::UnsignedByte)}, "closeHolesSize=1000000", 1, {"closeHolesSize=1000000 adds 1000002 voxels of margin on each side"}},
		{"graphSmoothing=1e308", {tube(ImageDescriptor::UnsignedByte)}, "graphSmoothing=1e308", 1, {"Smoothing with graphSmoothing=1e+308 failed"}},
		{"prunePathsSensitivity=-1", {tube(ImageDescriptor::UnsignedByte)}, "prunePathsSensitivity=-1", 2, {"prunePathsSensitivity=-1 is out of range; it must be at least 0.0"}},
		{"prunePathsSensitivity=nan", {tube(ImageDescriptor::UnsignedByte)}, "prunePathsSensitivity=nan", 2, {"prunePathsSensitivity=nan is not a number; it must be at least 0.0"}},
		{"minVesselDiameter=-1", {tube(ImageDescriptor::UnsignedByte)}, "minVesselDiameter=-1", 2, {"minVesselDiameter=-1 is out of range; it must be at least 0.0"}},
		{"4-D label", {tube(ImageDescriptor::UnsignedByte), tube(ImageDescriptor::UnsignedByte)}, "", 1, {"holds 2 volumes (a 4-D image); the extraction takes a single 3-D or 2-D label image"}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		SharedImageSet set;
		for (const auto& volume : c.volumes)
			set.add(volume);
		std::string error;
		ASSERT_TRUE(NiftiIo::save(set, path("label.nii.gz"), &error)) << error;
		// A graph saved earlier stays as it was.
		std::ofstream(path("graph.graphml")) << "earlier";
		const Outcome r = run("extract " + path("label.nii.gz") + " " + c.settings + " -o " + path("graph.graphml"));
		EXPECT_EQ(r.code, c.code) << r.out;
		for (const std::string& message : c.messages)
			EXPECT_NE(r.out.find(message), std::string::npos) << message << "\n" << r.out;
		// The reason alone: no word of an empty partition comes before it.
		EXPECT_EQ(r.out.find("Partitioning failed."), std::string::npos) << r.out;
		std::ifstream kept(path("graph.graphml"));
		std::string content;
		std::getline(kept, content);
		EXPECT_EQ(content, "earlier");
	}
}

// Images that are no mask of one vessel tree. Several labels are all taken as vessel, with a warning
// that names them (artery and vein then fuse, the separate vessel stays apart). A probability map on
// another scale than 0 to 1 had every faint voxel taken as vessel (diameters of 6.18 and 5.53 mm
// where the map of 0 to 1 reads 2.76): it is refused, naming the threshold. A 2-D picture stored
// with its colour channels as three slices is warned of. A mask of 0 and 255 and a map of 0 to 1
// are sound and pass without a word.
// A NaN in the first voxel made the image look like one of a single value, so that a CT volume
// was extracted and a percent map read 5.53 mm; NaN voxels are background and counted. A map of
// floats in percent holds more values than a label and was refused as an intensity image without
// its threshold. The check read every 16th voxel of a 256^3 image, the same columns of every row,
// and a map of a vessel between them passed. Negative values are background: a tube of -1 beside
// one of 1 vanished without a word, and a label of -1 alone was called empty. +inf voxels were
// vessel (a tube with 5 % of them gave 70 components); they are background, as NaN is, also where
// the diameters are measured.
// Solid labels that look like blobs are vessels: a 12 mm aneurysm's sac on a 4 mm vessel that
// leaves a 16 mm crop through two faces was refused as "blobs or specks" (b1bb87a took it), and a
// map of 400 segment ids as an intensity image. Only what the closing of small holes fills, a
// pattern or noise that closes to one round mass, is refused, saying so; the closing adds 0.67
// times the label to a checkerboard and under 0.01 to the sac. Vessels a voxel apart that it
// joined are named so, with the closing that keeps them apart.
TEST_F(ExtractCommand, ImagesThatAreNoMaskOfOneVesselTreeAreNamed)
{
	// Tubes along x on 0.5 mm voxels; the probability of vessel falls from 1 to 0 over a few voxels
	// around 2.76 voxels (1.38 mm) from the axis.
	const Vector3i64 box(48, 32, 24);
	const auto probability = [](int x, int y, int z) { return x < 6 || x > 41 ? 0.0 : 1.0 / (1.0 + std::exp((std::hypot(y - 16.0, z - 12.0) - 2.76) / 0.6)); };
	const auto inTube = [](int x, int y, int z, double y0, double z0, double radius) { return x >= 6 && x <= 41 && std::hypot(y - y0, z - z0) <= radius; };
	// An artery (1), a vein touching it (2) and a separate vessel (3).
	const auto labels = filled<unsigned char>(box, [&](int x, int y, int z) { return inTube(x, y, z, 8.0, 12.0, 3.0) ? 1.0 : inTube(x, y, z, 14.5, 12.0, 3.0) ? 2.0 : inTube(x, y, z, 25.0, 12.0, 2.5) ? 3.0 : 0.0; });
	// Vessels 8, 6 and 4 pixels wide in a picture of 1 mm pixels, in each of its three colour channels.
	const auto picture = filled<unsigned char>(Vector3i64(200, 200, 3), [](int x, int y, int) {
		const bool vessel = x >= 20 && x < 180 && ((y >= 40 && y < 48) || (y >= 100 && y < 106) || (y >= 160 && y < 164));
		return vessel ? 255.0 : 0.0;
	});
	picture->setSpacing(Eigen::Vector3d::Ones());
	const auto percent = [&](int x, int y, int z) { return std::round(100.0 * probability(x, y, z)); };
	// A CT-like volume: a body of soft tissue in air, both with noise.
	const auto ct = [](int x, int y, int z) {
		return (std::hypot(x - 24.0, y - 16.0, z - 12.0) < 10.0 ? 40.0 : -1000.0) + 20.0 * std::sin(0.7 * (x + 48 * (y + 32 * z)));
	};
	// Floats in percent, falling a little along x, so that they take thousands of values.
	const auto finePercent = [&](int x, int y, int z) { return 100.0 * probability(x, y, z) * (1.0 - 0.002 * x); };
	const auto withNaN = [&](const std::function<double(int, int, int)>& value, bool first) {
		return [=](int x, int y, int z) {
			const bool corner = first ? x + y + z == 0 : x == box.x() - 1 && y == box.y() - 1 && z == box.z() - 1;
			return corner ? std::numeric_limits<double>::quiet_NaN() : value(x, y, z);
		};
	};
	// A percent map of a vessel along y at x = 8, within x = 3 to 13, between the columns 0 and 16.
	const auto between = filled<float>(Vector3i64(256, 256, 256), [](int x, int y, int z) {
		return y < 40 || y > 216 ? 0.0 : std::round(100.0 / (1.0 + std::exp((std::hypot(x - 8.0, z - 128.0) - 2.76) / 0.6)));
	});
	const auto checkerboard = [](std::int64_t n) { return filled<unsigned char>(Vector3i64(n, n, n), [](int x, int y, int z) { return (x + y + z) % 2 == 0 ? 1.0 : 0.0; }); };
	auto noise = filled<unsigned char>(Vector3i64(32, 32, 32), [state = std::uint64_t(1)](int, int, int) mutable {
		state = state * 6364136223846793005ull + 1442695040888963407ull;
		return (state >> 33) % 10 < 3 ? 1.0 : 0.0;
	});
	// On 0.5 mm voxels: the vessel along x, 4 mm across, the sac 12 mm across beside it.
	const auto sac = filled<unsigned char>(Vector3i64(32, 32, 32), [](int x, int y, int z) {
		const Eigen::Vector3d p(0.5 * x + 0.25, 0.5 * y + 0.25, 0.5 * z + 0.25);
		return std::hypot(p.y() - 2.5, p.z() - 8.0) <= 2.0 || (p - Eigen::Vector3d(8.0, 9.5, 8.0)).norm() <= 6.0 ? 1.0 : 0.0;
	});
	// Eight vessels along x, each cut into 50 segments of two voxels with an id of their own.
	const auto ids = filled<unsigned short>(Vector3i64(104, 66, 9), [](int x, int y, int z) {
		const int vessel = y / 8;
		const bool inside = x >= 2 && x < 102 && vessel < 8 && std::hypot(y - (8 * vessel + 4.0), z - 4.0) <= 1.5;
		return inside ? 1.0 + 50 * vessel + (x - 2) / 2 : 0.0;
	});
	// A vessel of 1 and a separate one of -1.
	const auto signs = [&](int x, int y, int z) { return inTube(x, y, z, 8.0, 12.0, 3.0) ? 1.0 : inTube(x, y, z, 25.0, 12.0, 2.5) ? -1.0 : 0.0; };
	long negative = 0, nonZero = 0;
	for (int z = 0; z < box.z(); ++z)
		for (int y = 0; y < box.y(); ++y)
			for (int x = 0; x < box.x(); ++x)
			{
				negative += signs(x, y, z) < 0.0;
				nonZero += signs(x, y, z) != 0.0;
			}
	struct Case
	{
		std::string name;
		std::shared_ptr<SharedImage> volume;
		int code;
		std::vector<std::string> messages;	// none: no word on the image
		long components = -1;
		double diameter = 0.0;	// 0: not compared
	};
	const std::string intensity = "Cannot extract centerlines: the input is an intensity image, not a label";
	const std::string graded = "Cannot extract centerlines: the input is a graded map, not a label";
	const std::string scattered = "No centerline found in a label that is not empty: the labelled voxels are scattered, as noise or a pattern (a checkerboard) are";
	const std::vector<Case> cases = {
		{"labels 1, 2 and 3", labels, 0, {"The label holds 3 different values taken as vessel (1, 2 and 3), where a mask of one vessel tree holds one", "make a mask that is 1 where the image holds that value"}, 2},
		{"probability map of 0 to 255", filled<unsigned char>(box, [&](int x, int y, int z) { return std::round(255.0 * probability(x, y, z)); }), 1,
			{"Cannot extract centerlines: the input is a graded map, not a label", "as in a probability map on a scale of 0 to 255", "vessel voxels (those above 127.5) are 1"}},
		{"probability map in percent", filled<float>(box, [&](int x, int y, int z) { return std::round(100.0 * probability(x, y, z)); }), 1,
			{"Cannot extract centerlines: the input is a graded map, not a label", "on a scale of 0 to 100", "vessel voxels (those above 50) are 1"}},
		{"probability map of 0 to 1", filled<float>(box, probability), 0, {}, 1, 2.76},
		{"mask of 0 and 255", filled<unsigned char>(box, [&](int x, int y, int z) { return probability(x, y, z) > 0.5 ? 255.0 : 0.0; }), 0, {}, 1, 2.76},
		{"picture with its colour channels as slices", picture, 0,
			{"The image is only 3 voxels (3 mm) thick along z, and its labels reach through it from face to face while they are about 6 mm wide across it",
				"A 2-D image is one slice of 200 x 200 x 1 voxels"}},
		// A 2-D picture as a sagittal slice is read as one across z is: a line 3 mm wide was
		// measured across the slice, about 1 mm.
		{"picture stored as a slice across x", filled<unsigned char>(Vector3i64(1, 48, 64), [](int, int y, int z) { return y >= 21 && y < 27 && z >= 8 && z < 56 ? 1.0 : 0.0; }), 0, {}, 1, 3.0},
		{"CT with a NaN in the first voxel", filled<float>(box, withNaN(ct, true)), 1, {"The image holds 1 voxel of NaN (not a number)", "taken as background", intensity}},
		{"CT with a NaN in the last voxel", filled<float>(box, withNaN(ct, false)), 1, {"The image holds 1 voxel of NaN (not a number)", intensity}},
		{"percent map with a NaN in the first voxel", filled<float>(box, withNaN(percent, true)), 1,
			{"The image holds 1 voxel of NaN (not a number)", graded, "on a scale of 0 to 100", "vessel voxels (those above 50) are 1"}},
		{"percent map of floats with a NaN in the last voxel", filled<float>(box, withNaN(finePercent, false)), 1,
			{"The image holds 1 voxel of NaN (not a number)", graded, "on a scale of 0 to 100", "vessel voxels (those above 50) are 1"}},
		{"percent map of a vessel between sampled columns", between, 1, {graded, "on a scale of 0 to 100", "vessel voxels (those above 50) are 1"}},
		{"label of 1 and -1", filled<char>(box, signs), 0,
			{"The label holds " + std::to_string(negative) + " voxels of negative values (down to -1), taken as background, as only values above 0.5 are vessel"}, 1},
		{"label of -1 alone", filled<char>(box, [&](int x, int y, int z) { return signs(x, y, z) != 0.0 ? -1.0 : 0.0; }), 1,
			{"The label holds only negative values (" + std::to_string(nonZero) + " voxels, down to -1), where vessels are above 0.5"}},
		// Every 20th voxel +inf, in the vessel and beside it: background, as NaN is, so the vessel
		// reads as it does with NaN or 0 there, 2.45 to 2.64 mm for the holes in it.
		{"mask with +inf voxels", filled<float>(box, [&](int x, int y, int z) { return (x + 48 * (y + 32 * z)) % 20 == 7 ? std::numeric_limits<double>::infinity() : probability(x, y, z) > 0.5 ? 1.0 : 0.0; }), 0,
			{"The image holds " + std::to_string(box.prod() / 20) + " voxels of +inf (infinity), which no label holds: taken as background."}, 1, 2.55},
		// A shell of +inf around the vessel: the diameters are measured on the mask that the
		// extraction took, where the shell is background (it read 5.9 mm, the width of the shell).
		{"mask in a shell of +inf", filled<float>(box, [&](int x, int y, int z) {
			const double r = std::hypot(y - 16.0, z - 12.0);
			return probability(x, y, z) > 0.5 ? 1.0 : r < 6.0 && x >= 6 && x <= 41 ? std::numeric_limits<double>::infinity() : 0.0;
		}), 0, {"voxels of +inf (infinity), which no label holds: taken as background."}, 1, 2.76},
		{"12 mm sac on a 4 mm vessel crossing a 16 mm crop", sac, 0, {}, 1},
		{"map of 400 segment ids", ids, 0, {"The label holds at least 256 different values taken as vessel (from 1 to 400)"}, 8},
		{"checkerboard 16^3", checkerboard(16), 1, {scattered, "closing the small holes between them added 0.67 times as many voxels as the label holds"}},
		{"checkerboard 32^3", checkerboard(32), 1, {scattered}},
		{"noise, 30 % of the voxels", noise, 1, {scattered}},
		// Tubes two voxels across, a voxel apart, as capillaries lie: the closing joins them, and
		// they were called scattered, as noise is, with no word of the closing. One of a voxel
		// keeps them apart.
		{"bundle of tubes a voxel apart", filled<unsigned char>(Vector3i64(32, 32, 32), [](int x, int y, int z) {
			return x >= 2 && x < 30 && y >= 2 && y < 30 && z >= 2 && z < 30 && (y - 2) % 3 < 2 && (z - 2) % 3 < 2 ? 1.0 : 0.0;
		}), 1, {"No centerline found in a label that is not empty: the labelled vessels lie about a voxel apart, as in a capillary bed or a bundle of tubes, and the closing of small holes (closeHolesSize=2) joined them",
			"closeHolesSize=1 adds"}},
	};
	const std::regex diameter("diameter ([0-9.]+) to ([0-9.]+) mm");
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		ASSERT_TRUE(NiftiIo::save(SharedImageSet(c.volume), path("image.nii.gz")));
		const Outcome r = run("extract " + path("image.nii.gz") + " -o " + path("graph.graphml"));
		EXPECT_EQ(r.code, c.code) << r.out;
		for (const std::string& message : c.messages)
			EXPECT_NE(r.out.find(message), std::string::npos) << message << "\n" << r.out;
		if (c.messages.empty())
		{
			for (const char* word : {"different values", "graded map", "thick along"})
				EXPECT_EQ(r.out.find(word), std::string::npos) << r.out;
		}
		EXPECT_EQ(std::filesystem::exists(path("graph.graphml")), c.code == 0);
		std::filesystem::remove(path("graph.graphml"));
		if (c.components >= 0)
		{
			EXPECT_EQ(summaryValue(r.out, "components"), c.components) << r.out;
		}
		std::smatch m;
		if (c.diameter > 0.0)
		{
			ASSERT_TRUE(std::regex_search(r.out, m, diameter)) << r.out;
			EXPECT_NEAR(std::stod(m[1]), c.diameter, 0.3) << r.out;
			EXPECT_NEAR(std::stod(m[2]), c.diameter, 0.3) << r.out;
		}
	}
}

// Hollow labels, a vessel wall 1 mm thick around a lumen 4 mm across on 0.5 mm voxels. Closed at
// its ends, the tube thinned to a net over its wall (1,983 nodes, 1,920 cycles, 1,939 mm for a tube
// 34 mm long): what a label encloses is vessel, so it gives one centerline, measured at the outer
// diameter. Open at its ends, the tube is named, saying how to make a mask of the vessel; also on
// voxels of 0.4 x 0.4 x 1 mm, whose working grid of 1 mm closes the lumen, so that the centerline
// came out right (40 mm, no cycle) while the diameters, measured on the open wall, read 1.9 to
// 3.7 mm, without a word.
TEST_F(ExtractCommand, HollowLabelsGiveOneCenterlineOrAreNamed)
{
	// A tube along x, 10 x 10 mm across, its wall from 4 mm to length + 4 mm.
	const auto hollowTube = [](double length, bool closed, const Eigen::Vector3d& spacing = Eigen::Vector3d::Constant(0.5)) {
		const Vector3i64 dims(static_cast<std::int64_t>(std::ceil((length + 8.0) / spacing.x())), static_cast<std::int64_t>(std::ceil(10.0 / spacing.y())),
			static_cast<std::int64_t>(std::ceil(10.0 / spacing.z())));
		auto image = filled<unsigned char>(dims, [=](int x, int y, int z) {
			const double along = (x + 0.5) * spacing.x();
			const double r = std::hypot((y + 0.5) * spacing.y() - 5.0, (z + 0.5) * spacing.z() - 5.0);
			const bool inTube = along >= 4.0 && along < length + 4.0 && r <= 3.0;
			const bool inLumen = r < 2.0 && (!closed || (along >= 5.0 && along < length + 3.0));
			return inTube && !inLumen ? 1.0 : 0.0;
		});
		image->setSpacing(spacing);
		return image;
	};
	struct Case
	{
		std::string name;
		std::shared_ptr<SharedImage> volume;
		bool named;
		double length = 0.0;  // 0: not compared
	};
	const std::vector<Case> cases = {
		// The centerline runs from one flat end to the other (the centres of the end slices, 33.5 mm
		// apart), as a solid tube's does.
		{"closed hollow tube 34 mm long", hollowTube(34.0, true), false, 33.5},
		{"open hollow tube 40 mm long", hollowTube(40.0, false), true},
		{"open hollow tube 40 mm long on voxels of 0.4 x 0.4 x 1 mm", hollowTube(40.0, false, Eigen::Vector3d(0.4, 0.4, 1.0)), true},
	};
	const std::regex totals("total length ([0-9.]+) mm, diameter ([0-9.]+) to ([0-9.]+) mm");
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		ASSERT_TRUE(NiftiIo::save(SharedImageSet(c.volume), path("hollow.nii.gz")));
		const Outcome r = run("extract " + path("hollow.nii.gz") + " -o " + path("hollow.graphml"));
		EXPECT_EQ(r.code, 0) << r.out;
		EXPECT_EQ(r.out.find("The label looks like a vessel wall around an open lumen: its cross-sections across x enclose background") != std::string::npos, c.named) << r.out;
		if (c.named)
		{
			EXPECT_NE(r.out.find("Make a mask of the whole vessel and extract that: fill the lumen (fill the wall's inside slice by slice across the vessel, or close the "
								 "label with a ball wider than the lumen), or segment the lumen itself."),
				std::string::npos)
				<< r.out;
		}
		if (c.length > 0.0)
		{
			EXPECT_EQ(summaryValue(r.out, "components"), 1) << r.out;
			EXPECT_EQ(summaryValue(r.out, "cycles"), 0) << r.out;
			EXPECT_EQ(summaryValue(r.out, "branch points"), 0) << r.out;
			EXPECT_EQ(r.out.find("Graph is not acyclic."), std::string::npos) << r.out;
			std::smatch m;
			ASSERT_TRUE(std::regex_search(r.out, m, totals)) << r.out;
			EXPECT_NEAR(std::stod(m[1]), c.length, 1.5) << r.out;
			EXPECT_NEAR(std::stod(m[2]), 6.0, 0.3) << r.out;
			EXPECT_NEAR(std::stod(m[3]), 6.0, 0.3) << r.out;
		}
	}
}

TEST_F(ExtractCommand, LabelsOfEveryPixelTypeAreMeasured)
{
	const std::regex diameter("diameter ([0-9.]+) to ([0-9.]+) mm");
	std::string expected;
	for (int type : {ImageDescriptor::UnsignedByte, ImageDescriptor::Byte, ImageDescriptor::Short, ImageDescriptor::UnsignedShort, ImageDescriptor::Int, ImageDescriptor::UnsignedInt,
			 ImageDescriptor::Float, ImageDescriptor::Double})
	{
		SCOPED_TRACE(type);
		ASSERT_TRUE(NiftiIo::save(SharedImageSet(tube(type, Eigen::Vector3d::Constant(0.5))), path("label.nii")));
		const Outcome r = run("extract " + path("label.nii") + " -o " + path("graph.graphml"));
		ASSERT_EQ(r.code, 0) << r.out;
		EXPECT_EQ(r.out.find("error"), std::string::npos) << r.out;
		std::smatch m;
		ASSERT_TRUE(std::regex_search(r.out, m, diameter)) << r.out;
		EXPECT_GT(std::stod(m[1]), 2.0) << r.out;
		if (expected.empty())
			expected = m[0];
		EXPECT_EQ(m[0], expected);
	}
}

TEST_F(ExtractCommand, WarnsWhenTheWorkingGridIsMuchCoarserThanTheImage)
{
	// A fundus-like 2-D segmentation at 0.01 mm pixels: a band 0.6 mm wide, 4 mm long.
	ImageDescriptor d(ImageDescriptor::UnsignedByte, 500, 120, 1);
	d.spacing = Eigen::Vector3d(0.01, 0.01, 1.0);
	ASSERT_TRUE(NiftiIo::save(SharedImageSet(paintLabelTubes(ImageDescriptorWorld(d), ImageDescriptor::UnsignedByte, {{{-2.0, 0.0, 0.0}, {2.0, 0.0, 0.0}, 0.3}})), path("fundus.nii")));
	const std::string warning = "The working grid of 0.167 mm is 16.7 times coarser than the image's 0.01 mm, as minVesselDiameter (1 mm) / minPixelResolution (6) sets it";
	const Outcome coarse = run("extract " + path("fundus.nii") + " -o " + path("a.graphml"));
	EXPECT_EQ(coarse.code, 0) << coarse.out;
	EXPECT_NE(coarse.out.find(warning), std::string::npos) << coarse.out;
	EXPECT_NE(coarse.out.find("minVesselDiameter=0.06 or less keeps the image's spacing"), std::string::npos) << coarse.out;
	// Less than twice as coarse is quiet.
	const Outcome fine = run("extract " + path("fundus.nii") + " minVesselDiameter=0.1 -o " + path("b.graphml"));
	EXPECT_EQ(fine.code, 0) << fine.out;
	EXPECT_EQ(fine.out.find("times coarser"), std::string::npos) << fine.out;

	// Thick slices: the working grid takes the coarsest spacing, which costs the fine axes their
	// resolution whatever the parameters say; the finest spacing is the one compared with.
	struct Anisotropic
	{
		Eigen::Vector3d spacing;
		std::string settings;
		std::vector<std::string> messages;	// none: quiet
	};
	const Anisotropic anisotropic[] = {
		{{0.4, 0.4, 1.2}, "",
			{"The working grid of 1.2 mm is 3 times coarser than the image's finest spacing of 0.4 mm (voxels of 0.4 x 0.4 x 1.2 mm), losing resolution along x (3 times) "
			 "and y (3 times), as the working grid has cubic voxels no finer than the image's coarsest spacing (1.2 mm)",
				"No parameter makes the grid finer than the coarsest spacing: to keep the resolution along x and y, resample the image to cubic voxels of 0.4 mm before extracting."}},
		{{0.4, 0.4, 1.2}, "minVesselDiameter=12",
			{"The working grid of 2 mm is 5 times coarser than the image's finest spacing of 0.4 mm (voxels of 0.4 x 0.4 x 1.2 mm), losing resolution along x (5 times) "
			 "and y (5 times), as minVesselDiameter (12 mm) / minPixelResolution (6) sets it",
				"minVesselDiameter=7.2 or less keeps the image's coarsest spacing (1.2 mm). No parameter makes the grid finer"}},
		{{1.0, 0.3, 0.5}, "", {"losing resolution along y (3.33 times)", "to keep the resolution along y, resample the image to cubic voxels of 0.3 mm"}},
		{{0.5, 0.5, 0.9}, "", {}},
	};
	for (const Anisotropic& c : anisotropic)
	{
		SCOPED_TRACE(c.settings + " " + std::to_string(c.spacing.z()));
		ASSERT_TRUE(NiftiIo::save(SharedImageSet(tube(ImageDescriptor::UnsignedByte, c.spacing)), path("thick.nii")));
		const Outcome r = run("extract " + path("thick.nii") + " " + c.settings + " -o " + path("c.graphml"));
		EXPECT_EQ(r.code, 0) << r.out;
		for (const std::string& message : c.messages)
			EXPECT_NE(r.out.find(message), std::string::npos) << message << "\n" << r.out;
		if (c.messages.empty())
			EXPECT_EQ(r.out.find("times coarser"), std::string::npos) << r.out;
	}
}

// On a working grid 16.7 times coarser than the pixels, a 2-D label was measured after a closing
// by the extraction's ball in pixels (33 of them), which joined a vessel to thin neighbours that
// the grid does not even see: up to 1.2 mm for a vessel 0.31 mm wide. The measuring mask is
// closed by closeHolesSize pixels only.
TEST_F(ExtractCommand, MeasuringMaskKeepsCloseVesselsApart)
{
	ImageDescriptor d(ImageDescriptor::UnsignedByte, 500, 121, 1);
	d.spacing = Eigen::Vector3d(0.01, 0.01, 1.0);
	const std::regex diameter("diameter ([0-9.]+) to ([0-9.]+) mm");
	for (const double gap : {0.05, 0.14})
	{
		SCOPED_TRACE(gap);
		// A vessel 0.31 mm wide (31 pixels), and a vessel 0.02 mm wide on either side, gap mm from its edge.
		const double side = 0.155 + gap + 0.01;
		const std::vector<LabelTube> vessels = {
			{{-2.0, 0.0, 0.0}, {2.0, 0.0, 0.0}, 0.155}, {{-1.5, side, 0.0}, {1.5, side, 0.0}, 0.01}, {{-1.5, -side, 0.0}, {1.5, -side, 0.0}, 0.01}};
		ASSERT_TRUE(NiftiIo::save(SharedImageSet(paintLabelTubes(ImageDescriptorWorld(d), ImageDescriptor::UnsignedByte, vessels)), path("close.nii")));
		const Outcome r = run("extract " + path("close.nii") + " -o " + path("close.graphml"));
		ASSERT_EQ(r.code, 0) << r.out;
		EXPECT_NE(r.out.find("closed with a ball of 2 voxels"), std::string::npos) << r.out;
		std::smatch m;
		ASSERT_TRUE(std::regex_search(r.out, m, diameter)) << r.out;
		EXPECT_GT(std::stod(m[1]), 0.28) << r.out;
		EXPECT_LT(std::stod(m[2]), 0.34) << r.out;
	}
	// A slice's fork whose branches leave 17 degrees apart: the closing joins them for a while past
	// the fork, and there they read wider than the slice's widest ball with a pixel on each side
	// (0.36 mm under a bound of 0.32 at the smaller scale). Capped before the clamp along segments,
	// they cut the trunk to 0.85 of its width at the larger.
	for (const auto& [scale, dims, forkAt] : {std::tuple{1.0, Vector3i64(107, 38, 1), Eigen::Vector3d(-0.74, -0.0145, 0.0)}, std::tuple{4.0, Vector3i64(378, 102, 1), Eigen::Vector3d(-1.5, 0.0, 0.0)}})
	{
		SCOPED_TRACE(scale);
		d = ImageDescriptor(ImageDescriptor::UnsignedByte, dims);
		d.spacing = Eigen::Vector3d(0.04, 0.04, 1.0);
		const double turn = 8.5 * std::numbers::pi / 180.0;
		const Eigen::Vector3d fork = forkAt;
		const LabelTube trunk{fork - Eigen::Vector3d(scale, 0.0, 0.0), fork, 0.08 * scale};
		const std::vector<LabelTube> vessels = {trunk, {fork, fork + 2.5 * scale * Eigen::Vector3d(std::cos(turn), std::sin(turn), 0.0), 0.064 * scale},
			{fork, fork + 2.5 * scale * Eigen::Vector3d(std::cos(turn), -std::sin(turn), 0.0), 0.056 * scale}};
		const auto image = paintLabelTubes(ImageDescriptorWorld(d), ImageDescriptor::UnsignedByte, vessels);
		ASSERT_TRUE(NiftiIo::save(SharedImageSet(image), path("fork.nii")));
		const Outcome r = run("extract " + path("fork.nii") + " -o " + path("fork.graphml"));
		ASSERT_EQ(r.code, 0) << r.out;
		std::ifstream in(path("fork.graphml"));
		const std::unique_ptr<Graph> g = GraphMLReader::read(in);
		ASSERT_TRUE(g);
		const int index = *g->getEdgeFeatureIdx("diameter");
		const double bound = 2.0 * (largestInscribedRadius(*image->typedMem<unsigned char>(), 0.5) + 0.04);
		std::vector<double> onTrunk;
		g->forEachEdge([&](const Graph::EdgeInfo& edge, const Graph::NodeInfo& a, const Graph::NodeInfo& b) {
			const double value = edge.features[static_cast<std::size_t>(index)];
			EXPECT_LE(value, bound + 1e-9);
			const Eigen::Vector3d middle = (g->matrixToWorld() * (0.5 * (a.position + b.position)).homogeneous()).head<3>();
			// Two radii from the trunk's end and from the fork.
			if (middle.x() > trunk.a.x() + 2.0 * trunk.radius && middle.x() < fork.x() - 2.0 * trunk.radius)
				onTrunk.push_back(value);
		});
		ASSERT_FALSE(onTrunk.empty());
		for (const double value : onTrunk)
			EXPECT_NEAR(value, 2.0 * trunk.radius, 0.2 * trunk.radius);
	}
}

// What the whole command line asks for is checked before anything is run or written: every output
// name, whatever its extension, and outputs that reach an input or each other through a link.
TEST_F(ExtractCommand, CommandLineIsCheckedBeforeAnythingIsWritten)
{
	ASSERT_TRUE(NiftiIo::save(SharedImageSet(tube(ImageDescriptor::UnsignedByte, Eigen::Vector3d::Constant(0.5))), path("label.nii")));
	std::ofstream(path("old-phantom.nii.gz")) << "old phantom";
	std::filesystem::create_symlink("label.nii", path("to-label.graphml"));
	std::filesystem::create_symlink("old-phantom.nii.gz", path("to-phantom.graphml"));
	// Dangling: the graph would make the phantom's file, and the phantom then replace the graph.
	std::filesystem::create_symlink("p.nii.gz", path("to-new-phantom.graphml"));
	std::filesystem::create_directory(path("folder.graphml"));
	// A name the trial file in its folder does not tell: it fails only when the phantom takes its place.
	const std::string tooLong = path(std::string(249, 'p') + ".nii.gz");
	// Files can be made in an append-only folder, but none renamed or removed: a trial file or
	// a finished save would stay there, also when the folder is reached through a link.
	std::filesystem::create_directory(path("append-only"));
	std::filesystem::create_directory_symlink("append-only", path("to-append-only"));
	const bool appendOnly = Tervanix::runProcess("chattr +a '" + path("append-only") + "' 2>&1").exitCode == 0;
	const std::string graphName = "-o names the graph file (.graphml or .tvx), not '";
	struct Case
	{
		std::string arguments;
		std::string message;
		int code = 2;
	};
	std::vector<Case> cases = {
		{"extract --size 32 --save-phantom " + path("p.nii.gz") + " -o " + path("p.nii.gz"), graphName + path("p.nii.gz") + "'; a NIfTI image holds no graph"},
		{"extract --size 32 --save-phantom " + path("p.nii.gz") + " -o " + path("graph.png"), graphName + path("graph.png") + "'"},
		// Names that the image writer claims: it takes no graph.
		{"extract --size 32 --save-phantom " + path("p.nii.gz") + " -o " + path("g.graphml.gz"), graphName + path("g.graphml.gz") + "'"},
		{"extract --size 32 --save-phantom " + path("p.nii.gz") + " -o " + path("g.gz"), graphName + path("g.gz") + "'"},
		{"extract --size 32 --save-phantom " + path("p.nii.gz") + " -o " + path("g.NII"), graphName + path("g.NII") + "'; a NIfTI image holds no graph"},
		{"extract --size 32 --save-phantom " + path("p.nii.gz") + " -o " + path("g.ply"), graphName + path("g.ply") + "'"},
		{"extract --size 32 --save-phantom " + path("p.nii.gz") + " -o " + path("g"), graphName + path("g") + "'"},
		{"extract " + path("label.nii") + " -o " + path("to-label.graphml"),
			"-o '" + path("to-label.graphml") + "' is the label image '" + path("label.nii") + "'; choose another name for the graph"},
		{"extract --size 32 --save-phantom " + path("old-phantom.nii.gz") + " -o " + path("to-phantom.graphml"),
			"-o '" + path("to-phantom.graphml") + "' is the phantom's label image (--save-phantom) '" + path("old-phantom.nii.gz") + "'"},
		{"extract --size 32 --save-phantom " + path("p.nii.gz") + " -o " + path("to-new-phantom.graphml"),
			"-o '" + path("to-new-phantom.graphml") + "' is the phantom's label image (--save-phantom) '" + path("p.nii.gz") + "'"},
		{"extract --size 32 --save-phantom " + tooLong + " -o " + path("g.graphml"), "--save-phantom '" + tooLong + "' cannot be written: '" + tooLong + "' cannot be a file's name: File name too long; nothing done", 1},
		{"extract --size 32 --save-phantom " + path("missing/p.nii.gz") + " -o " + path("g.graphml"), "the output folder '" + path("missing") + "' does not exist", 1},
		// Found before the phantom is written, not when the graph is saved.
		{"extract --size 32 --save-phantom " + path("p.nii.gz") + " -o " + path("folder.graphml"),
			"-o '" + path("folder.graphml") + "' cannot be written: '" + path("folder.graphml") + "' is a folder, not a file; nothing done", 1},
		// No file can be made there, not even by root.
		{"extract --size 32 --save-phantom " + path("p.nii.gz") + " -o /proc/g.graphml", "-o '/proc/g.graphml' cannot be written: no file can be made in the folder '/proc': ", 1},
		{"extract --size 32 --save-phantom /proc/p.nii.gz -o " + path("g.graphml"), "--save-phantom '/proc/p.nii.gz' cannot be written: no file can be made in the folder '/proc': ", 1},
		{"extract --size 32 --save-phantom " + path("p.nii.gz") + " minComponentSize=61 minComponentSize=0 -o " + path("g.graphml"), "minComponentSize is given twice ('61' and '0'); it takes one value"},
		{"run Graph.CenterlineGraphExtraction minComponentSize=61 minComponentSize=0 " + path("label.nii") + " -o " + path("g.graphml"), "minComponentSize is given twice ('61' and '0'); it takes one value"},
		{"extract --size 32 --save-phantom " + path("p.nii.gz") + " labelProcessing=99",
			"Graph.CenterlineGraphExtraction: labelProcessing=99 is none of the values offered here (0, the only one: the parameter has no labelled values and no effect)"},
		{"extract " + path("label.nii") + " --save-phantom " + path("p.nii.gz"), "--save-phantom writes the built-in phantom, which is extracted only without a label image"},
		{"extract " + path("label.nii") + " --size 40 -o " + path("g.graphml"), "--size sets the size of the built-in phantom, which is extracted only without a label image"},
		{"run Graph.CenterlineGraphExtraction labelProcessing=99 " + path("label.nii") + " -o " + path("g.graphml"), "labelProcessing=99 is none of the values offered here"},
	};
	if (appendOnly)
		cases.push_back({"extract --size 32 --save-phantom " + path("p.nii.gz") + " -o " + path("append-only/g.graphml"),
			"-o '" + path("append-only/g.graphml") + "' cannot be written: the folder '" + path("append-only") + "' is append-only (chattr +a): no file in it can be replaced or removed; nothing done", 1});
	if (appendOnly)
		cases.push_back({"extract --size 32 --save-phantom " + path("p.nii.gz") + " -o " + path("to-append-only/g.graphml"),
			"-o '" + path("to-append-only/g.graphml") + "' cannot be written: the folder '" + path("to-append-only") + "' is append-only (chattr +a)", 1});
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.arguments);
		const Outcome r = run(c.arguments);
		EXPECT_EQ(r.code, c.code) << r.out;
		EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
		EXPECT_FALSE(std::filesystem::exists(path("p.nii.gz")));
		EXPECT_FALSE(std::filesystem::exists(path("g.graphml")));
		EXPECT_EQ(r.out.find("Skeleton"), std::string::npos) << r.out;
	}
	EXPECT_EQ(NiftiIo::load(path("label.nii"))->get()->descriptor().width, 40);
	std::ifstream oldPhantom(path("old-phantom.nii.gz"));
	EXPECT_EQ(std::string(std::istreambuf_iterator<char>(oldPhantom), {}), "old phantom");
	for (const char* name : {"g.graphml.gz", "g.gz", "g.NII", "g.ply", "g", "missing"})
		EXPECT_FALSE(std::filesystem::exists(path(name))) << name;
	if (appendOnly)
	{
		EXPECT_TRUE(std::filesystem::is_empty(path("append-only")));
		Tervanix::runProcess("chattr -a '" + path("append-only") + "'");
	}
	// The outputs' own extensions are taken in any case, and a .NII.GZ is compressed as a .nii.gz is.
	for (const auto& [option, name] : {std::pair{"-o", "G.GraphML"}, std::pair{"-o", "g.TVX"}, std::pair{"--save-phantom", "P.NII.GZ"}})
	{
		const Outcome r = run(std::string("extract --size 16 ") + option + " " + path(name));
		EXPECT_EQ(r.code, 0) << r.out;
		EXPECT_TRUE(std::filesystem::exists(path(name))) << name;
	}
	std::ifstream compressed(path("P.NII.GZ"), std::ios::binary);
	std::string magic(2, '\0');
	compressed.read(magic.data(), 2);
	EXPECT_EQ(magic, "\x1f\x8b") << "P.NII.GZ is no gzip file";
	// Its default is taken as given.
	EXPECT_EQ(run("extract " + path("label.nii") + " labelProcessing=0").code, 0);
	if (!appendOnly)
		GTEST_SKIP() << "chattr +a is not supported here: the append-only folder went untested";
}

// Out of memory under a limit, whichever stage meets it, the extraction says so, with the limit and
// what to do, and writes nothing; never a bare "std::bad_alloc" or a thread library's complaint alone.
TEST_F(ExtractCommand, RunningOutOfMemorySaysSoWithTheLimit)
{
	// The phantom is replaced only with the graph, so that the two still belong together.
	std::ofstream(path("p.nii.gz")) << "old phantom";
	for (const char* threads : {"1", "4"})
	{
		SCOPED_TRACE(threads);
		const Tervanix::ProcessResult r = Tervanix::runProcess(std::string("ulimit -v 300000; OMP_NUM_THREADS=") + threads + " " + Tervanix::Testing::hostBinaryDir() +
			"/host/tervanix extract --size 512 --save-phantom " + path("p.nii.gz") + " -o " + path("g.graphml") + " 2>&1");
		EXPECT_EQ(r.exitCode, 1) << r.output;
		EXPECT_NE(r.output.find("memory ran out"), std::string::npos) << r.output;
		EXPECT_NE(r.output.find("the address-space limit of 307 MB (ulimit -v 300000); raise the limit"), std::string::npos) << r.output;
		EXPECT_EQ(r.output.find("std::bad_alloc"), std::string::npos) << r.output;
		EXPECT_FALSE(std::filesystem::exists(path("g.graphml")));
		std::ifstream phantom(path("p.nii.gz"));
		EXPECT_EQ(std::string(std::istreambuf_iterator<char>(phantom), {}), "old phantom");
	}
}

// Asked for pieces larger than any there is, the extraction has no graph to give: it fails, through
// extract and run alike, and names the largest piece, which the same setting then keeps.
TEST_F(ExtractCommand, MinComponentSizeAboveEveryPieceFailsNamingTheLargest)
{
	ASSERT_EQ(run("extract --size 32 --save-phantom " + path("phantom.nii.gz")).code, 0);
	const std::regex largest("the largest of its ([0-9]+) pieces has ([0-9]+) nodes");
	std::smatch m;
	const Outcome extracted = run("extract " + path("phantom.nii.gz") + " minComponentSize=1000 -o " + path("a.graphml"));
	EXPECT_EQ(extracted.code, 1) << extracted.out;
	EXPECT_EQ(extracted.out.find("Partitioning failed."), std::string::npos) << extracted.out;
	ASSERT_TRUE(std::regex_search(extracted.out, m, largest)) << extracted.out;
	EXPECT_GT(std::stoi(m[1]), 1);
	const std::string size = m[2];
	EXPECT_NE(extracted.out.find("Set minComponentSize to " + size + " or less to keep it"), std::string::npos) << extracted.out;
	const Outcome ran = run("run Graph.CenterlineGraphExtraction minComponentSize=" + std::to_string(std::stoi(size) + 1) + " " + path("phantom.nii.gz") + " -o " + path("b.graphml"));
	EXPECT_EQ(ran.code, 1) << ran.out;
	EXPECT_NE(ran.out.find("largest of its " + std::string(m[1]) + " pieces has " + size + " nodes"), std::string::npos) << ran.out;
	EXPECT_FALSE(std::filesystem::exists(path("a.graphml")));
	EXPECT_FALSE(std::filesystem::exists(path("b.graphml")));
	const Outcome kept = run("extract " + path("phantom.nii.gz") + " minComponentSize=" + size + " -o " + path("c.graphml"));
	EXPECT_EQ(kept.code, 0) << kept.out;
	EXPECT_EQ(summaryValue(kept.out, "components"), 1) << kept.out;
}

TEST_F(ExtractCommand, LengthsAndDiametersFollowTheTransformThatPlacesTheImage)
{
	// The tube of 28 x 5.2 voxels at 0.5 mm (14 mm by 2.6 mm), written with pixdim and both
	// transforms in agreement; then the same pixels with the header changed as other writers leave it.
	std::string error;
	ASSERT_TRUE(NiftiIo::save(SharedImageSet(tube(ImageDescriptor::UnsignedByte, Eigen::Vector3d::Constant(0.5))), path("agreeing.nii"), &error)) << error;
	std::ifstream in(path("agreeing.nii"), std::ios::binary);
	const std::string agreeing((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	const auto variant = [&](const std::string& name, float pixdim, short qformCode, short sformCode) {
		std::string bytes = agreeing;
		const float p[3] = {pixdim, pixdim, pixdim};
		std::memcpy(bytes.data() + 80, p, sizeof p);
		std::memcpy(bytes.data() + 252, &qformCode, 2);
		std::memcpy(bytes.data() + 254, &sformCode, 2);
		std::ofstream(path(name), std::ios::binary) << bytes;
		return path(name);
	};
	const std::string warning = "its pixdim gives voxels of 1 x 1 x 1 mm, but its sform, which places the image, spaces them 0.5 x 0.5 x 0.5 mm apart";
	// The same tube in the world under a sform that shears, its columns still 0.5 mm long: it runs
	// obliquely through the voxels. Measured along the image's own axes, as if they were square, its
	// edges added up to 15.8 mm while its nodes spanned 14.
	Eigen::Matrix4d shear = Eigen::Matrix4d::Identity();
	shear(0, 0) = std::sqrt(1.0 - 0.35 * 0.35);
	shear(1, 0) = 0.35;
	ImageDescriptor sheared(ImageDescriptor::UnsignedByte, 40, 24, 20);
	sheared.spacing = Eigen::Vector3d::Constant(0.5);
	ASSERT_TRUE(NiftiIo::save(SharedImageSet(paintLabelTubes(ImageDescriptorWorld(sheared, shear), ImageDescriptor::UnsignedByte, {{{-7.0, 0.0, 0.0}, {7.0, 0.0, 0.0}, 1.3}})),
		path("sheared.nii"), &error))
		<< error;
	const struct
	{
		const char* name;
		std::string file;
		bool warns;
	} cases[] = {
		{"agreeing", path("agreeing.nii"), false},
		{"pixdim 1, sform 0.5 mm", variant("pixdim1.nii", 1.0f, 1, 2), true},
		{"pixdim -0.5, sform 0.5 mm", variant("negative.nii", -0.5f, 1, 2), false},
		{"qform only, pixdim -0.5", variant("qform.nii", -0.5f, 1, 0), false},
		{"neither transform, pixdim 0.5", variant("plain.nii", 0.5f, 0, 0), false},
		{"sform with shear", path("sheared.nii"), false},
	};
	const std::regex length("total length ([0-9.]+) mm");
	const std::regex diameter("diameter ([0-9.]+) to ([0-9.]+) mm");
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		const Outcome r = run("extract " + c.file + " -o " + path("graph.graphml"));
		ASSERT_EQ(r.code, 0) << r.out;
		EXPECT_NE(r.out.find("voxels of 0.5 x 0.5 x 0.5 mm"), std::string::npos) << r.out;
		EXPECT_EQ(r.out.find(warning) != std::string::npos, c.warns) << r.out;
		std::smatch m;
		ASSERT_TRUE(std::regex_search(r.out, m, length)) << r.out;
		EXPECT_NEAR(std::stod(m[1]), 14.0, 1.5) << r.out;
		const double total = std::stod(m[1]);
		ASSERT_TRUE(std::regex_search(r.out, m, diameter)) << r.out;
		EXPECT_NEAR(std::stod(m[2]), 2.6, 0.3) << r.out;
		// The stored positions are in millimetres too: the straight centerline's ends lie its length apart.
		std::ifstream graph(path("graph.graphml"));
		const std::string text((std::istreambuf_iterator<char>(graph)), std::istreambuf_iterator<char>());
		const std::regex coordinate("<data key=\"([xyz])\">([-0-9.e+]+)</data>");
		std::vector<Eigen::Vector3d> nodes;
		for (auto it = std::sregex_iterator(text.begin(), text.end(), coordinate); it != std::sregex_iterator(); ++it)
		{
			if ((*it)[1] == "x")
				nodes.emplace_back();
			nodes.back()[(*it)[1].str()[0] - 'x'] = std::stod((*it)[2]);
		}
		double span = 0.0;
		for (const Eigen::Vector3d& a : nodes)
			for (const Eigen::Vector3d& b : nodes)
				span = std::max(span, (a - b).norm());
		EXPECT_NEAR(span, total, 0.5) << nodes.size() << " nodes";
		const Outcome info = run("info " + c.file);
		EXPECT_EQ(info.code, 0) << info.out;
		EXPECT_NE(info.out.find("40 x 24 x 20 voxels of 0.5 x 0.5 x 0.5 mm"), std::string::npos) << info.out;
		EXPECT_EQ(info.out.find(warning) != std::string::npos, c.warns) << info.out;
	}
}
