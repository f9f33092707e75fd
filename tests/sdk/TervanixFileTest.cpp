// TervanixFileTest.cpp - the native data file: blocks, plug-in dispatch, bounded reads, atomic saves.
#include "sdk/lib/TervanixFile.h"

#include "sdk/core/AtomicFile.h"
#include "sdk/core/Log.h"
#include "sdk/core/Properties.h"
#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <istream>
#include <iterator>
#include <ostream>

#include <unistd.h>

using namespace Tervanix;

namespace
{
	/// A data object holding a text; its plug-in stores the text as the payload.
	class Note : public Data
	{
	public:
		// The payload NotePlugin writes as raw bytes, so it may hold NUL bytes.
		std::string text;
	};

	// Claims type 4242 for loading and Notes for saving, and records what the file reader hands
	// it, so the tests can check blockSize() and the custom properties from outside.
	class NotePlugin : public TervanixFilePlugin
	{
	public:
		static constexpr unsigned int type = 4242;
		NotePlugin()
			: TervanixFilePlugin(type)
		{
		}
		// Any other type gives nullptr, so this plug-in creates nothing for a block of another
		// type.
		std::unique_ptr<Data> loadInstance(unsigned int t, unsigned int) override { return t == type ? std::make_unique<Note>() : nullptr; }
		unsigned int saveType(const Data* d) override { return dynamic_cast<const Note*>(d) ? type : 0; }
		// Reads to the end of the stream; since the first block still loads as "hello", the reader
		// must bound the stream to one block's payload.
		bool load(unsigned int, Data* d, std::istream& in, Progress*) override
		{
			seenBlockSize = blockSize();
			auto* note = static_cast<Note*>(d);
			note->text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
			// The text "refuse" makes the plug-in reject its record, which one test uses to fail a
			// load midway.
			return note->text != "refuse";
		}
		bool save(Data* d, std::ostream& out, Progress*) override
		{
			out << static_cast<Note*>(d)->text;
			return true;
		}
		// The length saved here comes back through loadCustomProperties; a save of 14 bytes must
		// load as 14.
		std::unique_ptr<Properties> customPropertiesToSave(Data* d) override
		{
			auto p = std::make_unique<Properties>();
			p->setParam("length", static_cast<int>(static_cast<Note*>(d)->text.size()));
			return p;
		}
		void loadCustomProperties(Data*, Properties* p) override { loadedLength = p->paramOr("length", -1); }

		unsigned long long seenBlockSize = 0;
		// Both fields start at values a real run cannot give for these payloads, so a check shows
		// whether the call happened.
		int loadedLength = -1;
	};

	class TervanixFileTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			auto plugin = std::make_unique<NotePlugin>();
			// The raw pointer is kept before ownership moves to TervanixFile, so TearDown can
			// remove this plug-in; tests that remove it earlier set it to nullptr.
			m_plugin = plugin.get();
			TervanixFile::addPlugin(std::move(plugin));
			// The process id in the name keeps test processes running at the same time out of each
			// other's folders.
			m_dir = std::filesystem::temp_directory_path() / ("tvxfile-" + std::to_string(::getpid()));
			std::filesystem::create_directories(m_dir);
		}
		void TearDown() override
		{
			TervanixFile::removePlugin(m_plugin);
			std::filesystem::remove_all(m_dir);
		}
		std::string path(const std::string& name) const { return (m_dir / name).string(); }
		static std::string read(const std::string& p)
		{
			std::ifstream in(p, std::ios::binary);
			return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
		}
		static void write(const std::string& p, const std::string& bytes)
		{
			std::ofstream(p, std::ios::binary) << bytes;
		}
		// Counts every entry in the folder, so a temporary file left next to the target shows up
		// as an extra one.
		std::size_t filesInDir() const { return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(m_dir), std::filesystem::directory_iterator())); }

		NotePlugin* m_plugin = nullptr;
		std::filesystem::path m_dir;
	};
}

