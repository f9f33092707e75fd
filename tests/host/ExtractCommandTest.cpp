// ExtractCommandTest.cpp - the main job as a user runs it: the built-in phantom's summary, a NIfTI
// label written by nibabel through "extract" and "run", the parameter listing, and bad input.
#include "support/HostProgram.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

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
