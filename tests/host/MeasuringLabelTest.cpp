// MeasuringLabelTest.cpp - the label the host program measures diameters in, voxel by voxel against
// plain references: cavities filled from the border, and the mask on split voxels, on volumes whose
// rows are no multiple of eight voxels, with one and with two channels, on cubic and thick slices;
// a single slice closed on its own pixels, whatever the extraction's grid.
#include "host/MeasuringLabel.h"

#include "sdk/core/Properties.h"
#include "sdk/lib/Algorithm.h"
#include "sdk/lib/SharedImageSet.h"
#include "sdk/lib/TypedImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <vector>

using namespace Tervanix;

namespace
{
	/// The extraction is only asked for its settings when a single slice is closed.
	struct NoExtraction : Algorithm
	{
		void compute() override {}
	};

	/// The settings of an extraction on a grid much coarser than the pixels: the defaults'
	/// minVesselDiameter 1 mm / minPixelResolution 6 on pixels of 0.01 mm.
	struct CoarseExtraction : Algorithm
	{
		void compute() override {}
		void configuration(Properties* properties) const override
		{
			properties->setParam("minVesselDiameter", 1.0);
			properties->setParam("minPixelResolution", 6);
			properties->setParam("closeHolesSize", std::optional<int>(2));
		}
	};

	struct Volume
	{
		std::int64_t w, h, d;
		std::vector<unsigned char> v;	// channel 0, x fastest
		unsigned char at(std::int64_t x, std::int64_t y, std::int64_t z) const { return v[static_cast<std::size_t>((z * h + y) * w + x)]; }
	};

	/// Random blobs, a few long background rows, and a hollow ball whose inside touches nothing but
	/// the ball: the fill must close exactly that.
	Volume makeVolume(std::int64_t w, std::int64_t h, std::int64_t d, unsigned seed)
	{
		Volume vol{w, h, d, std::vector<unsigned char>(static_cast<std::size_t>(w * h * d), 0)};
		std::mt19937 random(seed);
		std::uniform_int_distribution<int> value(0, 255);
		for (auto& voxel : vol.v)
			voxel = value(random) < 40 ? static_cast<unsigned char>(1 + value(random) % 250) : 0;
		const double cx = w / 2.0, cy = h / 2.0, cz = d / 2.0;
		for (std::int64_t z = 0; z < d; ++z)
			for (std::int64_t y = 0; y < h; ++y)
				for (std::int64_t x = 0; x < w; ++x)
				{
					const double r = std::hypot(x - cx, y - cy, z - cz);
					if (r < 4.5)
						vol.v[static_cast<std::size_t>((z * h + y) * w + x)] = r < 2.5 ? 0 : 7;
				}
		return vol;
	}

	/// 1 on the vessel and on background that no 6-connected background path links to the border.
	Volume filledReference(const Volume& in)
	{
		Volume out = in;
		std::vector<char> reached(in.v.size(), 0);
		std::deque<std::array<std::int64_t, 3>> queue;
		const auto visit = [&](std::int64_t x, std::int64_t y, std::int64_t z) {
			if (x < 0 || y < 0 || z < 0 || x >= in.w || y >= in.h || z >= in.d)
				return;
			const auto i = static_cast<std::size_t>((z * in.h + y) * in.w + x);
			if (in.v[i] != 0 || reached[i])
				return;
			reached[i] = 1;
			queue.push_back({x, y, z});
		};
		for (std::int64_t z = 0; z < in.d; ++z)
			for (std::int64_t y = 0; y < in.h; ++y)
				for (std::int64_t x = 0; x < in.w; ++x)
					if (x == 0 || y == 0 || z == 0 || x == in.w - 1 || y == in.h - 1 || z == in.d - 1)
						visit(x, y, z);
		while (!queue.empty())
		{
			const auto [x, y, z] = queue.front();
			queue.pop_front();
			visit(x - 1, y, z), visit(x + 1, y, z), visit(x, y - 1, z), visit(x, y + 1, z), visit(x, y, z - 1), visit(x, y, z + 1);
		}
		for (std::size_t i = 0; i < out.v.size(); ++i)
			out.v[i] = reached[i] ? 0 : 1;
		return out;
	}

	/// Each finer voxel set where the trilinear interpolation of the 0/1 mask at its centre (the
	/// border voxel repeated beyond the border) reaches 2/5, worked out for every finer voxel.
	Volume splitReference(const Volume& mask, const std::array<int, 3>& f)
	{
		const std::int64_t dims[3] = {mask.w, mask.h, mask.d};
		std::vector<std::int64_t> lo[3], hi[3];
		std::vector<double> t[3];
		for (int a = 0; a < 3; ++a)
			for (std::int64_t k = 0; k < dims[a] * f[static_cast<std::size_t>(a)]; ++k)
			{
				const double p = (static_cast<double>(k) + 0.5) / f[static_cast<std::size_t>(a)] - 0.5;
				const double base = std::floor(p);
				lo[a].push_back(std::clamp<std::int64_t>(static_cast<std::int64_t>(base), 0, dims[a] - 1));
				hi[a].push_back(std::clamp<std::int64_t>(static_cast<std::int64_t>(base) + 1, 0, dims[a] - 1));
				t[a].push_back(p - base);
			}
		Volume out{dims[0] * f[0], dims[1] * f[1], dims[2] * f[2], {}};
		out.v.assign(static_cast<std::size_t>(out.w * out.h * out.d), 0);
		for (std::int64_t z = 0; z < out.d; ++z)
			for (std::int64_t y = 0; y < out.h; ++y)
				for (std::int64_t x = 0; x < out.w; ++x)
				{
					const double tx = t[0][x], ty = t[1][y], tz = t[2][z];
					const std::int64_t ys[4] = {lo[1][y], hi[1][y], lo[1][y], hi[1][y]}, zs[4] = {lo[2][z], lo[2][z], hi[2][z], hi[2][z]};
					const double rowWeight[4] = {(1.0 - tz) * (1.0 - ty), (1.0 - tz) * ty, tz * (1.0 - ty), tz * ty};
					double value = 0.0;
					for (int r = 0; r < 4; ++r)
						value += rowWeight[r] * ((mask.at(lo[0][x], ys[r], zs[r]) != 0 ? 1.0 - tx : 0.0) + (mask.at(hi[0][x], ys[r], zs[r]) != 0 ? tx : 0.0));
					out.v[static_cast<std::size_t>((z * out.h + y) * out.w + x)] = value >= 0.4 ? 1 : 0;
				}
		return out;
	}

