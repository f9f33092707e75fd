// CpuEvaluationTest.cpp - the CPU evaluation: the slice split, the write rule of every element
// type, shift and scale, image sets, and the refusals that keep targets intact.
#include "ExpressionFixtures.h"

#include "sdk/core/Log.h"
#include "sdk/gl/expr/ExpressionRuntime.h"

#include <omp.h>

#include <cmath>
#include <limits>

namespace Tervanix
{
	using namespace ImageMath;
	using Testing::elements;
	using Testing::leaf;
	using View = internal::ChannelSwizzleViewTpl<Array<SharedImage, void, false>>;
	using Broadcast = internal::BroadcastChannelsTpl<View>;

	namespace
	{
		/// CPU memory of a pixel type the evaluation does not serve.
		class OddImage : public MemImage
		{
		public:
			// The descriptor gives pixel type 0x1407, 2 x 2 voxels, one slice and one channel. The
			// refusal test expects the log to name this same hex value.
			OddImage()
				: MemImage(ImageDescriptor(0x1407, 2, 2, 1, 1))
			{
			}
			// Both data() overloads hand out m_bytes, so any write through them would show up in
			// the array the refusal test inspects.
			void* data() override { return m_bytes; }
			const void* data() const override { return m_bytes; }
			// Element reads return 0 at every position, so no result in the refusal test depends
			// on reading this image.
			double elementAsDouble(std::int64_t, std::int64_t, std::int64_t, int) const override { return 0; }
			// Sampling also returns 0 for every argument.
			double sample(double, double, double, int, int, int) const override { return 0; }
			// The clone copies the whole object, byte array included.
			std::unique_ptr<MemImage> cloneImage() const override { return std::make_unique<OddImage>(*this); }
			// The distinct starting values 1 to 12 let a test see whether any byte was
			// overwritten.
			unsigned char m_bytes[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
		};

		// Every test in this fixture runs with the GPU off. m_cpuOnly is built with the test
		// object and lives as long as the test, and SetUp asks for four OpenMP threads so the
		// slice split has several workers.
		class CpuEvaluation : public ::testing::Test
		{
		protected:
			void SetUp() override { omp_set_num_threads(4); }
			// Held for the test's lifetime, so expressions wrapped with DeviceStrategy::Gpu are
			// still evaluated on the CPU.
			internal::ScopedGpuMode m_cpuOnly{internal::GpuMode::Never};
		};
	}

	TEST_F(CpuEvaluation, EightAndNineSlicesGiveTheSequentialResult)
	{
		// With four threads, 1 slice gives fewer slices than threads, 8 splits evenly, and 9 and
		// 13 leave uneven shares. Each split must match the element-by-element sum computed in
		// order below.
		for (int slices : {1, 8, 9, 13})
		{
			SCOPED_TRACE(slices);
			auto g = Testing::randomImage<float>(5, 4, slices, 3, -2, 2, 11);
			auto target = Testing::makeImage<float>(5, 4, slices, 3, [](auto...) { return 0; });
			const Eigen::Matrix3d m = (Eigen::Matrix3d() << 1, 2, 3, 4, 5, 6, 7, 8, 10).finished();
			// term(k) takes channel k of g, broadcasts it to three channels and multiplies it
			// channel-wise by row k of m. Output channel c therefore receives g_k * m(k, c).
			auto term = [&](std::size_t k) { return ChannelWiseScalar<double, 3>(m.row(static_cast<Eigen::Index>(k)).transpose()) * Broadcast(View(leaf(*g), {k}), 3); };
			auto t = leaf(*target);
			// The Gpu request is overridden by the fixture's CPU-only mode. The sum is grouped
			// left to right, the same way the check below adds it.
			t = internal::DeviceStrategyWrapperTpl((term(0) + term(1)) + term(2), DeviceStrategy::Gpu);
			const float* in = g->typedMem<float>()->pointer();
			const std::vector<float> out = elements<float>(*target);
			for (std::size_t i = 0; i < out.size(); ++i)
			{
				// Elements interleave by channel, so element i is channel c of pixel p. For
				// example, i = 7 gives p = 2 and c = 1.
				const std::size_t p = i / 3, c = i % 3;
				// Exact equality is expected because the reference is built in double, in the
				// order the CPU adds, and cast to float once.
				ASSERT_EQ(out[i], static_cast<float>(((in[p * 3] * m(0, c)) + (in[p * 3 + 1] * m(1, c))) + (in[p * 3 + 2] * m(2, c)))) << i;
			}
		}
	}

