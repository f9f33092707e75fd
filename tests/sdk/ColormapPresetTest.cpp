// ColormapPresetTest.cpp - the presets' ramps: listed tables at their exact values, sampling at
// other sizes, the classic ramps' ends.
#include "sdk/lib/GlColormap.h"
#include "sdk/lib/TypedImage.h"

#include <gtest/gtest.h>

using namespace Tervanix;

TEST(ColormapPresets, ListedTablesAtTheirPublishedValues)
{
	// Each preset is built with 256 entries. The entry at the given index must match the listed
	// RGB within 1e-6, and its alpha must be exactly 1.
	const struct
	{
		GlColormap::Preset preset;
		int index;
		Eigen::Vector3f rgb;
	} cases[] = {
		{GlColormap::Preset::Viridis, 0, {0.267004f, 0.004874f, 0.329415f}},
		{GlColormap::Preset::Viridis, 128, {0.127568f, 0.566949f, 0.550556f}},
		{GlColormap::Preset::Viridis, 255, {0.993248f, 0.906157f, 0.143936f}},
		{GlColormap::Preset::Inferno, 0, {0.001462f, 0.000466f, 0.013866f}},
		{GlColormap::Preset::Inferno, 255, {0.988362f, 0.998364f, 0.644924f}},
		{GlColormap::Preset::CoolWarm, 0, {0.2298057f, 0.29871797f, 0.75368315f}},
		{GlColormap::Preset::CoolWarm, 255, {0.70567316f, 0.01555616f, 0.15023281f}},
	};
	for (const auto& c : cases)
	{
		const GlColormap map(c.preset, 256);
		ASSERT_EQ(map.size(), 256);
		SCOPED_TRACE(std::string(GlColormap::presetName(c.preset)) + " " + std::to_string(c.index));
		EXPECT_TRUE(map.colors()[c.index].head<3>().isApprox(c.rgb, 1e-6f));
		EXPECT_EQ(map.colors()[c.index][3], 1.0f);
	}
}

TEST(ColormapPresets, SamplingEndsAndSizes)
{
	// Covers every preset below numPresets. With 3 entries the first and last equal the colors at
	// 0 and 1, a size of 0 gives an empty map, and Reversed puts the color at 1 first.
	for (std::uint32_t p = 0; p < GlColormap::numPresets; ++p)
	{
		const auto preset = static_cast<GlColormap::Preset>(p);
		const GlColormap three(preset, 3);
		ASSERT_EQ(three.size(), 3);
		EXPECT_TRUE(three.colors()[0].isApprox(GlColormap::color(preset, 0.0)));
		EXPECT_TRUE(three.colors()[2].isApprox(GlColormap::color(preset, 1.0)));
		EXPECT_EQ(GlColormap(preset, 0).size(), 0);
		const GlColormap reversed(preset, 5, GlColormap::Reversed);
		EXPECT_TRUE(reversed.colors()[0].isApprox(GlColormap::color(preset, 1.0)));
	}
	EXPECT_TRUE(GlColormap::color(GlColormap::Preset::Grayscale, 1.0).isApprox(Eigen::Vector4f(1, 1, 1, 1)));
	EXPECT_TRUE(GlColormap::color(GlColormap::Preset::Jet, 0.0).isApprox(Eigen::Vector4f(0, 0, 0.5f, 1)));
	EXPECT_TRUE(GlColormap::color(GlColormap::Preset::HotIron, 1.0).isApprox(Eigen::Vector4f(1, 1, 1, 1)));
	// Outside [0, 1] and NaN clamp instead of reading past the table.
	EXPECT_TRUE(GlColormap::color(GlColormap::Preset::Viridis, 7.0).isApprox(GlColormap::color(GlColormap::Preset::Viridis, 1.0)));
	// NaN maps to the start of the ramp, just as values above 1 map to its end.
	EXPECT_TRUE(GlColormap::color(GlColormap::Preset::Viridis, std::nan("")).isApprox(GlColormap::color(GlColormap::Preset::Viridis, 0.0)));
}

TEST(ColormapPresets, DownloadIntoAnImageOfTheRightShapeOnly)
{
	const GlColormap map(GlColormap::Preset::Viridis, 4);
	// 4 entries of 4 channels fill 16 floats; index 15 is the last entry's alpha, 1.
	TypedImage<float> good(ImageDescriptor(ImageDescriptor::Float, 4, 1, 1, 4));
	ASSERT_TRUE(map.download(good));
	EXPECT_FLOAT_EQ(good.pointer()[0], map.colors()[0][0]);
	EXPECT_FLOAT_EQ(good.pointer()[15], 1.0f);
	TypedImage<float> wrong(ImageDescriptor(ImageDescriptor::Float, 3, 1, 1, 4));
	// A width of 3 doesn't match the 4 entries, so the download is refused.
	EXPECT_FALSE(map.download(wrong));
	EXPECT_EQ(map.image()->width(), 4);
}
