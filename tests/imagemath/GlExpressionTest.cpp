// GlExpressionTest.cpp - every expression shape evaluated with the GPU forced off and forced on:
// the results agree (exactly for integers and the maximum, to 1e-6 relative for float maps).
#include "ExpressionFixtures.h"

#include "sdk/gl/expr/GlGradient.h"
#include "sdk/gl/wrap/GlImage.h"
#include "sdk/gl/wrap/OpenGL.h"
#include "sdk/gl/wrap/Program.h"
#include "sdk/gl/wrap/ShaderStorageBuffer.h"
#include "support/GlTestContext.h"

#include <Eigen/LU>

#include <omp.h>

namespace Tervanix
{
	using namespace ImageMath;
	using ImageMath::internal::GpuMode;
	using ImageMath::internal::ScopedGpuMode;
	using Testing::elements;
	using Testing::leaf;

	namespace
	{
		/// The per-voxel linear map of a 3-channel gradient image g with the rows of m.
		template <typename Target>
		void linearMap(Target& target, SharedImage& g, const Eigen::Matrix3d& m)
		{
			using View = internal::ChannelSwizzleViewTpl<Array<SharedImage, void, false>>;
			using Broadcast = internal::BroadcastChannelsTpl<View>;
			auto term = [&](std::size_t k) {
				return ChannelWiseScalar<double, 3>(m.row(static_cast<Eigen::Index>(k)).transpose()) * Broadcast(View(leaf(g), {k}), 3);
			};
			target = internal::DeviceStrategyWrapperTpl((term(0) + term(1)) + term(2), DeviceStrategy::Gpu);
		}
	}

	class GlExpression : public Testing::GlTest
	{
	protected:
		void SetUp() override
		{
			Testing::GlTest::SetUp();
			omp_set_num_threads(4);
		}

		/// Runs assign with the GPU forced on and off into two fresh targets made by make(), checks
		/// that the forced-on run left its result on the GPU, and returns both results.
		template <typename T, typename Make, typename Assign>
		std::pair<std::vector<T>, std::vector<T>> both(Make make, Assign assign, bool expectGpu = true)
		{
			std::shared_ptr<SharedImage> onCpu = make();
			std::shared_ptr<SharedImage> onGpu = make();
			{
				ScopedGpuMode mode(GpuMode::Never);
				assign(*onCpu);
			}
			EXPECT_TRUE(onCpu->isMemCurrent());
			{
				ScopedGpuMode mode(GpuMode::Always);
				assign(*onGpu);
			}
			EXPECT_EQ(onGpu->hasGl() && !onGpu->isMemCurrent(), expectGpu) << "where the forced-on run evaluated";
			return {elements<T>(*onCpu), elements<T>(*onGpu)};
		}
	};

	TEST_F(GlExpression, LinearMapOfAFloatGradient)
	{
		auto g = Testing::randomImage<float>(7, 5, 10, 3, -4.0, 4.0, 1);
		Eigen::Matrix3d p;
		p << 0.7, 0.1, 0.0, -0.2, 1.3, 0.05, 0.0, 0.3, 2.0;
		const Eigen::Matrix3d m = p.inverse().transpose();
		auto make = [] { return Testing::makeImage<float>(7, 5, 10, 3, [](auto...) { return 0.0; }); };
		auto [cpu, gpu] = both<float>(make, [&](SharedImage& target) {
			auto t = leaf(target);
			linearMap(t, *g, m);
		});
		ASSERT_EQ(cpu.size(), 7u * 5 * 10 * 3);
		ASSERT_EQ(gpu.size(), cpu.size());
		const float* in = g->typedMem<float>()->pointer();
		for (std::size_t i = 0; i < cpu.size(); ++i)
		{
			const std::size_t pixel = i / 3, c = i % 3;
			// The CPU adds the three products in this order, in double.
			const double expected = ((in[pixel * 3] * m(0, c)) + (in[pixel * 3 + 1] * m(1, c))) + (in[pixel * 3 + 2] * m(2, c));
			ASSERT_EQ(cpu[i], static_cast<float>(expected)) << i;
			ASSERT_NEAR(gpu[i], cpu[i], 1e-6 * std::max(1.0f, std::abs(cpu[i]))) << i;
		}
	}

