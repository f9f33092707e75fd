// NiftiIoTest.cpp - NIfTI files written and read by nibabel: voxel values, world positions and
// spacing (sform, qform, none), and files this code writes read back by nibabel; damaged input
// and headers that declare more than their files hold.
#include "sdk/lib/NiftiIo.h"
#include "sdk/lib/NiftiIoAlgorithm.h"
#include "sdk/lib/SharedImageSet.h"

#include "sdk/core/Log.h"

#include "support/AddressSpaceLimit.h"
#include "support/FileSizeLimit.h"
#include "support/LabelImages.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>
#include <nifti1.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

using namespace Tervanix;

namespace
{
	// The tests run this fixed interpreter path, and SetUp first checks that it can import
	// nibabel.
	const std::string python = "/usr/bin/python3";
	// The tests rely on this script: "write" and "spacing" leave expected.txt in the given folder,
	// and "read" prints the affine, shape, pixel sum and dtype of a file.
	const std::string script = std::string(TVX_SOURCE_DIR) + "/tests/sdk/nifti_interop.py";

	class NiftiIoTest : public ::testing::Test
	{
	protected:
		// A missing nibabel skips the test, except when CI is "true", where it fails so that the
		// interop checks cannot silently stop running.
		void SetUp() override
		{
			if (std::system((python + " -c 'import nibabel' 2>/dev/null").c_str()) != 0)
			{
				if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true")
					FAIL() << "nibabel (python3-nibabel) is missing";
				GTEST_SKIP() << "nibabel (python3-nibabel) is missing";
			}
			// The process id and test name keep parallel runs and separate tests from sharing or
			// deleting each other's files.
			m_folder = std::filesystem::temp_directory_path() / ("tvx-nifti-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
			std::filesystem::create_directories(m_folder);
		}
		// m_folder stays empty when SetUp returned early, and the error_code overload keeps a
		// failed cleanup from throwing out of TearDown.
		void TearDown() override
		{
			std::error_code ec;
			if (!m_folder.empty())
				std::filesystem::remove_all(m_folder, ec);
		}

		std::string path(const std::string& name) const { return (m_folder / name).string(); }

		// Shell redirection sends the script's stdout into python-out.txt inside the test folder.
		// A nonzero exit records a failure, but the text, possibly empty, is still returned so
		// that the caller's parsing reports what went wrong.
		std::string runPython(const std::string& arguments) const
		{
			const std::string out = path("python-out.txt");
			EXPECT_EQ(std::system((python + " " + script + " " + arguments + " > " + out).c_str()), 0);
			std::ifstream in(out);
			std::stringstream text;
			text << in.rdbuf();
			return text.str();
		}

		std::filesystem::path m_folder;
	};

	// Reads 16 numbers in row order from what is left of the line. The callers have already
	// consumed the leading name or word.
	Eigen::Matrix4d readAffine(std::istringstream& line)
	{
		Eigen::Matrix4d a;
		for (int r = 0; r < 4; ++r)
			for (int c = 0; c < 4; ++c)
				line >> a(r, c);
		return a;
	}

	/// A figure of /proc/self/status ("VmSize", "VmPeak") in bytes.
	double statusBytes(const std::string& key)
	{
		std::ifstream status("/proc/self/status");
		// Only lines that begin with the key and a colon match. For "VmSize:   204800 kB", stod
		// parses 204800 and stops at " kB", which gives 204800 * 1024 = 209715200 bytes. An absent
		// key yields 0.
		for (std::string line; std::getline(status, line);)
			if (line.rfind(key + ":", 0) == 0)
				return std::stod(line.substr(key.size() + 1)) * 1024.0;
		return 0.0;
	}

	// The defaults describe a load that never ran, so an early return after a failed pipe or fork
	// leaves ran false.
	struct ChildLoad
	{
		// True only if the child exited with 0 and its report began with three numbers that
		// parsed.
		bool ran = false;
		bool loaded = false;
		double peakGrowth = 0.0; ///< the most address space the load mapped above what there was before
		unsigned long crc = 0;	 ///< of the first image's pixels
		// Everything in the report after the crc, spaces included.
		std::string error;
	};

