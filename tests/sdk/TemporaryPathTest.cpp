// TemporaryPathTest.cpp - what a signal handler takes away: listed files, then listed folders
// that are empty by then; nothing unlisted, nothing released.
#include "sdk/core/TemporaryPath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

using namespace Tervanix;

TEST(TemporaryPath, RemovesListedFilesThenTheFoldersTheyEmptied)
{
	namespace fs = std::filesystem;
	const fs::path root = fs::temp_directory_path() / ("tvx-temporary-path-" + std::to_string(::getpid()));
	struct Cleanup
	{
		fs::path path;
		~Cleanup() { fs::remove_all(path); }
	} cleanup{root};
	// Listed in the order a program makes them: the folder before its file.
	const fs::path emptied = root / "emptied", kept = root / "kept", released = root / "released";
	for (const fs::path& folder : {emptied, kept, released})
		fs::create_directories(folder);
	TemporaryPath emptiedFolder, emptiedFile, keptFolder, keptFile, releasedFile;
	emptiedFolder.list(emptied.string(), TemporaryPath::Folder);
	emptiedFile.list((emptied / "a").string(), TemporaryPath::File);
	keptFolder.list(kept.string(), TemporaryPath::Folder);
	keptFile.list((kept / "a").string(), TemporaryPath::File);
	releasedFile.list((released / "a").string(), TemporaryPath::File);
	releasedFile.release();
	for (const fs::path& folder : {emptied, kept, released})
		std::ofstream(folder / "a") << "a";
	std::ofstream(kept / "unlisted") << "b";

	TemporaryPath::removeAll();
	EXPECT_FALSE(fs::exists(emptied));
	EXPECT_FALSE(fs::exists(kept / "a"));
	EXPECT_TRUE(fs::exists(kept / "unlisted")) << "a folder holding anything unlisted stays, with it";
	EXPECT_TRUE(fs::exists(released / "a"));

	// Still listed: a second signal finds nothing more to do, and ending the listings removes nothing.
	TemporaryPath::removeAll();
	keptFolder.release();
	EXPECT_TRUE(fs::exists(kept / "unlisted"));
}