	TEST_F(GlExpression, InPlaceLinearMapReadsBeforeItWrites)
	{
		auto g = Testing::randomImage<float>(6, 4, 3, 3, -1.0, 1.0, 2);
		auto copy = Testing::makeImage<float>(6, 4, 3, 3, [&](auto x, auto y, auto z, int c) { return g->typedMem<float>()->value(x, y, z, c); });
		const Eigen::Matrix3d m = Eigen::Vector3d(2, 3, 4).asDiagonal();
		{
			ScopedGpuMode mode(GpuMode::Always);
			auto t = leaf(*g);
			linearMap(t, *g, m);
		}
		EXPECT_FALSE(g->isMemCurrent());
		const auto* before = copy->typedMem<float>();
		const auto* after = g->typedMem<float>();
		for (std::int64_t i = 0; i < after->numElements(); ++i)
			ASSERT_FLOAT_EQ(after->pointer()[i], before->pointer()[i] * static_cast<float>(2 + i % 3)) << i;
	}

	TEST_F(GlExpression, MasksOfIdsSelectPerPixel)
	{
		// 8-bit ids run on the GPU; 32-bit ids are CPU-only by their strategy, so both runs agree
		// trivially but must still give the mask.
		auto ids8 = Testing::makeImage<unsigned char>(9, 4, 9, 1, [](auto x, auto y, auto z, int) { return (x + y + z) % 3; });
		auto ids32 = Testing::makeImage<unsigned int>(9, 4, 9, 1, [](auto x, auto y, auto z, int) { return (x + y + z) % 3 == 0 ? 0u : 4000000000u; });
		auto make = [] { return Testing::makeImage<unsigned char>(9, 4, 9, 2, [](auto...) { return 7; }); };
		for (auto* ids : {ids8.get(), ids32.get()})
		{
			const bool wide = ids == ids32.get();
			SCOPED_TRACE(wide ? "32-bit ids" : "8-bit ids");
			auto [cpu, gpu] = both<unsigned char>(
				make,
				[&](SharedImage& target) {
					auto t = leaf<unsigned char>(target);
					if (wide)
						t = internal::DeviceStrategyWrapperTpl(equal(leaf<unsigned int>(*ids), Scalar<double>(0.0)).select(1.0, 0.0), DeviceStrategy::Gpu);
					else
						t = internal::DeviceStrategyWrapperTpl(equal(leaf<unsigned char>(*ids), Scalar<double>(0.0)).select(1.0, 0.0), DeviceStrategy::Gpu);
				},
				!wide);
			EXPECT_EQ(cpu, gpu);
			for (std::int64_t z = 0; z < 9; ++z)
				for (std::int64_t y = 0; y < 4; ++y)
					for (std::int64_t x = 0; x < 9; ++x)
						for (int c = 0; c < 2; ++c)
							ASSERT_EQ(cpu[static_cast<std::size_t>(((z * 4 + y) * 9 + x) * 2 + c)], (x + y + z) % 3 == 0 ? 1 : 0);
		}
	}