	/// Loads a file in a child process, under an address-space cap of headroom above what it maps
	/// when given: the peak of mapped memory (which fork starts afresh) and the cap then concern
	/// that load alone.
	ChildLoad loadInChild(const std::string& file, std::size_t headroom)
	{
		// The pipe carries one report line, "loaded peakGrowth crc error", from the child back to
		// the parent.
		int ends[2];
		if (::pipe(ends) != 0)
			return {};
		const pid_t child = ::fork();
		if (child < 0)
			return {};
		if (child == 0)
		{
			::close(ends[0]);
			// With headroom 0 no cap is set and the load runs unlimited.
			std::optional<AddressSpaceLimit> limit;
			if (headroom > 0)
				limit.emplace(headroom);
			std::ostringstream report;
			// A cap that could not be applied still yields a report that parses, with loaded 0,
			// and the reason appears as the error text.
			if (limit && !limit->isActive())
				report << "0 0 0 the cap could not be set";
			else
			{
				const double before = statusBytes("VmSize");
				std::string error;
				const auto set = ::Tervanix::NiftiIo::load(file, &error);
				// mem stays null when the load failed, and the crc is then reported as 0.
				const MemImage* mem = set ? set->get()->mem() : nullptr;
				report << (set ? 1 : 0) << ' ' << statusBytes("VmPeak") - before << ' '
					   << (mem ? crc32(0, static_cast<const Bytef*>(mem->data()), static_cast<uInt>(mem->descriptor().byteSize())) : 0) << ' ' << error;
			}
			const std::string text = report.str();
			// One write carries the whole report. A short write exits with 1, so the parent sees
			// ran as false instead of a half-parsed line. _exit skips the test process's atexit
			// handlers and stdio flushing in the child copy.
			const bool written = ::write(ends[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
			::_exit(written ? 0 : 1);
		}
		::close(ends[1]);
		// The loop reads until end of file, which comes once the child exits and its write end
		// closes. The parent closed its own write end above, otherwise read would block forever.
		std::string text;
		char buffer[4096];
		for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;)
			text.append(buffer, static_cast<std::size_t>(got));
		::close(ends[0]);
		int status = 0;
		::waitpid(child, &status, 0);
		ChildLoad load;
		std::istringstream fields(text);
		int loaded = 0;
		// A crash, a nonzero exit or a report that cannot be parsed all leave ran false, whatever
		// the fields held.
		load.ran = WIFEXITED(status) && WEXITSTATUS(status) == 0 && static_cast<bool>(fields >> loaded >> load.peakGrowth >> load.crc);
		load.loaded = loaded == 1;
		// Skips the single space after the crc so that the error text keeps its first character.
		fields.get();
		std::getline(fields, load.error);
		return load;
	}
}

// In expected.txt, the first line for each name holds the nibabel affine, and each later line is
// "name value i j k v". The value lines are checked against the loaded voxels.
TEST_F(NiftiIoTest, FilesWrittenByNibabelKeepValuesAndWorldPositions)
{
	runPython("write " + m_folder.string());
	std::ifstream expected(path("expected.txt"));
	std::map<std::string, std::string> files = {{"sform", "sform.nii.gz"}, {"qform", "qform.nii"}, {"plain", "plain.nii"}};
	std::map<std::string, std::unique_ptr<SharedImageSet>> loaded;
	int checkedValues = 0;
	for (std::string text; std::getline(expected, text);)
	{
		std::istringstream line(text);
		std::string name, kind;
		line >> name;
		SCOPED_TRACE(text);
		// The first line met for a name loads the file and checks the placement. That line carries
		// no value, hence the continue.
		if (!loaded.count(name))
		{
			std::string error;
			loaded[name] = ::Tervanix::NiftiIo::load(path(files.at(name)), &error);
			ASSERT_TRUE(loaded[name]) << error;
			const Eigen::Matrix4d affine = readAffine(line);
			const ImageDescriptorWorld g = loaded[name]->get()->descriptorWorld();
			// Every voxel centre lands where nibabel's affine puts it.
			for (const Eigen::Vector3d voxel : {Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(1, 2, 3), Eigen::Vector3d(3, 4, 2)})
				EXPECT_LT((g.pixelToWorld(voxel) - (affine * voxel.homogeneous()).head<3>()).norm(), 1e-4) << voxel.transpose();
			continue;
		}
		line >> kind;
		ASSERT_EQ(kind, "value");
		std::int64_t i, j, k;
		double v;
		line >> i >> j >> k >> v;
		const MemImage& mem = *loaded[name]->get()->mem();
		// The stored element is turned into the value nibabel reports before the two are compared
		// within 1e-4.
		EXPECT_NEAR(mem.descriptor().storageToValue(mem.elementAsDouble(i, j, k, 0)), v, 1e-4);
		++checkedValues;
	}
	// A count check, so an empty or short expected.txt cannot pass by running no comparisons.
	EXPECT_EQ(checkedValues, 9);
	EXPECT_EQ(loaded.at("sform")->get()->descriptor().pixelType, ImageDescriptor::UnsignedByte);
	EXPECT_EQ(loaded.at("qform")->get()->descriptor().pixelType, ImageDescriptor::Short);
	EXPECT_EQ(loaded.at("plain")->get()->descriptor().spacing, Eigen::Vector3d(1.5, 2.0, 2.5));
}

TEST_F(NiftiIoTest, SpacingIsTakenFromTheTransformThatPlacesTheImage)
{
	runPython("spacing " + m_folder.string());
	std::map<std::string, Eigen::Matrix4d> nibabelAffine;
	std::ifstream expected(path("expected.txt"));
	for (std::string text; std::getline(expected, text);)
	{
		std::istringstream line(text);
		std::string name;
		line >> name;
		// Each line is a file name followed by the 16 entries of nibabel's affine for that file.
		nibabelAffine[name] = readAffine(line);
	}
	// Expected spacing is the length of each column of the placing transform. For the sheared file
	// that gives sqrt(0.68) ≈ 0.824621 in place of pixdim's 0.8, as the warning text prints.
	const struct
	{
		const char* name;
		Eigen::Vector3d spacing;
		const char* warning; // empty: none
	} cases[] = {
		{"half.nii.gz", {0.5, 0.5, 0.5}, "its pixdim gives voxels of 1 x 1 x 1 mm, but its sform, which places the image, spaces them 0.5 x 0.5 x 0.5 mm apart; the image is measured with the sform's spacing"},
		{"negative-sform.nii", {2.0, 3.0, 4.0}, ""},
		{"negative-qform.nii", {2.0, 3.0, 4.0}, ""},
		{"qform.nii", {0.9, 0.8, 2.0}, ""},
		{"sheared.nii", {0.6, std::sqrt(0.68), 1.2}, "its pixdim gives voxels of 0.6 x 0.8 x 1.2 mm, but its sform, which places the image, spaces them 0.6 x 0.824621 x 1.2 mm apart"},
		{"plain.nii", {1.5, 2.0, 2.5}, ""},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		// Collects the log messages issued while it lives, so each file's warnings are checked on
		// their own.
		Log::Capture capture;
		std::string error;
		const auto set = ::Tervanix::NiftiIo::load(path(c.name), &error);
		ASSERT_TRUE(set) << error;
		const ImageDescriptorWorld g = set->get()->descriptorWorld();
		EXPECT_LT((g.descriptor().spacing - c.spacing).norm(), 1e-5) << g.descriptor().spacing.transpose();
		// The placement stays the file's: every voxel lands where nibabel puts it.
		ASSERT_TRUE(nibabelAffine.count(c.name));
		for (const Eigen::Vector3d& voxel : {Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(1, 2, 3), Eigen::Vector3d(3, 4, 5)})
			EXPECT_LT((g.pixelToWorld(voxel) - (nibabelAffine[c.name] * voxel.homogeneous()).head<3>()).norm(), 1e-4) << voxel.transpose();
		// Without shear the image frame is the world's up to a rotation: distances measured in it are millimetres.
		if (std::string(c.name) != "sheared.nii")
		{
			// RᵀR must equal the identity, meaning the columns are orthonormal with the spacing
			// already divided out. Shear would break this, which is why the sheared file is
			// exempt.
			const Eigen::Matrix3d rotation = set->matrixToWorld().topLeftCorner<3, 3>();
			EXPECT_LT((rotation.transpose() * rotation - Eigen::Matrix3d::Identity()).norm(), 1e-5);
		}
		if (*c.warning)
		{
			ASSERT_EQ(capture.messages().size(), 1u);
			EXPECT_EQ(capture.messages()[0].level, Log::Warning);
			EXPECT_NE(capture.messages()[0].text.find("'" + path(c.name) + "': " + c.warning), std::string::npos) << capture.messages()[0].text;
		}
		else
			EXPECT_TRUE(capture.messages().empty()) << capture.messages()[0].text;
	}
}

// A 7 x 6 x 5 unsigned short image with a skewed placement is saved both gzipped and plain.
// nibabel must then report the same affine, shape, pixel sum and uint16 type.
TEST_F(NiftiIoTest, FilesWrittenHereAreReadByNibabel)
{
	ImageDescriptor d(ImageDescriptor::UnsignedShort, 7, 6, 5);
	d.spacing = {0.4, 0.9, 1.3};
	auto image = paintLabelTubes(ImageDescriptorWorld(d, skewPlacement()), ImageDescriptor::UnsignedShort, {}, 1.0);
	double sum = 0.0;
	for (std::int64_t i = 0; i < 7 * 6 * 5; ++i)
		sum += (image->typedMem<unsigned short>()->pointer()[i] = static_cast<unsigned short>(i * 7 % 300));
	SharedImageSet set(image);
	for (const char* name : {"out.nii.gz", "out.nii"})
	{
		SCOPED_TRACE(name);
		std::string error;
		ASSERT_TRUE(::Tervanix::NiftiIo::save(set, path(name), &error)) << error;
		std::istringstream text(runPython(std::string("read ") + path(name)));
		std::string word;
		text >> word;
		ASSERT_EQ(word, "affine");
		const Eigen::Matrix4d affine = readAffine(text);
		EXPECT_LT((affine - image->pixelToWorldMatrix()).norm(), 1e-4);
		std::string shapeWord, sumWord, dtypeWord, dtype;
		int x, y, z;
		double readSum;
		text >> shapeWord >> x >> y >> z >> sumWord >> readSum >> dtypeWord >> dtype;
		EXPECT_EQ(x, 7);
		EXPECT_EQ(y, 6);
		EXPECT_EQ(z, 5);
		// Exact equality holds because the sum of 210 small integers is exact in a double.
		EXPECT_EQ(readSum, sum);
		EXPECT_EQ(dtype, "uint16");
	}
	// Through the I/O algorithm, and back.
	NiftiIoAlgorithm reader;
	// The algorithm route takes a location, runs compute, and must end with Success before its
	// output is taken.
	reader.setLocation(path("out.nii.gz"));
	reader.compute();
	ASSERT_EQ(reader.status(), Algorithm::Success);
	auto back = reader.takeOutput().extractFirstImage();
	ASSERT_TRUE(back);
	EXPECT_LT((back->get()->pixelToWorldMatrix() - image->pixelToWorldMatrix()).norm(), 1e-4);
}

// Covers failed loads and saves that must return false with a message, and a failed save must
// leave the file already on disk unchanged.
TEST_F(NiftiIoTest, DamagedFilesAndFailedWritesLoseNothing)
{
	std::string error;
	EXPECT_FALSE(::Tervanix::NiftiIo::load(path("missing.nii"), &error));
	EXPECT_NE(error.find("not a readable file"), std::string::npos) << error;
	std::ofstream(path("text.nii")) << "this is no image";
	EXPECT_FALSE(::Tervanix::NiftiIo::load(path("text.nii"), &error));
	EXPECT_FALSE(error.empty());

	// A good file cut short.
	SharedImageSet set(paintLabelTubes(ImageDescriptorWorld(ImageDescriptor(ImageDescriptor::Float, 20, 20, 20)), ImageDescriptor::Float, {}, 1.0));
	ASSERT_TRUE(::Tervanix::NiftiIo::save(set, path("good.nii"), &error)) << error;
	const auto size = std::filesystem::file_size(path("good.nii"));
	std::filesystem::copy_file(path("good.nii"), path("cut.nii"));
	// Halving the file keeps the header whole but cuts the pixel data, which must be reported as
	// truncated.
	std::filesystem::resize_file(path("cut.nii"), size / 2);
	EXPECT_FALSE(::Tervanix::NiftiIo::load(path("cut.nii"), &error));
	EXPECT_NE(error.find("truncated"), std::string::npos) << error;

	// A header that claims a huge image is refused before anything is read.
	{
		// Offset 40 holds dim[0] as a short, followed by dim[1..3]. Setting these to 3 and 32767
		// each declares 32767³ float voxels, about 140 TB. The braces close the stream so the
		// bytes reach the file before the load.
		std::filesystem::copy_file(path("good.nii"), path("huge.nii"), std::filesystem::copy_options::overwrite_existing);
		std::fstream f(path("huge.nii"), std::ios::in | std::ios::out | std::ios::binary);
		const short dims[4] = {3, 32767, 32767, 32767};
		f.seekp(40);
		f.write(reinterpret_cast<const char*>(dims), sizeof(dims));
	}
	EXPECT_FALSE(::Tervanix::NiftiIo::load(path("huge.nii"), &error));

	// Writing where it cannot: the existing file stays as it was.
	EXPECT_FALSE(::Tervanix::NiftiIo::save(set, path("no/such/folder/x.nii"), &error));
	SharedImageSet empty;
	// Saving an empty set onto good.nii must fail, and the unchanged size shows the file was not
	// touched.
	EXPECT_FALSE(::Tervanix::NiftiIo::save(empty, path("good.nii"), &error));
	EXPECT_EQ(std::filesystem::file_size(path("good.nii")), size);
}

TEST_F(NiftiIoTest, SavesStoppedByAFullDiskKeepTheOldFile)
{
	// 24³ floats make 55296 bytes, more than the 16384-byte cap used below. That holds for the
	// gzipped file too, because noise hardly compresses.
	SharedImageSet set(paintLabelTubes(ImageDescriptorWorld(ImageDescriptor(ImageDescriptor::Float, 24, 24, 24)), ImageDescriptor::Float, {}, 1.0));
	// Noise, so that the compressed file is as large as the plain one.
	std::mt19937 random(7);
	float* pixels = static_cast<float*>(set.get(0)->mem()->data());
	for (int i = 0; i < 24 * 24 * 24; ++i)
		pixels[i] = std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
	for (const char* name : {"old.nii", "old.nii.gz"})
	{
		SCOPED_TRACE(name);
		// A known first line, checked after the failed save to show the old content survived.
		std::ofstream(path(name)) << "previous";
		std::string error;
		{
			// The cap is held only inside this scope, so the retry below runs without it.
			FileSizeLimit limit(16384);
			EXPECT_FALSE(::Tervanix::NiftiIo::save(set, path(name), &error));
		}
		// "File too large" is strerror's text for EFBIG, the error a write past the size cap
		// produces.
		EXPECT_NE(error.find("cannot write '" + path(name) + "'"), std::string::npos) << error;
		EXPECT_NE(error.find("File too large"), std::string::npos) << error;
		std::ifstream in(path(name));
		std::string content;
		std::getline(in, content);
		EXPECT_EQ(content, "previous");
		// Without the limit the same save works and reads back whole.
		ASSERT_TRUE(::Tervanix::NiftiIo::save(set, path(name), &error)) << error;
		auto back = ::Tervanix::NiftiIo::load(path(name), &error);
		ASSERT_TRUE(back) << error;
		EXPECT_EQ(std::memcmp(back->get(0)->mem()->data(), pixels, 24 * 24 * 24 * sizeof(float)), 0);
	}
	std::size_t files = 0;
	for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(m_folder))
		++files;
	// Only old.nii and old.nii.gz may remain. A temporary file from either failed save would raise
	// the count.
	EXPECT_EQ(files, 2u); // no temporary file left behind
}

TEST_F(NiftiIoTest, FilesThatCannotBeReadSayWhy)
{
	SharedImageSet set(paintLabelTubes(ImageDescriptorWorld(ImageDescriptor(ImageDescriptor::UnsignedByte, 8, 8, 8)), ImageDescriptor::UnsignedByte, {}, 1.0));
	std::string error;
	ASSERT_TRUE(::Tervanix::NiftiIo::save(set, path("good.nii"), &error)) << error;
	ASSERT_TRUE(::Tervanix::NiftiIo::save(set, path("good.nii.gz"), &error)) << error;
	std::ifstream plainIn(path("good.nii"), std::ios::binary);
	const std::string plain((std::istreambuf_iterator<char>(plainIn)), std::istreambuf_iterator<char>());
	std::ifstream gzipIn(path("good.nii.gz"), std::ios::binary);
	const std::string gzip((std::istreambuf_iterator<char>(gzipIn)), std::istreambuf_iterator<char>());
	// Writes the low size bytes of value at offset at, least significant byte first. For example,
	// 540 over 4 bytes becomes 1C 02 00 00.
	const auto patched = [](std::string bytes, std::size_t at, std::int64_t value, int size) {
		for (int b = 0; b < size; ++b)
			bytes[at + b] = static_cast<char>((value >> (8 * b)) & 0xff);
		return bytes;
	};
	// Gzips the given bytes through made.gz, which each call overwrites, and returns the
	// compressed bytes.
	const auto gzipped = [&](const std::string& bytes) {
		const std::string name = path("made.gz");
		gzFile out = gzopen(name.c_str(), "wb");
		gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size()));
		gzclose(out);
		std::ifstream in(name, std::ios::binary);
		return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	};
	// dim[1..3] at offsets 42, 44 and 46 become 32767, and the datatype at 70 and bitpix at 72
	// become float with 32 bits. That declares about 140 TB in a file of a few hundred bytes.
	std::string hugeHeader = plain;
	for (int axis = 1; axis <= 3; ++axis)
		hugeHeader = patched(hugeHeader, 40 + 2 * axis, 32767, 2);
	hugeHeader = patched(patched(hugeHeader, 70, DT_FLOAT32, 2), 72, 32, 2);
	// In a gzip file the last 8 bytes are the CRC-32 followed by the input size. The crc case
	// overwrites the CRC, and the cut case drops that trailer plus 4 bytes of compressed data.
	const struct
	{
		const char* name;
		std::string bytes;
		const char* expected;
	} cases[] = {
		{"nifti2.nii", patched(plain, 0, 540, 4), "is a NIfTI-2 file; only NIfTI-1 files are read"},
		{"complex.nii", patched(plain, 70, DT_COMPLEX64, 2), "holds pixels of NIfTI data type 32 (COMPLEX64); readable are"},
		{"unknown.nii", patched(plain, 70, 9999, 2), "declares NIfTI data type 9999, which NIfTI-1 does not define"},
		{"crc.nii.gz", patched(gzip, gzip.size() - 8, 0x12345678, 4), "is damaged: its gzip checksum (CRC) does not match the data"},
		{"cut.nii.gz", gzip.substr(0, gzip.size() - 12), "(truncated or damaged file)"},
		{"cutheader.nii.gz", gzipped(plain.substr(0, 200)), "ends inside its NIfTI header (200 of 348 bytes"},
		{"text.nii", "this is no image, but it is long enough to be one", "is not a NIfTI file: it does not start with the NIfTI-1 header size 348"},
		{"pair.nii", patched(plain, 344, 0x0031696e, 4), "is the header of a NIfTI-1 .hdr/.img pair"},
		{"dims.nii", patched(plain, 40, 9, 2), "dim[0] is 9, expected 1 to 7"},
		{"negative.nii", patched(plain, 44, -5, 2), "dim[2] is -5, expected at least 1"},
		// 140 TB declared by a file of a few hundred bytes: refused before anything is decompressed.
		{"huge.nii.gz", gzipped(hugeHeader), "more than this machine's memory"},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		std::ofstream(path(c.name), std::ios::binary) << c.bytes;
		Log::Capture capture;
		EXPECT_FALSE(::Tervanix::NiftiIo::load(path(c.name), &error));
		// Every message must name the file in quotes, in addition to the case's own reason.
		EXPECT_NE(error.find("'" + path(c.name) + "'"), std::string::npos) << error;
		EXPECT_NE(error.find(c.expected), std::string::npos) << error;
	}
}

