// MeasuringFrameTest.cpp - how the diameter measurements see label values: whole pixel values meet
// the threshold exactly as their numbers do, for thresholds between, on and beyond the values; and
// the sample test without bounds tests answers as the full one wherever it is allowed.
#include "graph/MeasuringFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>

using namespace Tervanix;

namespace
{
	// Builds a 2×2×2 image of pixel type T, then makes one frame for each threshold. Each frame
	// must report isInside exactly when the value, taken as a double, is greater than the
	// threshold. A NaN threshold makes every comparison false, so no value may be inside under it.
	template <typename T>
	void expectInsideAsNumbers(int pixelType)
	{
		const SharedImage image(std::shared_ptr<MemImage>(std::make_shared<TypedImage<T>>(ImageDescriptor(pixelType, 2, 2, 2))));
		const Graph graph(Graph::Type::Undirected, Graph::Dimension::ThreeD);
		const double inf = std::numeric_limits<double>::infinity();
		const double lowest = static_cast<double>(std::numeric_limits<T>::lowest());
		const double highest = static_cast<double>(std::numeric_limits<T>::max());
		// The thresholds fall between whole values, on them, at and just beyond the type's limits,
		// and at ±1e300 and the infinities. For unsigned char, -0.5 leaves every value inside, and
		// 255.0 leaves none, since 255 > 255 is false.
		const std::vector<double> thresholds = {0.5, 0.0, -0.0, 3.0, 2.999, -0.5, -1.0, -200.5, 254.5, 255.0, 65535.5, lowest, lowest - 0.5, highest, highest - 0.5, 1e300, -1e300, inf, -inf, std::nan("")};
		// The casts convert modulo the width for the unsigned types: T(-201) is 55 as unsigned
		// char and T(-1) is the maximum. The expectation compares the converted value, not the
		// literal.
		const std::vector<T> values = {std::numeric_limits<T>::lowest(), std::numeric_limits<T>::max(), T(0), T(1), T(2), T(3), T(4), T(-1), T(-128), T(-201), T(254), T(255)};
		for (const double threshold : thresholds)
		{
			const MeasuringFrame<T> frame(image, graph, threshold);
			ASSERT_TRUE(frame.hasImage());
			for (const T value : values)
				EXPECT_EQ(frame.isInside(value) != 0, static_cast<double>(value) > threshold) << "value " << static_cast<double>(value) << ", threshold " << threshold;
		}
	}
}

// Each block's trace names the pixel type, so a failed expectation shows which instantiation
// broke.
TEST(MeasuringFrame, WholeLabelValuesMeetTheThresholdAsTheirNumbersDo)
{
	{
		SCOPED_TRACE("8-bit unsigned");
		expectInsideAsNumbers<unsigned char>(ImageDescriptor::UnsignedByte);
	}
	{
		SCOPED_TRACE("8-bit signed");
		expectInsideAsNumbers<char>(ImageDescriptor::Byte);
	}
	{
		SCOPED_TRACE("16-bit unsigned");
		expectInsideAsNumbers<unsigned short>(ImageDescriptor::UnsignedShort);
	}
	{
		SCOPED_TRACE("16-bit signed");
		expectInsideAsNumbers<short>(ImageDescriptor::Short);
	}
	{
		SCOPED_TRACE("32-bit signed");
		expectInsideAsNumbers<int>(ImageDescriptor::Int);
	}
	{
		SCOPED_TRACE("32-bit unsigned");
		expectInsideAsNumbers<unsigned int>(ImageDescriptor::UnsignedInt);
	}
}

TEST(MeasuringFrame, InteriorSamplesAreClassifiedAsTheFullTestDoes)
{
	struct Case
	{
		const char* name;
		std::int64_t w, h, d;
	};
	// The depth-1 case checks the relaxed z rule. It expects spans far outside the slice in z,
	// from -40 to about +50, to be interior.
	const Case cases[] = {{"volume", 7, 6, 5}, {"single slice", 9, 8, 1}};
	// A fixed seed of 7 makes both the voxels and the sample points the same on every run.
	std::mt19937 random(7);
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		auto mem = std::make_shared<TypedImage<unsigned char>>(ImageDescriptor(ImageDescriptor::UnsignedByte, c.w, c.h, c.d));
		for (std::int64_t i = 0; i < mem->numElements(); ++i)
			mem->pointer()[i] = random() % 2 ? 1 : 0;
		const SharedImage image{std::shared_ptr<MemImage>(mem)};
		const MeasuringFrame<unsigned char> frame(image, Graph(Graph::Type::Undirected, Graph::Dimension::ThreeD), 0.5);
		const Eigen::Vector3d last(c.w - 1.0, c.h - 1.0, c.d - 1.0);
		// The interior reaches from the first voxel centre to just short of the last.
		EXPECT_TRUE(frame.isInterior(Eigen::Vector3d(0, 0, c.d == 1 ? -40.0 : 0.0), last - Eigen::Vector3d::Constant(1e-9) + Eigen::Vector3d(0, 0, c.d == 1 ? 50.0 : 0.0)));
		// A span that reaches exactly the last centre along x is not interior.
		EXPECT_FALSE(frame.isInterior(Eigen::Vector3d::Zero(), Eigen::Vector3d(last.x(), 0, 0)));
		EXPECT_FALSE(frame.isInterior(Eigen::Vector3d(0, -1e-9, 0), Eigen::Vector3d::Zero()));
		// A z just below 0 is interior only for the single slice, where z is not bounded.
		EXPECT_EQ(frame.isInterior(Eigen::Vector3d(0, 0, -1e-9), Eigen::Vector3d::Zero()), c.d == 1);
		EXPECT_FALSE(frame.isInterior(Eigen::Vector3d(0, 0, std::nan("")), Eigen::Vector3d::Zero()));
		std::uniform_real_distribution<double> unit(0.0, 1.0);
		int above = 0;
		for (int i = 0; i < 20000; ++i)
		{
			// For a single slice z is drawn from -5 to 5, outside the image, which the unbounded z
			// allows.
			Eigen::Vector3d q(unit(random) * last.x(), unit(random) * last.y(), c.d == 1 ? unit(random) * 10.0 - 5.0 : unit(random) * last.z());
			// Now and then on a voxel centre, where the interpolation's weights are 0 or 1.
			if (i % 7 == 0)
				q = q.array().floor();
			// Samples outside the interior are skipped, so the fast test is compared only where it
			// is allowed.
			if (!frame.isInterior(q, q))
				continue;
			const auto expected = frame.classifyPixel(q);
			ASSERT_EQ(frame.classifyInterior(q), expected) << q.transpose();
			above += expected == MeasuringFrame<unsigned char>::Sample::Above;
		}
		// Both outcomes were met.
		EXPECT_GT(above, 1000);
		// About half the voxels are set, so both outcomes should be common. The bounds of 1000 and
		// 19000 out of at most 20000 samples prove that each one occurred.
		EXPECT_LT(above, 19000);
	}
}