	TEST_F(GlExpression, IdMaskOfTexturesRunsWhereTheTexturesAre)
	{
		// 32-bit ids that exist only as a texture, into an 8-bit texture: the mask is made on the
		// GPU (nothing read back) and equals the CPU's; 4000000000 and 1 must not pass for 0.
		auto ids = Testing::makeImage<unsigned int>(9, 4, 9, 1, [](auto x, auto y, auto z, int) { return (x + y + z) % 3 == 0 ? 0u : (x % 2 ? 4000000000u : 1u); });
		SharedImage texturedIds(std::shared_ptr<GlImage>(GlImage::create(ids->descriptor(), ids->mem())));
		auto mask = [&](SharedImage& target) {
			auto t = leaf<unsigned char>(target);
			t = internal::DeviceStrategyWrapperTpl(equal(leaf<unsigned int>(texturedIds), Scalar<double>(0.0)).select(1.0, 0.0), DeviceStrategy::Gpu);
		};
		const ImageDescriptor labels(ImageDescriptor::UnsignedByte, 9, 4, 9, 1);
		SharedImage onGpu(std::shared_ptr<GlImage>(GlImage::create(labels)));
		mask(onGpu);
		EXPECT_FALSE(onGpu.hasMem()) << "evaluated on the CPU";
		EXPECT_FALSE(texturedIds.hasMem()) << "the ids were read back";
		SharedImage onCpu(std::shared_ptr<GlImage>(GlImage::create(labels)));
		{
			ScopedGpuMode mode(GpuMode::Never);
			mask(onCpu);
		}
		EXPECT_TRUE(onCpu.isMemCurrent());
		const std::vector<unsigned char> gpu = elements<unsigned char>(onGpu);
		EXPECT_EQ(gpu, elements<unsigned char>(onCpu));
		ASSERT_EQ(gpu.size(), 9u * 4 * 9);
		for (std::size_t i = 0; i < gpu.size(); ++i)
			ASSERT_EQ(gpu[i], ids->typedMem<unsigned int>()->pointer()[i] == 0u ? 1 : 0) << i;

		// With CPU memory anywhere the CPU strategy holds: ids with memory are masked on the CPU.
		SharedImage target(std::shared_ptr<GlImage>(GlImage::create(labels)));
		auto t = leaf<unsigned char>(target);
		t = internal::DeviceStrategyWrapperTpl(equal(leaf<unsigned int>(*ids), Scalar<double>(0.0)).select(1.0, 0.0), DeviceStrategy::Gpu);
		EXPECT_TRUE(target.isMemCurrent());
		EXPECT_EQ(elements<unsigned char>(target), gpu);
	}

	TEST_F(GlExpression, AffineMapsRoundAndClampIntoEveryTargetType)
	{
		// a * A + b with A of the target's element type: u8 (clamped at both ends), short
		// (negative, halves away from zero) and float.
		auto u8 = Testing::randomImage<unsigned char>(11, 3, 12, 1, 0, 255, 3);
		auto s16 = Testing::randomImage<short>(11, 3, 12, 1, -3000, 3000, 4);
		auto f32 = Testing::randomImage<float>(11, 3, 12, 1, -100, 100, 5);
		auto affine = [](SharedImage& source, double a, double b) {
			return [&source, a, b](SharedImage& target) {
				auto t = leaf(target);
				t = Scalar<double>(a) * leaf(source) + Scalar<double>(b);
			};
		};
		auto [u8cpu, u8gpu] = both<unsigned char>([] { return Testing::makeImage<unsigned char>(11, 3, 12, 1, [](auto...) { return 0; }); }, affine(*u8, 1.5, -20.0));
		EXPECT_EQ(u8cpu, u8gpu);
		EXPECT_NE(std::count(u8cpu.begin(), u8cpu.end(), 255), 0);
		EXPECT_NE(std::count(u8cpu.begin(), u8cpu.end(), 0), 0);
		auto [scpu, sgpu] = both<short>([] { return Testing::makeImage<short>(11, 3, 12, 1, [](auto...) { return 0; }); }, affine(*s16, 0.5, 0.0));
		EXPECT_EQ(scpu, sgpu);
		auto [fcpu, fgpu] = both<float>([] { return Testing::makeImage<float>(11, 3, 12, 1, [](auto...) { return 0; }); }, affine(*f32, 2.0, 0.25));
		EXPECT_EQ(fcpu, fgpu);

		// A run-time typed leaf of another element type than the target is refused on both paths.
		Log::Capture capture;
		auto [mixedCpu, mixedGpu] = both<short>([] { return Testing::makeImage<short>(11, 3, 12, 1, [](auto...) { return 9; }); }, affine(*u8, 1.0, 0.0), false);
		EXPECT_EQ(mixedCpu, std::vector<short>(11 * 3 * 12, 9));
		EXPECT_EQ(mixedGpu, mixedCpu);
		EXPECT_EQ(capture.count("no CPU memory of element type 0x1402"), 2);
	}

