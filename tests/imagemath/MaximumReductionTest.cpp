// MaximumReductionTest.cpp - the CPU per-channel maximum: extremes, NaN, shift and scale,
// positions, and refusals.
#include "ExpressionFixtures.h"

#include "sdk/core/Log.h"
#include "sdk/gl/expr/ExpressionRuntime.h"

#include <cfloat>
#include <limits>

namespace Tervanix
{
	using namespace ImageMath;
	using Testing::leaf;
	using Max = internal::ReductionWrapperTpl<ImgOps::max, Array<SharedImage, void, false>>;

	namespace
	{
		// Reduces the whole image (an empty Selection) with the maximum and returns one value per
		// channel; when at is given, the reduction adds one voxel position per channel to it.
		Eigen::VectorXd maxOf(SharedImage& image, std::vector<Eigen::Vector4i>* at = nullptr)
		{
			// The leaf wraps the image as an expression operand; eval appends to *at without
			// clearing it, as the position test relies on.
			return Max(Selection(), leaf(image)).eval(at);
		}
	}

	TEST(MaximumReduction, ExtremesNanAndEmptyImages)
	{
		// Forces the CPU path for the rest of the scope, so the CPU reduction is the one being
		// checked.
		internal::ScopedGpuMode cpuOnly(internal::GpuMode::Never);
		const double inf = std::numeric_limits<double>::infinity();
		const double nan = std::numeric_limits<double>::quiet_NaN();
		auto zeros = Testing::makeImage<short>(3, 3, 3, 2, [](auto...) { return 0; });
		EXPECT_EQ(maxOf(*zeros), Eigen::Vector2d(0, 0));
		// Odd x gives -inf and even x gives NaN: NaN is skipped and nothing lies above the lowest
		// finite double, so the channel reports -DBL_MAX, the starting value.
		auto hopeless = Testing::makeImage<double>(3, 2, 10, 1, [&](auto x, auto...) { return x % 2 ? -inf : nan; });
		EXPECT_EQ(maxOf(*hopeless)[0], -DBL_MAX);
		// One finite voxel among NaNs wins, because NaN never replaces a number.
		auto withNan = Testing::makeImage<float>(3, 2, 10, 1, [&](auto x, auto y, auto z, int) { return x == 1 && y == 1 && z == 9 ? 5.0 : nan; });
		EXPECT_EQ(maxOf(*withNan)[0], 5.0);
		SharedImage none(std::shared_ptr<MemImage>(std::make_shared<TypedImage<float>>(Vector3i64(0, 0, 0), 2)));
		// A 0 x 0 x 0 image with two channels has no voxels, so both channels keep the starting
		// value -DBL_MAX.
		EXPECT_EQ(maxOf(none), Eigen::Vector2d(-DBL_MAX, -DBL_MAX));

		auto scaled = Testing::makeImage<unsigned char>(4, 4, 1, 1, [](auto x, auto y, auto, int) { return x == 2 && y == 3 ? 9 : 3; });
		// With shift 1.0 and scale 2.0, the stored maximum 9 is reported as 3.5, so the result is
		// in scaled units, not stored ones.
		scaled->setShiftAndScale(1.0, 2.0);
		EXPECT_EQ(maxOf(*scaled)[0], 3.5);
	}

	TEST(MaximumReduction, PositionsAreAppendedPerChannel)
	{
		internal::ScopedGpuMode cpuOnly(internal::GpuMode::Never);
		// Channel 0 is x + 10z, highest (24) at x 4, z 2. Channel 1 is -y, which is 0 along the
		// whole row y 0. Channel 2 is 1 only at (1, 2, 0).
		auto rgb = Testing::makeImage<float>(5, 4, 3, 3, [](auto x, auto y, auto z, int c) { return c == 0 ? x + 10.0 * z : c == 1 ? -double(y) : (x == 1 && y == 2 && z == 0 ? 1.0 : 0.0); });
		// The entry already present must survive: positions are appended after it, one per
		// channel, in channel order.
		std::vector<Eigen::Vector4i> at = {Eigen::Vector4i(9, 9, 9, 9)};
		const Eigen::VectorXd m = maxOf(*rgb, &at);
		EXPECT_EQ(m, Eigen::Vector3d(24, 0, 1));
		ASSERT_EQ(at.size(), 4u);
		EXPECT_EQ(at[0], Eigen::Vector4i(9, 9, 9, 9));
		EXPECT_EQ(at[1], Eigen::Vector4i(4, 0, 2, 0));
		EXPECT_EQ(at[2], Eigen::Vector4i(0, 0, 0, 0));	// the first of many equal maxima
		EXPECT_EQ(at[3], Eigen::Vector4i(1, 2, 0, 0));

		// A channel without any value above the lowest double has no voxel.
		auto hopeless = Testing::makeImage<float>(2, 2, 1, 1, [](auto...) { return -std::numeric_limits<double>::infinity(); });
		std::vector<Eigen::Vector4i> none;
		maxOf(*hopeless, &none);
		// The channel where no voxel was found gets (-1, -1, -1, 0).
		EXPECT_EQ(none, std::vector<Eigen::Vector4i>{Eigen::Vector4i(-1, -1, -1, 0)});
	}

	TEST(MaximumReduction, RefusesImagesItCannotRead)
	{
		internal::ScopedGpuMode cpuOnly(internal::GpuMode::Never);
		Log::Capture capture;
		// Describes a 2 x 2 x 2 float image with a null GL image and no CPU memory.
		SharedImage gpuOnly(std::shared_ptr<GlImage>{}, ImageDescriptor(ImageDescriptor::Float, 2, 2, 2, 1), {});
		std::vector<Eigen::Vector4i> at;
		// The refusal gives an empty result, appends no position and logs exactly one message
		// about the missing CPU memory.
		EXPECT_EQ(maxOf(gpuOnly, &at).size(), 0);
		EXPECT_TRUE(at.empty());
		EXPECT_EQ(capture.count("no CPU memory"), 1);
	}
}