	TEST_F(CpuEvaluation, IntegerWritesRoundHalvesAwayAndClampNanWritesZero)
	{
		const double inf = std::numeric_limits<double>::infinity();
		const double nan = std::numeric_limits<double>::quiet_NaN();
		struct Case
		{
			double value;
			int asInt;
			int asByte;
			int asShort;
		};
		// Each case lists the expected int, unsigned byte and short. For example, -2.5 rounds to
		// -3, which the byte clamps to 0. 300 changes only in the byte, becoming 255. Infinity
		// clamps to each type's maximum, and NaN writes 0 everywhere.
		for (const Case& k : {Case{2.5, 3, 3, 3}, Case{-2.5, -3, 0, -3}, Case{2.4, 2, 2, 2}, Case{300.0, 300, 255, 300}, Case{-1e12, std::numeric_limits<int>::min(), 0, -32768},
				 Case{1e12, std::numeric_limits<int>::max(), 255, 32767}, Case{inf, std::numeric_limits<int>::max(), 255, 32767}, Case{nan, 0, 0, 0}})
		{
			SCOPED_TRACE(k.value);
			// Targets start at 5, so a written 0 (the NaN case) differs from no write at all.
			auto i32 = Testing::makeImage<int>(2, 2, 1, 1, [](auto...) { return 5; });
			auto u8 = Testing::makeImage<unsigned char>(2, 2, 1, 1, [](auto...) { return 5; });
			auto s16 = Testing::makeImage<short>(2, 2, 1, 1, [](auto...) { return 5; });
			auto t1 = leaf(*i32);
			t1 = Scalar<double>(k.value);
			auto t2 = leaf(*u8);
			t2 = Scalar<double>(k.value);
			auto t3 = leaf(*s16);
			t3 = Scalar<double>(k.value);
			// Only element (1, 1, 0) is checked; a scalar fills every element alike.
			EXPECT_EQ(i32->typedMem<int>()->value(1, 1, 0), k.asInt);
			EXPECT_EQ(u8->typedMem<unsigned char>()->value(1, 1, 0), k.asByte);
			EXPECT_EQ(s16->typedMem<short>()->value(1, 1, 0), k.asShort);
		}
		// A float target is not clamped: 1e300 lies beyond the float range and is stored as
		// infinity.
		auto f = Testing::makeImage<float>(1, 1, 1, 1, [](auto...) { return 0; });
		auto tf = leaf(*f);
		tf = Scalar<double>(1e300);
		EXPECT_EQ(f->typedMem<float>()->value(0, 0, 0), std::numeric_limits<float>::infinity());
	}

	TEST_F(CpuEvaluation, ShiftAndScaleOnBothSides)
	{
		auto target = Testing::makeImage<float>(3, 1, 1, 1, [](auto...) { return 0; });
		// Shift 1 and scale 2 mean a written value v is stored as (v + shift) * scale.
		target->setShiftAndScale(1.0, 2.0);
		auto t = leaf(*target);
		t = Scalar<double>(4.0);
		EXPECT_EQ(target->typedMem<float>()->value(2, 0, 0), 10.0f);	// (4 + 1) * 2

		// A copy between two images of the same shift and scale keeps the stored values.
		auto source = Testing::makeImage<short>(3, 2, 2, 1, [](auto x, auto y, auto z, int) { return 7 * x - 5 * y + 3 * z - 4; });
		source->setShiftAndScale(1.0, 2.0);
		auto copy = Testing::makeImage<short>(3, 2, 2, 1, [](auto...) { return 0; });
		copy->setShiftAndScale(1.0, 2.0);
		auto c = leaf(*copy);
		// Reading stored / 2 - 1 and then writing (v + 1) * 2 cancel out, so the stored shorts
		// match exactly.
		c = leaf(*source);
		EXPECT_EQ(elements<short>(*copy), elements<short>(*source));
		// The leaf reads stored / 2 - 1.
		auto plain = Testing::makeImage<double>(3, 2, 2, 1, [](auto...) { return 0; });
		auto p = leaf(*plain);
		p = leaf<short>(*source) * Scalar<double>(1.0);
		// The double target has no shift or scale, so it receives the leaf's read value. At (2, 1,
		// 1) the source stores 14 - 5 + 3 - 4 = 8, which reads as 8 / 2 - 1 = 3.
		EXPECT_EQ(plain->typedMem<double>()->value(2, 1, 1), (7.0 * 2 - 5 + 3 - 4) / 2 - 1);
	}

