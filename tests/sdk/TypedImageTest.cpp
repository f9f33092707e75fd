// TypedImageTest.cpp - CPU images: layout, creation by pixel type, copies, sampling and zeroed storage.
#include "sdk/lib/TypedImage.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <vector>

using namespace Tervanix;

TEST(TypedImage, LayoutIsChannelInterleavedXFastest)
{
	auto img = TypedImage<unsigned short>::zeros(Vector3i64(4, 3, 2), 2);
	EXPECT_EQ(img->pixelType(), ImageDescriptor::UnsignedShort);
	EXPECT_EQ(img->numElements(), 4 * 3 * 2 * 2);
	img->at(3, 1, 1, 1) = 77;
	// Channel is fastest, then x, y, z: ((z*3 + y)*4 + x)*2 + c = ((1*3 + 1)*4 + 3)*2 + 1 = 39.
	EXPECT_EQ(img->pointer()[((1 * 3 + 1) * 4 + 3) * 2 + 1], 77);
	EXPECT_EQ(img->value(3, 1, 1, 1), 77);
	EXPECT_EQ(img->elementAsDouble(3, 1, 1, 1), 77.0);

	// Writing into the clone must leave the original's pixel unchanged.
	auto copy = img->clone();
	copy->at(3, 1, 1, 1) = 5;
	EXPECT_EQ(img->value(3, 1, 1, 1), 77) << "a clone shares no memory";
}

TEST(TypedImage, CreateByPixelType)
{
	// Every listed type code must create an image of that type that keeps its spacing and starts
	// at zero.
	for (int type : {0x1400, 0x1401, 0x1402, 0x1403, 0x1404, 0x1405, 0x1406, 0x140A})
	{
		SCOPED_TRACE(type);
		ImageDescriptor d(type, 3, 2, 1, 1);
		d.spacing = Eigen::Vector3d(0.5, 0.25, 1.0);
		auto img = MemImage::create(d);
		ASSERT_TRUE(img);
		EXPECT_EQ(img->pixelType(), type);
		EXPECT_EQ(img->descriptor().spacing, d.spacing);
		EXPECT_EQ(img->elementAsDouble(2, 1, 0, 0), 0.0);
	}
	// Unsupported types give null rather than throwing; 2^40 * 2^20 * 2^10 = 2^70 elements cannot
	// be sized, so that one throws.
	EXPECT_FALSE(MemImage::create(ImageDescriptor(ImageDescriptor::HalfFloat, 3, 2, 1)));
	EXPECT_FALSE(MemImage::create(ImageDescriptor(0x1407, 3, 2, 1)));
	EXPECT_THROW(MemImage::create(ImageDescriptor(ImageDescriptor::Double, 1ll << 40, 1ll << 20, 1ll << 10)), std::length_error);
}

TEST(TypedImage, AdoptedStorageIsTheImage)
{
	// A buffer filled and grown as a reader does, taken over without a copy.
	for (int type : {0x1400, 0x1401, 0x1402, 0x1403, 0x1404, 0x1405, 0x1406, 0x140A})
	{
		SCOPED_TRACE(type);
		ImageDescriptor d(type, 3, 2, 1, 1);
		void* storage = std::malloc(static_cast<std::size_t>(d.byteSize()));
		std::memset(storage, 0, static_cast<std::size_t>(d.byteSize()));
		// Setting one nonzero byte in the last element makes that element nonzero whatever its
		// width or format.
		static_cast<unsigned char*>(storage)[d.byteSize() - 1] = 0x40;
		auto img = MemImage::adopt(d, storage);
		ASSERT_TRUE(img);
		// The image uses the given buffer itself, so the loop never frees it.
		EXPECT_EQ(img->data(), storage);
		EXPECT_EQ(img->pixelType(), type);
		EXPECT_NE(img->elementAsDouble(2, 1, 0, 0), 0.0);
		// A clone owns a copy of its own.
		auto copy = img->cloneImage();
		EXPECT_NE(copy->data(), storage);
		EXPECT_EQ(std::memcmp(copy->data(), storage, static_cast<std::size_t>(d.byteSize())), 0);
	}
	// Refused, the storage stays the caller's.
	void* storage = std::malloc(16);
	// Whether refused with null or with an exception, adopt leaves the buffer with the caller, who
	// frees it.
	EXPECT_FALSE(MemImage::adopt(ImageDescriptor(ImageDescriptor::HalfFloat, 2, 2, 1), storage));
	EXPECT_THROW(MemImage::adopt(ImageDescriptor(ImageDescriptor::Double, 1ll << 40, 1ll << 20, 1ll << 10), storage), std::length_error);
	std::free(storage);
}

