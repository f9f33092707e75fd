// PrivateFolderTest.cpp - a private folder goes with its object, and with a signal's clean-up
// (the host's handler calls TemporaryPath::removeAll) while its file is still there.
#include "host/PrivateFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

using Tervanix::Host::PrivateFolder;

TEST(PrivateFolder, GoesWithItsObjectOrWithASignalsCleanUp)
{
	namespace fs = std::filesystem;
	const fs::path temporary = fs::temp_directory_path() / ("tvx-private-folder-" + std::to_string(::getpid()));
	fs::create_directories(temporary);
	const char* previous = std::getenv("TMPDIR");
	const std::string kept = previous ? previous : "";
	::setenv("TMPDIR", temporary.c_str(), 1);
	// Restore's destructor also runs when an ASSERT below returns early, so TMPDIR is put back and
	// the temporary folder removed on every exit.
	struct Restore
	{
		fs::path temporary;
		// Keeps an unset TMPDIR apart from an empty one, which kept alone cannot tell.
		bool had;
		std::string value;
		~Restore()
		{
			had ? ::setenv("TMPDIR", value.c_str(), 1) : ::unsetenv("TMPDIR");
			fs::remove_all(temporary);
		}
	} restore{temporary, previous != nullptr, kept};

	{
		PrivateFolder folder("tervanix-sample");
		ASSERT_FALSE(folder.path().empty());
		// The folder is expected to be made in TMPDIR, so it lands in temporary.
		EXPECT_EQ(fs::path(folder.path()).parent_path(), temporary);
		struct stat status {};
		ASSERT_EQ(::stat(folder.path().c_str(), &status), 0);
		// Only the permission bits are compared: all rights for the owner, none for group or
		// others.
		EXPECT_EQ(status.st_mode & 0777, 0700u);
		std::ofstream(folder.addFile("sample.graphml")) << "<graphml/>";
		// A file not made through addFile must be removed with the folder as well.
		std::ofstream(folder.path() + "/other") << "x";
	}
	EXPECT_TRUE(fs::is_empty(temporary)) << "the object takes its folder with everything in it";

	PrivateFolder folder("tervanix-sample");
	const std::string file = folder.addFile("sample.graphml");
	std::ofstream(file) << "<graphml/>";
	// Runs the same clean-up a signal handler would, while folder still exists.
	Tervanix::TemporaryPath::removeAll();
	EXPECT_FALSE(fs::exists(file));
	EXPECT_FALSE(fs::exists(folder.path())) << "the folder goes once its file is gone";
}