TEST_F(TervanixFileTest, SavesAndLoadsBlocksThroughTheirPlugin)
{
	Note a, b;
	a.setName("first");
	a.text = "hello";
	b.setName("second");
	// The length 14 keeps the bytes after the embedded NUL, which the const char* constructor
	// alone would cut off.
	b.text = std::string("bytes\0with nul", 14);
	TervanixFile file(path("notes.tvx"));
	ASSERT_TRUE(file.save(DataList{&a, &b}));

	OwningDataList loaded;
	ASSERT_TRUE(file.load(loaded));
	ASSERT_EQ(loaded.size(), 2u);
	EXPECT_EQ(loaded.get(0)->name(), "first");
	EXPECT_EQ(static_cast<Note*>(loaded.get(0))->text, "hello");
	EXPECT_EQ(static_cast<Note*>(loaded.get(1))->text, b.text);
	// 14 is b.text's size; the field holds the last block loaded.
	EXPECT_EQ(m_plugin->seenBlockSize, 14u); // the reader knew the payload size
	EXPECT_EQ(m_plugin->loadedLength, 14);
	EXPECT_EQ(filesInDir(), 1u); // no temporary file left behind
}

TEST_F(TervanixFileTest, DamagedFilesAreRefusedAndLeaveTheListUnchanged)
{
	Note a;
	a.text = "payload";
	ASSERT_TRUE(TervanixFile(path("good.tvx")).save(DataList{&a}));
	const std::string good = read(path("good.tvx"));

	struct Case
	{
		const char* name;
		std::string bytes;
		const char* expected;
	};
	// Offsets in the saved file: bytes 0 to 3 are the start of the header and 4 to 7 the version;
	// block 0's header spans 8 to 23 and its header checksum 24 to 27; the last 32 bytes are the
	// end block, a 20-byte header, 8 bytes of content and a 4-byte checksum.
	std::string flipped = good;
	// size - 6 lies in the end block's 8 bytes of content (size - 12 to size - 4), so only its
	// content checksum can catch the flip.
	flipped[flipped.size() - 6] ^= 1;
	std::string hugeSize = good;
	// The header checksum notices the changed size before the size itself is used.
	hugeSize[16] = '\x7f'; // the block's content size, far beyond the file
	std::string version = good;
	version[4] = 9;
	std::string damagedType = good;
	damagedType[8] ^= 1; // the block's type: it would be skipped as a block nobody reads
	// The end block on its own; placed right after the first 8 bytes it counts one block that is
	// no longer there.
	const std::string endBlock = good.substr(good.size() - 32);
	// Cutting 3 bytes leaves 29 of the end block's 32: after its 20-byte header, 9 follow where 8
	// + 4 = 12 are claimed.
	const Case cases[] = {
		{"empty", "", "does not start with the data-file header"},
		{"foreign", "PNG\r\n\x1a\n....", "does not start with the data-file header"},
		{"version", version, "version 9 is not supported"},
		{"cut in header", good.substr(0, 20), "cut short in its header"},
		{"cut in content", good.substr(0, good.size() - 3), "block 1 claims 8 bytes and a 4-byte checksum after its header, but only 9 bytes follow (the file was cut short)"},
		{"cut in the last checksum of a block", good.substr(0, good.size() - 32 - 2), "block 0 claims"},
		{"size beyond file", hugeSize, "block 0 has a damaged header (checksum mismatch)"},
		{"damaged type", damagedType, "block 0 has a damaged header (checksum mismatch)"},
		{"checksum", flipped, "checksum mismatch"},
		{"cut at a block boundary", good.substr(0, good.size() - 32), "it ends where a block should begin, after 1 block (the file was cut short)"},
		{"a block fewer", good.substr(0, 8) + endBlock, "its end block counts 1 blocks, but 0 precede it"},
		{"bytes after the end", good + "x", "1 bytes follow the end of the file's blocks"},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		write(path("bad.tvx"), c.bytes);
		// Each expected text may be only part of a message, as "block 0 claims" shows, and must
		// match exactly one message caught while the capture is alive.
		Log::Capture capture;
		OwningDataList loaded;
		EXPECT_FALSE(TervanixFile(path("bad.tvx")).load(loaded));
		// A refused file adds nothing, not even the blocks read before the fault.
		EXPECT_TRUE(loaded.empty());
		EXPECT_EQ(capture.count(c.expected), 1);
	}

	Log::Capture capture;
	OwningDataList loaded;
	EXPECT_FALSE(TervanixFile(path("missing.tvx")).load(loaded));
	EXPECT_EQ(capture.count("Cannot open"), 1);
}