	std::unique_ptr<SharedImageSet> labelSet(const Volume& vol, int channels, const Eigen::Vector3d& spacing)
	{
		ImageDescriptor d(ImageDescriptor::UnsignedByte, vol.w, vol.h, vol.d, channels);
		d.setSpacing(spacing);
		auto image = std::make_shared<TypedImage<unsigned char>>(d);
		for (std::size_t i = 0; i < vol.v.size(); ++i)
			for (int c = 0; c < channels; ++c)
				image->pointer()[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = c == 0 ? vol.v[i] : 200;
		return std::make_unique<SharedImageSet>(std::make_shared<SharedImage>(std::shared_ptr<MemImage>(image)));
	}

	Volume channelZero(const SharedImage& image)
	{
		const auto* mem = image.typedMem<unsigned char>();
		Volume vol{mem->width(), mem->height(), mem->slices(), {}};
		for (std::int64_t i = 0; i < vol.w * vol.h * vol.d; ++i)
			vol.v.push_back(mem->pointer()[i * mem->channels()]);
		return vol;
	}
}

TEST(MeasuringLabel, FillsCavitiesAndSplitsVoxelsAsThePlainReferencesDo)
{
	struct Case
	{
		const char* name;
		std::int64_t w, h, d;
		int channels;
		Eigen::Vector3d spacing;
		std::array<int, 3> factors;
	};
	const Case cases[] = {
		{"cubic voxels, rows of 8k + 5", 29, 14, 12, 1, {0.5, 0.5, 0.5}, {2, 2, 2}},
		{"rows shorter than eight", 7, 12, 11, 1, {0.5, 0.5, 0.5}, {2, 2, 2}},
		{"two channels", 21, 13, 12, 2, {0.5, 0.5, 0.5}, {2, 2, 2}},
		{"thick slices", 19, 16, 11, 1, {0.5, 0.5, 1.25}, {2, 2, 5}},
	};
	NoExtraction extraction;
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		const Volume input = makeVolume(c.w, c.h, c.d, static_cast<unsigned>(c.w * 131 + c.channels));
		Host::MeasuringLabel label(labelSet(input, c.channels, c.spacing), extraction);
		const Volume filled = channelZero(*label.set().get(-1));
		const Volume expectedFill = filledReference(input);
		ASSERT_EQ(filled.v, expectedFill.v);
		// The hollow ball's inside is closed.
		EXPECT_EQ(filled.at(c.w / 2, c.h / 2, c.d / 2), 1);

		ASSERT_TRUE(label.refine());
		const SharedImage& fine = *label.set().get(-1);
		EXPECT_EQ(fine.descriptor().width, c.w * c.factors[0]);
		EXPECT_EQ(fine.descriptor().slices, c.d * c.factors[2]);
		EXPECT_EQ(channelZero(fine).v, splitReference(expectedFill, c.factors).v);
	}
}

// A fundus image of 0.01 mm pixels is extracted on a grid of 1/6 mm, where the extraction's closing
// ball is 33 pixels across: on the pixels it would join vessels 12 pixels apart and measure both as
// one. The slice is closed with closeHolesSize pixels: the gap stays, a hole of two pixels closes.
TEST(MeasuringLabel, SliceIsClosedOnItsOwnPixels)
{
	const std::int64_t w = 160, h = 60;
	Volume slice{w, h, 1, std::vector<unsigned char>(static_cast<std::size_t>(w * h), 0)};
	const auto set = [&](std::int64_t x, std::int64_t y, unsigned char v) { slice.v[static_cast<std::size_t>(y * w + x)] = v; };
	for (std::int64_t x = 10; x < 150; ++x)
		for (std::int64_t y = 10; y < 20; ++y)
		{
			set(x, y, 1);
			set(x, y + 22, 1);
		}
	set(80, 14, 0);
	set(81, 14, 0);
	CoarseExtraction extraction;
	Host::MeasuringLabel label(labelSet(slice, 1, {0.01, 0.01, 1.0}), extraction);
	EXPECT_EQ(label.closingRadius(), 2);
	const Volume closed = channelZero(*label.set().get(-1));
	EXPECT_EQ(closed.at(80, 14, 0), 1);
	EXPECT_EQ(closed.at(81, 14, 0), 1);
	for (std::int64_t x = 0; x < w; ++x)
		for (std::int64_t y = 20; y < 32; ++y)
			ASSERT_EQ(closed.at(x, y, 0), 0) << "gap pixel " << x << ", " << y;
	for (std::int64_t x = 10; x < 150; ++x)
		ASSERT_EQ(closed.at(x, 15, 0) + closed.at(x, 36, 0), 2) << x;
	EXPECT_NE(label.description().find("closed with a ball of 2"), std::string::npos) << label.description();
}