	TEST_F(CpuEvaluation, RefusalsKeepTheTargetAndSayWhy)
	{
		// The capture gathers log lines for the whole test, and each count below expects exactly
		// one matching message.
		Log::Capture capture;
		// An unserved target pixel type: nothing written, marked modified, the type named.
		auto odd = std::make_shared<OddImage>();
		SharedImage oddImage(odd);
		auto o = leaf(oddImage);
		o = Scalar<double>(1.0);
		// The first byte still holds 1, yet the image is still reported as memory-current.
		EXPECT_EQ(odd->m_bytes[0], 1);
		EXPECT_TRUE(oddImage.isMemCurrent());
		EXPECT_EQ(capture.count("0x1407"), 1);

		// A target without CPU memory: not written, not marked, no crash.
		SharedImage empty(std::shared_ptr<MemImage>{});
		// The image is built from an empty pointer, so it has no CPU memory to write.
		auto e = leaf(empty);
		e = Scalar<double>(1.0);
		EXPECT_FALSE(empty.hasMem());

		// A leaf of another extent is refused instead of read past its end.
		auto small = Testing::makeImage<float>(2, 2, 2, 1, [](auto...) { return 1; });
		auto big = Testing::makeImage<float>(4, 4, 4, 1, [](auto...) { return 3; });
		auto b = leaf(*big);
		// small is 2 x 2 x 2 while big is 4 x 4 x 4. All 64 elements of big must keep the value 3.
		b = leaf(*small) + Scalar<double>(1.0);
		EXPECT_EQ(elements<float>(*big), std::vector<float>(64, 3.0f));
		EXPECT_EQ(capture.count("cannot serve a target of 4 x 4 x 4"), 1);

		// A channel-wise constant of 3 values cannot fill 4 channels.
		auto four = Testing::makeImage<float>(2, 2, 1, 4, [](auto...) { return 2; });
		auto f = leaf(*four);
		// Three constants meet four channels, and the right side also reads the target itself. All
		// 16 elements (2 x 2 x 4) stay 2.
		f = ChannelWiseScalar<double, 3>(Eigen::Vector3d(1, 2, 3)) * leaf(*four);
		EXPECT_EQ(elements<float>(*four), std::vector<float>(16, 2.0f));
		EXPECT_EQ(capture.count("cannot serve 4 channels"), 1);
	}

	TEST_F(CpuEvaluation, ZeroIdMaskOverEveryChannel)
	{
		// Ids are 0 where x == z % 4 and 70000 + x elsewhere, which is beyond a byte. For example,
		// z = 5 gives id 0 only at x = 1.
		auto ids = Testing::makeImage<unsigned int>(4, 3, 10, 1, [](auto x, auto, auto z, int) { return x == z % 4 ? 0u : 70000u + x; });
		auto mask = Testing::makeImage<unsigned char>(4, 3, 10, 3, [](auto...) { return 9; });
		auto m = leaf<unsigned char>(*mask);
		// select(1.0, 0.0) writes 1 where the id equals 0 and 0 elsewhere into all three mask
		// channels, replacing the starting 9. Only row y = 1 is checked below.
		m = internal::DeviceStrategyWrapperTpl(equal(leaf<unsigned int>(*ids), Scalar<double>(0.0)).select(1.0, 0.0), DeviceStrategy::Gpu);
		for (std::int64_t z = 0; z < 10; ++z)
			for (std::int64_t x = 0; x < 4; ++x)
				for (int c = 0; c < 3; ++c)
					ASSERT_EQ(mask->typedMem<unsigned char>()->value(x, 1, z, c), x == z % 4 ? 1 : 0);
	}