	TEST_F(GlExpression, SetCopyGoesToTheGpuForFramesWithAGpuCopy)
	{
		auto source = std::make_unique<SharedImageSet>();
		auto target = std::make_unique<SharedImageSet>();
		for (int i = 0; i < 3; ++i)
		{
			source->add(Testing::randomImage<float>(5, 5, 10, 1, -3, 3, 10 + i));
			target->add(Testing::makeImage<float>(5, 5, 10, 1, [](auto...) { return 0; }));
		}
		target->get(1)->syncGl();  // frame 1 lives on the GPU too: it is copied there
		Array<SharedImageSet, void, false> to(*target, false, Nearest, ClampToEdge, Testing::kBorder);
		{
			ScopedGpuMode mode(GpuMode::Always);
			to = Array<SharedImageSet, void, false>(*source, false, Nearest, ClampToEdge, Testing::kBorder);
		}
		EXPECT_FALSE(target->get(1)->isMemCurrent());
		EXPECT_TRUE(target->get(0)->isMemCurrent());
		for (int i = 0; i < 3; ++i)
			EXPECT_EQ(elements<float>(*target->get(i)), elements<float>(*source->get(i))) << i;
	}

	TEST_F(GlExpression, MaximumAndItsVoxelAgreeOnGpuAndCpu)
	{
		auto u8 = Testing::randomImage<unsigned char>(13, 7, 9, 1, 0, 200, 5);
		u8->typedMem<unsigned char>()->at(4, 2, 6) = 250;
		u8->typedMem<unsigned char>()->at(9, 1, 7) = 250;	 // a later equal maximum: the first is reported
		auto f3 = Testing::randomImage<float>(6, 5, 4, 3, -50, 50, 6);
		f3->setShiftAndScale(1.0, 2.0);
		for (SharedImage* image : {u8.get(), f3.get()})
		{
			Eigen::VectorXd cpu, gpu;
			std::vector<Eigen::Vector4i> cpuAt = {Eigen::Vector4i(7, 7, 7, 7)}, gpuAt = cpuAt;
			{
				ScopedGpuMode mode(GpuMode::Never);
				internal::ReductionWrapperTpl<ImgOps::max, Array<SharedImage, void, false>> max(Selection(), leaf(*image));
				cpu = max.eval(&cpuAt);
				EXPECT_EQ(max.eval(nullptr), cpu);
			}
			{
				ScopedGpuMode mode(GpuMode::Always);
				internal::ReductionWrapperTpl<ImgOps::max, Array<SharedImage, void, false>> max(Selection(), leaf(*image));
				gpu = max.eval(&gpuAt);
				EXPECT_EQ(max.eval(nullptr), gpu);
			}
			EXPECT_EQ(cpu, gpu);
			EXPECT_EQ(cpuAt, gpuAt);
			ASSERT_EQ(cpuAt.size(), static_cast<std::size_t>(1 + image->descriptor().channels));
		}
		std::vector<Eigen::Vector4i> at;
		internal::ReductionWrapperTpl<ImgOps::max, Array<SharedImage, void, false>>(Selection(), leaf(*u8)).eval(&at);
		EXPECT_EQ(at.front(), Eigen::Vector4i(4, 2, 6, 0));
	}

	TEST_F(GlExpression, ExpressionsDeclineWithoutAContextAndRunOnTheCpu)
	{
		auto source = Testing::randomImage<float>(4, 4, 4, 1, 0, 1, 7);
		auto target = Testing::makeImage<float>(4, 4, 4, 1, [](auto...) { return 0; });
		std::thread([&] {
			ScopedGpuMode mode(GpuMode::Always);
			auto t = leaf(*target);
			t = Scalar<double>(2.0) * leaf(*source);
		}).join();
		EXPECT_FALSE(target->hasGl());
		EXPECT_FLOAT_EQ(target->typedMem<float>()->value(1, 2, 3), 2.0f * source->typedMem<float>()->value(1, 2, 3));
	}

	TEST_F(GlExpression, GradientInVoxelUnitsWithOneSidedBorders)
	{
		// f = x^2 + 3y - 2z: the central difference of x^2 is exactly 2x inside.
		auto potential = Testing::makeImage<float>(6, 5, 4, 1, [](auto x, auto y, auto z, int) { return double(x * x) + 3.0 * y - 2.0 * z; });
		auto gradient = std::make_shared<SharedImage>(ImageDescriptorWorld(ImageDescriptor(ImageDescriptor::Float, 6, 5, 4, 3)));
		ASSERT_TRUE(potential->syncGl());
		ASSERT_TRUE(gradient->syncGl(false));
		GlGradient::compute(*potential->gl(), *gradient->gl());
		gradient->setDirtyGl();
		const auto* g = gradient->typedMem<float>();
		ASSERT_TRUE(g);
		EXPECT_FLOAT_EQ(g->value(2, 2, 2, 0), 4.0f);
		EXPECT_FLOAT_EQ(g->value(0, 2, 2, 0), 1.0f);   // forward difference at the border
		EXPECT_FLOAT_EQ(g->value(5, 2, 2, 0), 9.0f);   // backward difference
		EXPECT_FLOAT_EQ(g->value(3, 0, 1, 1), 3.0f);
		EXPECT_FLOAT_EQ(g->value(3, 4, 3, 2), -2.0f);
	}
}