TEST_F(TervanixFileTest, FilesOfTheFirstVersionAreStillRead)
{
	Note a;
	a.text = "older";
	ASSERT_TRUE(TervanixFile(path("new.tvx")).save(DataList{&a}));
	const std::string now = read(path("new.tvx"));
	// The first version: no header checksum, no end block.
	std::string older = now.substr(0, 4) + std::string("\x01\0\0\0", 4) + now.substr(8, 16) + now.substr(28, now.size() - 28 - 32);
	// The first version: the version field set to 1, block 0's 16-byte header with its 4-byte
	// checksum (bytes 24 to 27) dropped, and the 32-byte end block cut off.
	write(path("old.tvx"), older);
	OwningDataList loaded;
	ASSERT_TRUE(TervanixFile(path("old.tvx")).load(loaded));
	ASSERT_EQ(loaded.size(), 1u);
	EXPECT_EQ(static_cast<Note*>(loaded.get(0))->text, "older");
}

TEST_F(TervanixFileTest, ForeignBlocksAreCarriedThroughUnchanged)
{
	Note a, b;
	a.text = "first";
	b.text = "second";
	ASSERT_TRUE(TervanixFile(path("f.tvx")).save(DataList{&a, &b}));
	// With no plug-in for type 4242 left, both Note blocks are unreadable; m_plugin is cleared so
	// TearDown does not remove it a second time.
	TervanixFile::removePlugin(m_plugin);
	m_plugin = nullptr;

	// Nobody reads notes now: both come back as foreign blocks and are written again in place.
	std::vector<TervanixFile::ForeignBlock> foreign;
	OwningDataList loaded;
	ASSERT_TRUE(TervanixFile(path("f.tvx")).load(loaded, nullptr, &foreign));
	EXPECT_TRUE(loaded.empty());
	ASSERT_EQ(foreign.size(), 2u);
	// position is the block's index in the file, which save uses to put the block back in its
	// place.
	EXPECT_EQ(foreign[1].position, 1u);
	// Foreign blocks are written back without being interpreted, so the new file matches the old
	// one byte for byte.
	ASSERT_TRUE(TervanixFile(path("g.tvx")).save(DataList{}, nullptr, {}, foreign));
	EXPECT_EQ(read(path("g.tvx")), read(path("f.tvx")));
}

TEST_F(TervanixFileTest, ARecordThePluginRefusesFailsTheLoad)
{
	Note a, b;
	a.text = "fine";
	b.text = "refuse";
	ASSERT_TRUE(TervanixFile(path("r.tvx")).save(DataList{&a, &b}));
	Log::Capture capture;
	OwningDataList loaded;
	// The second block is refused after the first has loaded, and the load still returns nothing.
	EXPECT_FALSE(TervanixFile(path("r.tvx")).load(loaded));
	EXPECT_TRUE(loaded.empty()); // nothing half-loaded
	EXPECT_EQ(capture.count("its record is invalid"), 1);
}

TEST_F(TervanixFileTest, UnclaimedBlocksAreSkippedAndUnsavableDataRefused)
{
	Note a;
	a.text = "kept";
	ASSERT_TRUE(TervanixFile(path("u.tvx")).save(DataList{&a}));
	TervanixFile::removePlugin(m_plugin);
	m_plugin = nullptr;
	{
		Log::Capture capture;
		OwningDataList loaded;
		// A block that no plug-in reads is skipped with one message; the load as a whole still
		// succeeds.
		EXPECT_TRUE(TervanixFile(path("u.tvx")).load(loaded));
		EXPECT_TRUE(loaded.empty());
		EXPECT_EQ(capture.count("which no plug-in reads"), 1);
	}
	Log::Capture capture;
	// Without a plug-in for the Note the save is refused, and the existing file keeps its earlier
	// content.
	EXPECT_FALSE(TervanixFile(path("u.tvx")).save(DataList{&a}));
	EXPECT_EQ(capture.count("no data-file plug-in"), 1);
	EXPECT_EQ(read(path("u.tvx")).find("kept") != std::string::npos, true); // old file untouched
}

