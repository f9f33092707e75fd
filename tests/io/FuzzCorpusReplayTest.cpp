// FuzzCorpusReplayTest.cpp - replays the fuzzing seed corpus (tests/fuzz/corpus) through the
// GraphML reader and the native record reader of the normal build; every graph a reader accepts
// keeps the storage rules, and every refusal is one logged error.
#include "io/GraphMLReader.h"
#include "io/GraphTervanixFilePlugin.h"

#include "GraphStorageFixtures.h"
#include "sdk/core/Log.h"
#include "support/GraphInvariants.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

using namespace Tervanix;
using namespace Tervanix::StorageTest;

namespace
{
	std::vector<std::filesystem::path> corpus(const std::string& folder)
	{
		// Files come from TVX_SOURCE_DIR when it is set, otherwise from the working directory;
		// directory_iterator throws if the folder is missing.
		const char* source = std::getenv("TVX_SOURCE_DIR");
		const std::filesystem::path dir = std::filesystem::path(source ? source : ".") / "tests/fuzz/corpus" / folder;
		std::vector<std::filesystem::path> files;
		for (const auto& entry : std::filesystem::directory_iterator(dir))
			files.push_back(entry.path());
		// directory_iterator gives no fixed order, so sorting keeps the replay order and the trace
		// names the same on every run.
		std::sort(files.begin(), files.end());
		return files;
	}

	int errors(const Log::Capture& capture)
	{
		// Counts messages at Error level or above; warnings and lower levels are not counted.
		int n = 0;
		for (const auto& m : capture.messages())
			n += m.level >= Log::Error;
		return n;
	}
}

TEST(FuzzCorpusReplay, GraphMLReader)
{
	const auto files = corpus("graphml");
	ASSERT_FALSE(files.empty());
	int accepted = 0;
	for (const auto& file : files)
	{
		SCOPED_TRACE(file.filename().string());
		std::istringstream in(readFile(file.string()));
		Log::Capture capture;
		auto g = GraphMLReader::read(in);
		// An accepted graph must keep the storage rules with no error logged; a refusal must log
		// exactly one error.
		if (g)
		{
			++accepted;
			EXPECT_TRUE(keepsGraphInvariants(*g));
			EXPECT_EQ(errors(capture), 0);
		}
		else
			EXPECT_EQ(errors(capture), 1);
	}
	// At least one file must be accepted, so a reader that refuses everything cannot pass.
	EXPECT_GT(accepted, 0);
}

TEST(FuzzCorpusReplay, NativeGraphRecord)
{
	const auto files = corpus("record");
	ASSERT_FALSE(files.empty());
	int accepted = 0;
	for (const auto& file : files)
	{
		SCOPED_TRACE(file.filename().string());
		// A fresh plugin and instance for each file keep one file's state from carrying into the
		// next.
		GraphTervanixFilePlugin plugin;
		auto instance = plugin.loadInstance(GraphTervanixFilePlugin::recordType, 0);
		std::istringstream in(readFile(file.string()));
		Log::Capture capture;
		const bool ok = plugin.load(GraphTervanixFilePlugin::recordType, instance.get(), in, nullptr);
		// This is checked whether or not load succeeded: a refused record must still leave the
		// instance a valid graph.
		EXPECT_TRUE(keepsGraphInvariants(static_cast<Graph&>(*instance)));
		EXPECT_EQ(errors(capture), ok ? 0 : 1);
		accepted += ok;
	}
	EXPECT_GT(accepted, 0);
}