namespace Tervanix
{
	using namespace ImageMath;

	TEST_F(GlExpression, UniformsAreSetUnderTheSettersPrefix)
	{
		auto program = GL::Program::createComputeFromSource(R"(#version 450
layout(local_size_x = 1) in;
layout(std430, binding = 0) buffer Out { float values[]; };
uniform float q_scalard0;
uniform float q_scalard1;
uniform vec3 q_channelWiseScalard0;
void main() { values[0] = q_scalard0; values[1] = q_scalard1; values[2] = q_channelWiseScalard0.z; }
)");
		const Scalar<double> a(1.5), b(-2.0);
		const ChannelWiseScalar<double, 3> c(Eigen::Vector3d(0, 0, 4.25));
		const auto tree = (a + b) * c;
		internal::tagAndAssignNamesHelper(tree, "p_");
		std::string declared;
		tree.getUniformDefinitionList(declared, {}, {});
		EXPECT_EQ(declared, "uniform float p_scalard0;\nuniform float p_scalard1;\nuniform vec3 p_channelWiseScalard0;\n");
		EXPECT_TRUE(tree.setArguments(*program, {}, "q_"));
		// Tagged with the empty prefix, set with q_: the setter's prefix goes in front.
		const Scalar<double> lone(9.0);
		EXPECT_EQ(lone.evalString(true), "scalard0");
		GL::ShaderStorageBuffer out(GL_DYNAMIC_READ);
		out.setData(std::vector<float>(3, 0.0f));
		out.bindBase(0);
		program->enable();
		program->dispatchCompute(1);
		GL::memoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
		program->disable();
		EXPECT_EQ(out.download<float>(), (std::vector<float>{1.5f, -2.0f, 4.25f}));
		EXPECT_TRUE(lone.setArguments(*program, {}, "q_"));
		program->enable();
		program->dispatchCompute(1);
		GL::memoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
		program->disable();
		EXPECT_EQ(out.download<float>()[0], 9.0f);

		// A second node over the same value is no owner and sets nothing.
		internal::Tags tags;
		internal::Counters counters;
		a.tagAndAssignNames(tags, counters, "p_");
		a.tagAndAssignNames(tags, counters, "p_");
		EXPECT_FALSE(a.setArguments(*program, {}, "q_"));
	}

	TEST_F(GlExpression, HalfFloatImagesAreEvaluatedAsFloat)
	{
		auto texture = std::make_unique<GL::Texture>(Eigen::Vector3i(3, 2, 9), GL_R16F);
		texture->clear<float>(Eigen::Vector4f(0.5f, 0, 0, 0));
		SharedImage half(std::make_shared<GlImage>(std::move(texture)));
		EXPECT_EQ(half.descriptor().pixelType, ImageDescriptor::HalfFloat);
		float current = 0.5f;
		for (GpuMode mode : {GpuMode::Never, GpuMode::Always})
		{
			ScopedGpuMode scoped(mode);
			auto target = Testing::makeImage<float>(3, 2, 9, 1, [](auto...) { return 0; });
			auto t = Testing::leaf(*target);
			t = Scalar<double>(2.0) * Testing::leaf(half);
			EXPECT_EQ(Testing::elements<float>(*target), std::vector<float>(54, 2.0f * current)) << (mode == GpuMode::Never ? "CPU" : "GPU");
			// And as a target: a half-float image takes float values.
			auto h = Testing::leaf(half);
			h = Scalar<double>(0.25) + Testing::leaf(half);
			current += 0.25f;
		}
		EXPECT_FALSE(half.isMemCurrent());	// the last write was on the GPU
		EXPECT_EQ(half.typedMem<float>()->value(2, 1, 8), 1.0f);
	}
}
