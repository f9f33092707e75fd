// AtomicFilePiecesTest.cpp - a file written piece by piece replaces the target only when every
// piece was made and written; otherwise the old content stays and no temporary file is left.
#include "sdk/core/AtomicFile.h"
#include "sdk/core/TemporaryPath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

using namespace Tervanix;

namespace
{
	struct Folder
	{
		std::filesystem::path path = std::filesystem::temp_directory_path() / ("tvx-atomic-pieces-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
		Folder() { std::filesystem::create_directories(path); }
		~Folder() { std::filesystem::remove_all(path); }
		std::string file(const char* name) const { return (path / name).string(); }
		std::size_t entries() const { return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(path), {})); }
	};

	std::string content(const std::string& file)
	{
		std::ifstream in(file, std::ios::binary);
		std::stringstream s;
		s << in.rdbuf();
		return s.str();
	}
}

TEST(AtomicFilePieces, ThePiecesMakeTheFile)
{
	Folder folder;
	const std::string target = folder.file("out.txt");
	std::ofstream(target) << "old";
	std::string error;
	EXPECT_EQ(AtomicFile::write(target, [](const AtomicFile::Sink& sink) { return sink("one ") && sink("") && sink("two"); }, &error), AtomicFile::Result::Ok) << error;
	EXPECT_EQ(content(target), "one two");
	EXPECT_EQ(folder.entries(), 1u);
}

TEST(AtomicFilePieces, AnAbandonedOrThrowingProducerLeavesTheTarget)
{
	Folder folder;
	const std::string target = folder.file("out.txt");
	std::ofstream(target) << "old";
	std::string error;
	EXPECT_EQ(AtomicFile::write(target, [](const AtomicFile::Sink& sink) { return sink("partial") && false; }, &error), AtomicFile::Result::WriteFailed);
	EXPECT_FALSE(error.empty());
	EXPECT_THROW(AtomicFile::write(target, [](const AtomicFile::Sink& sink) -> bool {
		sink("partial");
		throw std::runtime_error("no memory");
	}),
		std::runtime_error);
	EXPECT_EQ(content(target), "old");
	EXPECT_EQ(folder.entries(), 1u);
}

// What a handler of a terminating signal calls: the save in progress loses its temporary file and
// then fails, the target keeps its content, and a later save is not hindered.
TEST(AtomicFilePieces, RemovingUnfinishedSavesTakesTheirTemporaryAway)
{
	Folder folder;
	const std::string target = folder.file("out.txt");
	std::ofstream(target) << "old";
	std::size_t entriesDuringTheSave = 0;
	std::string error;
	const AtomicFile::Result result = AtomicFile::write(
		target,
		[&](const AtomicFile::Sink& sink) {
			const bool written = sink("partial");
			TemporaryPath::removeAll();
			entriesDuringTheSave = folder.entries();
			return written && sink(" more");
		},
		&error);
	EXPECT_NE(result, AtomicFile::Result::Ok);
	EXPECT_EQ(entriesDuringTheSave, 1u) << "the temporary file is still there";
	EXPECT_EQ(content(target), "old");
	EXPECT_EQ(folder.entries(), 1u);

	EXPECT_EQ(AtomicFile::write(target, "new", &error), AtomicFile::Result::Ok) << error;
	TemporaryPath::removeAll(); // nothing unfinished: the finished file stays
	EXPECT_EQ(content(target), "new");
}