TEST(TypedImage, SamplingReadsTheNearestCentreOrInterpolatesBetweenCentres)
{
	TypedImage<float> img(Vector3i64(3, 1, 1), 1);
	img.at(0, 0, 0) = 10.0f;
	img.at(1, 0, 0) = 20.0f;
	img.at(2, 0, 0) = 40.0f;

	// Nearest rounds to the closest centre: 1.49 reads index 1 (20), 1.51 reads index 2 (40).
	EXPECT_EQ(img.sample(1.0, 0, 0, 0, MemImage::Nearest), 20.0);
	EXPECT_EQ(img.sample(1.49, 0, 0, 0, MemImage::Nearest), 20.0);
	EXPECT_EQ(img.sample(1.51, 0, 0, 0, MemImage::Nearest), 40.0);
	// Linear blends neighbouring centres: at 1.5, halfway between 20 and 40 gives 30; at 0.25, 10
	// + 0.25 * (20 - 10) = 12.5.
	EXPECT_DOUBLE_EQ(img.sample(1.5, 0, 0, 0, MemImage::Linear), 30.0);
	EXPECT_DOUBLE_EQ(img.sample(0.25, 0, 0, 0, MemImage::Linear), 12.5);

	// Outside: clamped to the edge, or zero.
	EXPECT_DOUBLE_EQ(img.sample(7.0, 0, 0, 0, MemImage::Linear, MemImage::ClampToEdge), 40.0);
	// Even an enormous negative coordinate clamps to index 0.
	EXPECT_DOUBLE_EQ(img.sample(-1e300, 0, 0, 0, MemImage::Nearest, MemImage::ClampToEdge), 10.0);
	EXPECT_DOUBLE_EQ(img.sample(7.0, 0, 0, 0, MemImage::Linear, MemImage::ZeroOutside), 0.0);
	EXPECT_DOUBLE_EQ(img.sample(std::numeric_limits<double>::infinity(), 0, 0, 0, MemImage::Nearest, MemImage::ZeroOutside), 0.0);
	// A NaN coordinate, or channel 1 of a one-channel image, yields NaN.
	EXPECT_TRUE(std::isnan(img.sample(std::numeric_limits<double>::quiet_NaN(), 0, 0)));
	EXPECT_TRUE(std::isnan(img.sample(0, 0, 0, 1)));

	// Shift and scale apply to sampled values.
	img.setShiftAndScale(-5.0, 2.0);
	// With shift -5 and scale 2, the stored 20 reads back as 20 / 2 + 5 = 15.
	EXPECT_DOUBLE_EQ(img.sample(1.0, 0, 0, 0, MemImage::Nearest), 20.0 / 2.0 + 5.0);
}

TEST(TypedImage, StorageStartsAsZerosWithoutBeingWritten)
{
	// Memory given back dirty and taken again is zero.
	using Storage = std::vector<float, ZeroedAllocator<float>>;
	// Each round dirties the memory with -1 before freeing it, so the next allocation must be
	// zeroed; the signbit check also rules out -0.0.
	for (int round = 0; round < 3; ++round)
	{
		Storage v(4096);
		EXPECT_TRUE(std::all_of(v.begin(), v.end(), [](float x) { return x == 0.0f && !std::signbit(x); }));
		std::fill(v.begin(), v.end(), -1.0f);
	}

	// A large image costs no resident memory until its pages are written.
	auto resident = [] {
		// The second field of statm is resident pages, converted to bytes here.
		std::ifstream statm("/proc/self/statm");
		long size = 0, pages = 0;
		statm >> size >> pages;
		return pages * sysconf(_SC_PAGESIZE);
	};
	const long before = resident();
	// 1024 * 1024 * 256 bytes is 256 MiB, yet residency may grow by less than 32 MiB.
	auto big = TypedImage<unsigned char>::zeros(Vector3i64(1024, 1024, 256), 1);
	EXPECT_LT(resident() - before, 32l << 20);
	// Writing one voxel touches only its page; the untouched voxels must still read zero.
	big->at(1023, 1023, 255) = 7;
	EXPECT_EQ(big->value(0, 0, 0), 0);
	EXPECT_EQ(big->value(512, 700, 128), 0);
	EXPECT_EQ(big->value(1023, 1023, 255), 7);
}
