// ConvertCommandTest.cpp - "tervanix convert" and "tervanix info" on real files: GraphML to the
// native file and back, descriptions, and failures that leave the output untouched.
#include "tests/support/ProcessRunner.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace
{
	std::string binaryDir()
	{
		return Tervanix::buildDirectory().string();
	}

	std::string sourceDir()
	{
		const char* dir = std::getenv("TVX_SOURCE_DIR");
		return dir ? dir : ".";
	}

	std::pair<int, std::string> tervanix(const std::string& arguments)
	{
		const Tervanix::ProcessResult r = Tervanix::runProcess(binaryDir() + "/host/tervanix " + arguments + " 2>&1");
		return {r.exitCode, r.output};
	}

	std::string read(const std::filesystem::path& p)
	{
		std::ifstream in(p, std::ios::binary);
		return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
	}

	struct ConvertCommand : ::testing::Test
	{
		void SetUp() override
		{
			ASSERT_TRUE(std::filesystem::exists(binaryDir() + "/host/tervanix"));
			dir = std::filesystem::temp_directory_path() / ("tvx-convert-" + std::to_string(::getpid()));
			std::filesystem::create_directories(dir);
			example = sourceDir() + "/tests/fuzz/corpus/graphml/example.graphml";
		}
		void TearDown() override { std::filesystem::remove_all(dir); }
		std::string file(const std::string& name) const { return (dir / name).string(); }

		std::filesystem::path dir;
		std::string example;
	};
}

TEST_F(ConvertCommand, GraphMLToNativeAndBackIsExact)
{
	auto [code, out] = tervanix("convert " + example + " " + file("g.tvx"));
	ASSERT_EQ(code, 0) << out;
	EXPECT_NE(out.find("wrote " + file("g.tvx") + " (1 data object)"), std::string::npos);

	auto [infoCode, info] = tervanix("info " + file("g.tvx"));
	ASSERT_EQ(infoCode, 0) << info;
	EXPECT_NE(info.find("1. Graph: Graph with 2 nodes and 1 edges"), std::string::npos) << info;

	std::tie(code, out) = tervanix("convert " + file("g.tvx") + " " + file("back.graphml"));
	ASSERT_EQ(code, 0) << out;
	EXPECT_EQ(read(file("back.graphml")), read(example));
}

TEST_F(ConvertCommand, FailuresLeaveTheOutputAsItWas)
{
	std::ofstream(file("keep.graphml")) << "previous";
	std::ofstream(file("broken.graphml")) << "<graphml><graph>";
	std::ofstream(file("data.xyz")) << "?";
	struct Case
	{
		std::string arguments;
		int code;
		const char* message;
	};
	const Case cases[] = {
		{"convert " + file("missing.graphml") + " " + file("keep.graphml"), 1, "is not a readable file"},
		{"convert " + file("broken.graphml") + " " + file("keep.graphml"), 1, "Could not parse GraphML input"},
		{"convert " + file("data.xyz") + " " + file("keep.graphml"), 2, "no reader for"},
		{"convert " + example + " " + file("keep.xyz"), 2, "no writer for"},
		{"convert " + example, 2, "expected INPUT and OUTPUT"},
		{"info", 2, "expected one FILE"},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.arguments);
		auto [code, out] = tervanix(c.arguments);
		EXPECT_EQ(code, c.code) << out;
		EXPECT_NE(out.find(c.message), std::string::npos) << out;
		EXPECT_EQ(read(file("keep.graphml")), "previous");
	}
	EXPECT_FALSE(std::filesystem::exists(file("keep.xyz")));
}