	TEST_F(CpuEvaluation, ImageSetCopiesFollowTheFrameRules)
	{
		// Each frame is a 3 x 3 x 2 single-channel float image filled with v, so any voxel gives
		// the frame's value.
		auto frame = [](double v) { return Testing::makeImage<float>(3, 3, 2, 1, [v](auto...) { return v; }); };
		auto setOf = [&](std::vector<double> values) {
			auto set = std::make_unique<SharedImageSet>();
			for (double v : values)
				set->add(frame(v));
			return set;
		};
		// The set leaf uses the same reading settings as Testing::leaf.
		auto setLeaf = [](SharedImageSet& s) { return Array<SharedImageSet, void, false>(s, false, Nearest, ClampToEdge, Testing::kBorder); };
		auto valueOf = [](const SharedImageSet& s, int i) { return s.get(i)->typedMem<float>()->value(1, 1, 1); };

		// One source image fills every selected frame; unselected frames keep their data.
		auto one = setOf({7});
		auto many = setOf({1, 2, 3, 4});
		// Frames 0, 2 and 3 are selected. Frame 1, holding 2, is left out and must keep that
		// value.
		many->setSelection(Selection({0, 2, 3}));
		auto to = setLeaf(*many);
		to = setLeaf(*one);
		EXPECT_EQ(valueOf(*many, 0), 7);
		EXPECT_EQ(valueOf(*many, 1), 2);
		EXPECT_EQ(valueOf(*many, 3), 7);

		// A target of one image takes frame 0 of the source.
		auto single = setOf({0});
		auto s = setLeaf(*single);
		// The source set is a temporary that lives until the end of this statement. Only its frame
		// 0, holding 5, reaches the one-image target.
		s = setLeaf(*setOf({5, 6}));
		EXPECT_EQ(valueOf(*single, 0), 5);

		// No selection: every frame; a source of 2 for 3 frames is refused.
		auto three = setOf({0, 0, 0});
		auto t = setLeaf(*three);
		t = setLeaf(*setOf({8, 9, 10}));
		EXPECT_EQ(valueOf(*three, 2), 10);
		// The capture starts after the accepted copies, so only the refused copy's message is
		// counted.
		Log::Capture capture;
		t = setLeaf(*setOf({1, 2}));
		// Frame 0 keeps the 8 from the copy before, so the refused source of 2 wrote nothing
		// there.
		EXPECT_EQ(valueOf(*three, 0), 8);
		EXPECT_EQ(capture.count("a source of 2 images cannot fill a target of 3"), 1);
	}
}

namespace Tervanix
{
	using namespace ImageMath;

	TEST_F(CpuEvaluation, EightBitSourcesGoThroughATableWithTheSameResults)
	{
		// Large enough for the table; one and three channels, unsigned and signed bytes, a shifted
		// and scaled source and target.
		auto u8 = Testing::randomImage<unsigned char>(40, 30, 12, 1, 0, 255, 21);
		// u8 has 40 x 30 x 12 = 14400 single-channel elements. s8 has 20 x 30 x 12 voxels of three
		// channels.
		auto s8 = Testing::randomImage<char>(20, 30, 12, 3, -128, 127, 22);
		// s8 reads as stored / 0.5 - 3, which the reference below repeats.
		s8->setShiftAndScale(3.0, 0.5);
		auto toU8 = Testing::makeImage<unsigned char>(40, 30, 12, 1, [](auto...) { return 0; });
		auto toShort = Testing::makeImage<short>(20, 30, 12, 3, [](auto...) { return 0; });
		// The target stores (v - 1) * 4, since its shift is -1 and its scale is 4.
		toShort->setShiftAndScale(-1.0, 4.0);
		auto a = Testing::leaf(*toU8);
		a = Scalar<double>(1.5) * Testing::leaf(*u8) + Scalar<double>(-20.0);
		auto b = Testing::leaf(*toShort);
		b = internal::DeviceStrategyWrapperTpl(ChannelWiseScalar<double, 3>(Eigen::Vector3d(1, -2, 0.3)) * Testing::leaf<char>(*s8) + Testing::leaf<char>(*s8), DeviceStrategy::Gpu);

		const auto* in = u8->typedMem<unsigned char>();
		const auto* out = toU8->typedMem<unsigned char>();
		for (std::int64_t i = 0; i < in->numElements(); ++i)
			ASSERT_EQ(out->pointer()[i], internal::toElement<unsigned char>(1.5 * in->pointer()[i] - 20.0)) << i;
		const auto* sin = s8->typedMem<char>();
		const auto* sout = toShort->typedMem<short>();
		const double weights[3] = {1, -2, 0.3};
		for (std::int64_t i = 0; i < sin->numElements(); ++i)
		{
			const double value = sin->pointer()[i] / 0.5 - 3.0;
			// weights[i % 3] picks the channel's weight because channels interleave. For example,
			// channel 1 with stored -10 reads -23, giving -2 * -23 - 23 = 23, which is stored as
			// (23 - 1) * 4 = 88.
			ASSERT_EQ(sout->pointer()[i], internal::toElement<short>((weights[i % 3] * value + value - 1.0) * 4.0)) << i;
		}
	}
}
