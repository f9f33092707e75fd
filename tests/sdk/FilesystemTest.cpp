// FilesystemTest.cpp - path pieces (extension in lower case without the dot) and existence checks.
#include "sdk/core/Filesystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

using namespace Tervanix;

TEST(FilesystemPath, Pieces)
{
	// One row per path, giving the expected filename, extension, stem and parent.
	struct Case
	{
		const char* path;
		const char* filename;
		const char* extension;
		const char* stem;
		const char* parent;
	};
	// Edge rows cover a leading dot, which is part of the name and not an extension. A trailing
	// dot gives no extension and is dropped from the stem. A trailing slash gives an empty
	// filename, with the directory as parent.
	const Case cases[] = {
		{"/data/vessels/tree.GraphML", "tree.GraphML", "graphml", "tree", "/data/vessels"},
		{"tree.graphml", "tree.graphml", "graphml", "tree", ""},
		{"archive.tar.GZ", "archive.tar.GZ", "gz", "archive.tar", ""},
		{"dir.d/noext", "noext", "", "noext", "dir.d"},
		{"dir/.hidden", ".hidden", "", ".hidden", "dir"},
		{"dir/trailingdot.", "trailingdot.", "", "trailingdot", "dir"},
		{"dir/", "", "", "", "dir"},
		{"..", "..", "", "..", ""},
		{"", "", "", "", ""},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.path);
		const Filesystem::Path p(c.path);
		EXPECT_EQ(p.string(), c.path);
		EXPECT_EQ(p.filename(), c.filename);
		EXPECT_EQ(p.extension(), c.extension);
		EXPECT_EQ(p.stem(), c.stem);
		EXPECT_EQ(p.parentPath().string(), c.parent);
	}
	EXPECT_EQ((Filesystem::Path("a") / "b.txt").string(), "a/b.txt");
	// Joining onto a trailing slash adds no second separator.
	EXPECT_EQ((Filesystem::Path("a/") / "b.txt").string(), "a/b.txt");
	// A null C string makes an empty path instead of failing.
	EXPECT_TRUE(Filesystem::Path(static_cast<const char*>(nullptr)).empty());
}

TEST(FilesystemPath, ExistsNeverThrows)
{
	// The process id keeps this directory apart from other runs on the same machine.
	const auto dir = std::filesystem::temp_directory_path() / ("tvx_fs_" + std::to_string(::getpid()));
	std::filesystem::create_directories(dir);
	const auto file = dir / "x.graphml";
	// The temporary stream writes and closes the file at the end of the statement, before the
	// checks.
	std::ofstream(file) << "<graphml/>";

	EXPECT_TRUE(Filesystem::Path(file.string()).exists());
	EXPECT_TRUE(Filesystem::Path(file.string()).isRegularFile());
	EXPECT_TRUE(Filesystem::Path(dir.string()).exists());
	EXPECT_FALSE(Filesystem::Path(dir.string()).isRegularFile());
	EXPECT_FALSE(Filesystem::Path((dir / "missing.graphml").string()).exists());
	EXPECT_FALSE(Filesystem::Path("").exists());
	// A path through a regular file cannot exist; the check answers false instead of throwing.
	EXPECT_FALSE(Filesystem::Path((file / "inside").string()).exists());
	// A 5000-character name must also give false rather than an exception.
	EXPECT_FALSE(Filesystem::Path(std::string(5000, 'a')).exists());

	// Removes the directory and its file after the checks.
	std::filesystem::remove_all(dir);
}