TEST_F(NiftiIoTest, DeclaredSizesAreWeighedAgainstWhatTheProcessMayUseAndTheStreamCanHold)
{
	// Without a usable cap, the capped cases would say nothing about memory, so the whole test is
	// skipped.
	if (!AddressSpaceLimit::isUsable())
		GTEST_SKIP() << "the sanitizers' shadow memory does not fit under an address-space cap";
	// A header declaring a large float image followed by 2 KiB of pixels, gzipped or not.
	SharedImageSet small(paintLabelTubes(ImageDescriptorWorld(ImageDescriptor(ImageDescriptor::Float, 8, 8, 8)), ImageDescriptor::Float, {}, 1.0));
	std::string error;
	ASSERT_TRUE(::Tervanix::NiftiIo::save(small, path("small.nii"), &error)) << error;
	std::ifstream in(path("small.nii"), std::ios::binary);
	const std::string smallBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	// Overwrites dim[1..3] at offset 42 in host byte order, while the file still holds only 8³ * 4
	// = 2048 bytes of pixels. The name's .gz suffix decides whether the bytes are gzipped.
	const auto lying = [&](const std::string& name, short x, short y, short z) {
		std::string bytes = smallBytes;
		const short dims[3] = {x, y, z};
		std::memcpy(bytes.data() + 42, dims, sizeof dims);
		if (name.size() > 3 && name.substr(name.size() - 3) == ".gz")
		{
			gzFile out = gzopen(path(name).c_str(), "wb");
			gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size()));
			gzclose(out);
		}
		else
			std::ofstream(path(name), std::ios::binary) << bytes;
		return name;
	};

	// A real image of 48 MB, to show that a cap leaves room for what a file holds.
	ImageDescriptor d(ImageDescriptor::Float, 256, 256, 192);
	// 256 * 256 * 192 floats are 50331648 bytes, or 48 MiB, which fits under the 256 MiB headroom
	// used for its case.
	SharedImageSet real(paintLabelTubes(ImageDescriptorWorld(d), ImageDescriptor::Float, {{{-20.0, 0.0, 0.0}, {20.0, 0.0, 0.0}, 5.0}}, 1.0));
	ASSERT_TRUE(::Tervanix::NiftiIo::save(real, path("real.nii.gz"), &error)) << error;
	const auto realCrc = crc32(0, static_cast<const Bytef*>(real.get()->mem()->data()), static_cast<uInt>(d.byteSize()));

	const std::string cut = "(truncated or damaged file)";
	// 256³ * 4 bytes = 64 MiB fits under a 256 MiB cap, so that load starts and runs dry. 1024 *
	// 1024 * 256 * 4 = 1073741824 bytes, printed as 1.1 GB, does not fit, so it is refused up
	// front.
	const std::size_t mib = std::size_t(1) << 20;
	const struct
	{
		std::string name;
		std::size_t headroom; // the address space the load may add under a cap; 0: no cap
		std::string expected; // a part of the error; empty: the file loads
	} cases[] = {
		// Small files declaring 64 MiB and 1 GiB: the stream runs dry long before, and the buffer
		// was sized from what the stream can hold, not from the header.
		{lying("64MiB.nii.gz", 256, 256, 256), 0, cut},
		{lying("1GiB.nii.gz", 1024, 1024, 256), 0, cut},
		{lying("64MiB.nii", 256, 256, 256), 0, cut},
		// More than the room under the address-space limit: refused before any pixel is read.
		{lying("1GiB-capped.nii.gz", 1024, 1024, 256), 256 * mib, "declares an image of 1.1 GB (1024 x 1024 x 256 voxels of 4 bytes, 1 volume), more than this process may use ("},
		{lying("64MiB-capped.nii.gz", 256, 256, 256), 256 * mib, cut},
		{"real.nii.gz", 256 * mib, ""},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		const ChildLoad load = loadInChild(path(c.name), c.headroom);
		ASSERT_TRUE(load.ran);
		if (c.expected.empty())
		{
			EXPECT_TRUE(load.loaded) << load.error;
			EXPECT_EQ(load.crc, realCrc);
			// The real load legitimately maps its 48 MiB, so it skips the peak-growth bound that
			// the refused and truncated loads must meet.
			continue;
		}
		EXPECT_FALSE(load.loaded);
		EXPECT_NE(load.error.find("'" + path(c.name) + "'"), std::string::npos) << load.error;
		EXPECT_NE(load.error.find(c.expected), std::string::npos) << load.error;
		// Only a refusal caused by the cap must state the room left. Truncation under a cap
		// reports the cut instead.
		if (c.headroom > 0 && c.expected != cut)
		{
			EXPECT_NE(load.error.find(" GB left under its address-space limit of "), std::string::npos) << load.error;
		}
		// The address space the load took at its peak: the reader's state and a little, not the header's promise.
		EXPECT_LT(load.peakGrowth, 16.0 * mib);
	}
}