TEST_F(TervanixFileTest, AFailedSaveKeepsThePreviousFile)
{
	Note a;
	a.text = "old content";
	ASSERT_TRUE(TervanixFile(path("keep.tvx")).save(DataList{&a}));
	const std::string before = read(path("keep.tvx"));

	Note big;
	// A payload of 1 MiB, far beyond the limit set below.
	big.text = std::string(1 << 20, 'x');
	{
		// The limit holds only inside this block, so the later save into a missing folder fails
		// for its own reason.
		FileSizeLimit limit(4096); // the disk "fills up" after 4 KiB
		Log::Capture capture;
		EXPECT_FALSE(TervanixFile(path("keep.tvx")).save(DataList{&big}));
		EXPECT_EQ(capture.count("Cannot save"), 1);
	}
	EXPECT_EQ(read(path("keep.tvx")), before);
	// The failed save leaves no temporary file beside the kept one.
	EXPECT_EQ(filesInDir(), 1u);

	// A folder that does not exist: nothing is created.
	Log::Capture capture;
	EXPECT_FALSE(TervanixFile(path("no/such/dir/x.tvx")).save(DataList{&a}));
	EXPECT_EQ(capture.count("Cannot save"), 1);
}

TEST_F(TervanixFileTest, AtomicWriteReplacesThroughSymlinksAndKeepsPermissions)
{
	write(path("target.txt"), "old");
	// Uncommon permissions (owner read and write, group read), so a replacement that fell back to
	// default permissions would fail the check.
	std::filesystem::permissions(path("target.txt"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read);
	std::filesystem::create_symlink(path("target.txt"), path("link.txt"));
	std::string error;
	// Writing through the link must replace its target and leave the link itself a link.
	ASSERT_EQ(AtomicFile::write(path("link.txt"), "new", &error), AtomicFile::Result::Ok) << error;
	EXPECT_TRUE(std::filesystem::is_symlink(path("link.txt")));
	EXPECT_EQ(read(path("target.txt")), "new");
	EXPECT_EQ(std::filesystem::status(path("target.txt")).permissions() & std::filesystem::perms::all,
		std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read);
}

TEST_F(TervanixFileTest, AtomicWriteHandlesLongNamesDanglingLinksAndLoops)
{
	std::string error;
	// A name near the file system's limit of 255 bytes leaves no room for a suffix.
	const std::string longName = path(std::string(250, 'n') + ".tvx");
	// 250 bytes plus ".tvx" make 254, so a temporary name formed by appending to it would pass the
	// 255-byte limit.
	ASSERT_EQ(AtomicFile::write(longName, "long", &error), AtomicFile::Result::Ok) << error;
	EXPECT_EQ(read(longName), "long");

	// A dangling link: its file is made, the link stays.
	std::filesystem::create_symlink("made.txt", path("dangling.txt"));
	ASSERT_EQ(AtomicFile::write(path("dangling.txt"), "through", &error), AtomicFile::Result::Ok) << error;
	EXPECT_TRUE(std::filesystem::is_symlink(path("dangling.txt")));
	EXPECT_EQ(read(path("made.txt")), "through");

	// A loop: refused, nothing replaced or left behind.
	std::filesystem::create_symlink("loop-b", path("loop-a"));
	std::filesystem::create_symlink("loop-a", path("loop-b"));
	const std::size_t before = filesInDir();
	// The loop is refused before anything is written; the error text is the system's message for a
	// symbolic-link loop.
	EXPECT_EQ(AtomicFile::write(path("loop-a"), "x", &error), AtomicFile::Result::LinkFailed);
	EXPECT_NE(error.find("Too many levels of symbolic links"), std::string::npos) << error;
	EXPECT_TRUE(std::filesystem::is_symlink(path("loop-a")));
	EXPECT_EQ(filesInDir(), before);
}