TEST_F(NiftiIoTest, FuzzSeedsAreRead)
{
	// The NIfTI fuzzer's seeds, made into files as its harness makes them: bit 0 of the first byte
	// names the file .nii.gz, bit 1 gzips the rest. Each holds a 4 x 3 x 2 image.
	const std::filesystem::path dir = std::filesystem::path(TVX_SOURCE_DIR) / "tests/fuzz/corpus/nifti";
	int files = 0;
	for (const auto& entry : std::filesystem::directory_iterator(dir))
	{
		SCOPED_TRACE(entry.path().filename().string());
		std::ifstream in(entry.path(), std::ios::binary);
		const std::string seed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
		ASSERT_FALSE(seed.empty());
		// Bit 0 of the seed's first byte picks the suffix and bit 1 picks gzip. The rest of the
		// seed is the file body.
		const std::string name = path(std::string("seed") + (seed[0] & 1 ? ".nii.gz" : ".nii"));
		if (seed[0] & 2)
		{
			gzFile out = gzopen(name.c_str(), "wb");
			gzwrite(out, seed.data() + 1, static_cast<unsigned>(seed.size() - 1));
			gzclose(out);
		}
		else
			std::ofstream(name, std::ios::binary) << seed.substr(1);
		std::string error;
		const auto set = ::Tervanix::NiftiIo::load(name, &error);
		ASSERT_TRUE(set) << error;
		EXPECT_EQ(set->get(0)->descriptor().dimensions(), Vector3i64(4, 3, 2));
		// Removing the file keeps the next seed, which may use the other suffix, from sharing the
		// folder with a stale file.
		std::filesystem::remove(name);
		++files;
	}
	// A floor on the count, so that an empty or moved corpus cannot pass with no files read.
	EXPECT_GE(files, 5);
}
