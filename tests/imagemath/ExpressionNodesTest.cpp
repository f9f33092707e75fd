// ExpressionNodesTest.cpp - what expression nodes report without evaluating: device strategies,
// descriptors, image counts, GLSL texts, tagging and the safety of the runtime's tag prefixes.
#include "ExpressionFixtures.h"

#include "sdk/core/String.h"
#include "sdk/gl/expr/ExpressionRuntime.h"

namespace Tervanix
{
	using namespace ImageMath;
	using Testing::leaf;
	using View = internal::ChannelSwizzleViewTpl<Array<SharedImage, void, false>>;
	using Broadcast = internal::BroadcastChannelsTpl<View>;

	namespace
	{
		// A 4 x 3 x 2 image built from a descriptor alone. No test in this file evaluates an
		// expression, so only the descriptor matters.
		std::shared_ptr<SharedImage> blank(int pixelType, int channels)
		{
			return std::make_shared<SharedImage>(ImageDescriptorWorld(ImageDescriptor(pixelType, 4, 3, 2, channels)));
		}
	}

	TEST(ExpressionNodes, DeviceStrategiesFollowTypesChannelsAndParts)
	{
		struct Case
		{
			int pixelType;
			int channels;
			int expected;
		};
		// Float with 4 channels and unsigned bytes with 1 channel stay Auto. Five float channels,
		// doubles, ints and unsigned ints are CPU-only.
		for (const Case& k : {Case{ImageDescriptor::Float, 4, DeviceStrategy::Auto}, Case{ImageDescriptor::Float, 5, DeviceStrategy::Cpu}, Case{ImageDescriptor::Double, 1, DeviceStrategy::Cpu},
				 Case{ImageDescriptor::Int, 1, DeviceStrategy::Cpu}, Case{ImageDescriptor::UnsignedInt, 2, DeviceStrategy::Cpu}, Case{ImageDescriptor::UnsignedByte, 1, DeviceStrategy::Auto}})
		{
			auto image = blank(k.pixelType, k.channels);
			// The pixel type is printed in hex so a failure names the type.
			EXPECT_EQ(leaf(*image).deviceStrategy(), k.expected) << std::hex << k.pixelType << " x " << k.channels;
		}
		auto rgba = blank(ImageDescriptor::Float, 4);
		// Swizzling four channels into five is CPU-only, while picking one of the four stays Auto.
		EXPECT_EQ(View(leaf(*rgba), {0, 1, 2, 3, 0}).deviceStrategy(), DeviceStrategy::Cpu);
		EXPECT_EQ(View(leaf(*rgba), {2}).deviceStrategy(), DeviceStrategy::Auto);
		// Broadcasting one channel to five is CPU-only; broadcasting it to four is not.
		EXPECT_EQ(Broadcast(View(leaf(*rgba), {0}), 5).deviceStrategy(), DeviceStrategy::Cpu);
		EXPECT_EQ(Broadcast(View(leaf(*rgba), {0}), 4).deviceStrategy(), DeviceStrategy::Auto);
		// Over an Auto operand, the wrapper reports its requested Gpu strategy.
		EXPECT_EQ(internal::DeviceStrategyWrapperTpl(leaf(*rgba) * Scalar<double>(2.0), DeviceStrategy::Gpu).deviceStrategy(), DeviceStrategy::Gpu);
		auto wide = blank(ImageDescriptor::Float, 5);
		// A CPU-only operand, here the five-channel image, outweighs the wrapper's Gpu request.
		EXPECT_EQ(internal::DeviceStrategyWrapperTpl(leaf(*rgba) + leaf(*wide), DeviceStrategy::Gpu).deviceStrategy(), DeviceStrategy::Cpu);

		// The zero-id mask over 32-bit ids is CPU-only at every level.
		auto ids = blank(ImageDescriptor::UnsignedInt, 1);
		// The leaf over 32-bit ids is CPU-only, and neither equal, select nor the wrapper lifts
		// that.
		auto condition = equal(leaf<unsigned int>(*ids), Scalar<double>(0.0));
		auto select = condition.select(1.0, 0.0);
		auto wrapped = internal::DeviceStrategyWrapperTpl(select, DeviceStrategy::Gpu);
		EXPECT_EQ(leaf<unsigned int>(*ids).deviceStrategy(), DeviceStrategy::Cpu);
		EXPECT_EQ(condition.deviceStrategy(), DeviceStrategy::Cpu);
		EXPECT_EQ(select.deviceStrategy(), DeviceStrategy::Cpu);
		EXPECT_EQ(wrapped.deviceStrategy(), DeviceStrategy::Cpu);

		auto typed = std::make_shared<TypedImage<float>>(Vector3i64(2, 2, 1), 1);
		// A leaf over a bare TypedImage<float> reports Cpu, even with a float type and one
		// channel.
		EXPECT_EQ((Array<TypedImage<float>, float, false>(typed.get(), false, Nearest, ClampToEdge, Testing::kBorder).deviceStrategy()), DeviceStrategy::Cpu);
	}

	TEST(ExpressionNodes, DescriptorsAndImageCounts)
	{
		// A scalar describes itself as one double voxel of one channel with shift 0 and scale 1.
		// It counts no images.
		const ImageDescriptor scalar = Scalar<double>(3.0).imgDesc();
		EXPECT_EQ(scalar.pixelType, ImageDescriptor::Double);
		EXPECT_EQ(scalar.dimensions(), Vector3i64(1, 1, 1));
		EXPECT_EQ(scalar.channels, 1);
		EXPECT_EQ(scalar.shift, 0.0);
		EXPECT_EQ(scalar.scale, 1.0);
		EXPECT_EQ(Scalar<double>(3.0).numImgs(), 0);
		EXPECT_EQ((ChannelWiseScalar<double, 3>(Eigen::Vector3d(1, 2, 3)).imgDesc().channels), 3);

		auto g = blank(ImageDescriptor::Float, 3);
		// The view exposes one channel, while its stored descriptor keeps the three channels of g.
		const View view(leaf(*g), {1});
		EXPECT_EQ(view.imgDesc().channels, 1);
		EXPECT_EQ(view.storedDescriptor().channels, 3);
		EXPECT_EQ(Broadcast(view, 3).imgDesc().channels, 3);
		EXPECT_EQ(Broadcast(view, 3).imgDesc().dimensions(), Vector3i64(4, 3, 2));

		auto ids = blank(ImageDescriptor::UnsignedInt, 1);
		// equal yields unsigned bytes, whatever its operands' types.
		EXPECT_EQ(equal(leaf<unsigned int>(*ids), Scalar<double>(0.0)).imgDesc().pixelType, ImageDescriptor::UnsignedByte);
		const auto term = ChannelWiseScalar<double, 3>(Eigen::Vector3d(1, 2, 3)) * Broadcast(view, 3);
		// A channel-wise double constant times an image yields Double. A sum keeps both that type
		// and the 4 x 3 x 2 extent.
		EXPECT_EQ(term.imgDesc().pixelType, ImageDescriptor::Double);
		EXPECT_EQ((term + term).imgDesc().pixelType, ImageDescriptor::Double);
		EXPECT_EQ((term + term).imgDesc().dimensions(), Vector3i64(4, 3, 2));

		auto set = std::make_unique<SharedImageSet>();
		set->add(blank(ImageDescriptor::UnsignedByte, 1));
		set->add(blank(ImageDescriptor::Float, 5));
		// After the focus moves to frame 1, the set leaf reports that frame's five channels and a
		// Cpu strategy. numImgs still counts both frames.
		set->setFocus(1);
		const Array<SharedImageSet, void, false> setLeaf(*set, false, Nearest, ClampToEdge, Testing::kBorder);
		EXPECT_EQ(setLeaf.numImgs(), 2);
		EXPECT_EQ(setLeaf.imgDesc().channels, 5);
		EXPECT_EQ(setLeaf.deviceStrategy(), DeviceStrategy::Cpu);
	}

	TEST(ExpressionText, OperatorsWrapTheirOperandsExactly)
	{
		// Each operand goes in its own parentheses, so operands that contain operators keep their
		// grouping. max and equal become two-argument calls.
		EXPECT_EQ(ImgOps::add().evalString("a", "b"), "(a)+(b)");
		EXPECT_EQ(ImgOps::mult().evalString("a", "b"), "(a)*(b)");
		EXPECT_EQ(ImgOps::max().evalString("a", "b"), "max((a), (b))");
		EXPECT_EQ(ImgOps::equal().evalString("a", "b"), "equal((a), (b))");
	}

	TEST(ExpressionText, ConstantsAreTaggedPerKindAndPass)
	{
		const Scalar<double> a(1.0), b(2.0);
		const ChannelWiseScalar<double, 3> c(Eigen::Vector3d(1, 2, 3));
		// The untagged scalar gives "uninitialized" without the flag and "scalard0" with it.
		EXPECT_EQ(a.evalString(false), "uninitialized");
		EXPECT_EQ(a.evalString(true), "scalard0");

		const auto sum = (a + b) * c;
		// Tagging numbers nodes per kind in visit order. The two scalars get 0 and 1, and the
		// channel-wise constant starts its own count at 0.
		internal::tagAndAssignNamesHelper(sum, "");
		// The casts reach the tagged children: left() is the a + b node, and its lhs and rhs are a
		// and b.
		const auto& l = static_cast<const Scalar<double>&>(static_cast<const internal::BinaryOpBase&>(sum.left()).lhs());
		const auto& r = static_cast<const Scalar<double>&>(static_cast<const internal::BinaryOpBase&>(sum.left()).rhs());
		const auto& cw = static_cast<const ChannelWiseScalar<double, 3>&>(sum.rhs());
		EXPECT_EQ(l.name, "scalard0");
		EXPECT_EQ(r.name, "scalard1");
		EXPECT_EQ(cw.name, "channelWiseScalard0");
		EXPECT_TRUE(l.ownsUniform && r.ownsUniform && cw.ownsUniform);
		std::string uniforms;
		sum.getUniformDefinitionList(uniforms, {}, {});
		// Declarations follow tagging order, with float for a scalar and vec3 for three
		// channel-wise values.
		EXPECT_EQ(uniforms, "uniform float scalard0;\nuniform float scalard1;\nuniform vec3 channelWiseScalard0;\n");
		// Every operand of the sum and the product appears wrapped in tv4(...).
		EXPECT_EQ(sum.evalString(false), "(tv4((tv4(scalard0))+(tv4(scalard1))))*(tv4(channelWiseScalard0))");

		// A node met twice in one pass (the same value address) takes the first one's name.
		internal::Tags tags;
		// Both calls share one tags and counters pair, so the second call finds a's value address
		// already tagged.
		internal::Counters counters;
		a.tagAndAssignNames(tags, counters, "p_");
		EXPECT_EQ(a.name, "p_scalard0");
		const Scalar<double>& again = a;
		again.tagAndAssignNames(tags, counters, "p_");
		// After the repeat, a no longer owns its uniform, so it declares nothing.
		EXPECT_FALSE(a.ownsUniform);
		std::string none;
		a.getUniformDefinitionList(none, {}, {});
		EXPECT_TRUE(none.empty());

		// The wrapper adds no text and no declarations of its own.
		auto image = blank(ImageDescriptor::Float, 1);
		// A leaf times a scalar gives the wrapper below an operand that has both text and a
		// uniform.
		const auto inner = leaf(*image) * Scalar<double>(2.0);
		const internal::DeviceStrategyWrapperTpl wrapped(inner, DeviceStrategy::Gpu);
		EXPECT_EQ(wrapped.evalString(true), inner.evalString(true));
		std::string fromWrapper, fromInner;
		wrapped.getUniformDefinitionList(fromWrapper, {}, {});
		inner.getUniformDefinitionList(fromInner, {}, {});
		EXPECT_EQ(fromWrapper, fromInner);
	}

	TEST(ExpressionText, RuntimeTagPrefixesSurviveEveryReplacement)
	{
		// The replacement swaps every occurrence of the tag prefix. A prefix like "a" would also hit
		// the stem ("scalard0" -> "sq_ql..."), leaving a uniform that is never set; the runtime's
		// prefixes hold one '_', at their end, which no stem, type text or number contains.
		EXPECT_EQ(String::replaceAllCopy("ascalard0", "a", "q_"), "q_scq_lq_rd0");
		// "a" is rejected, and so is "a_b_", which holds a '_' before its end.
		EXPECT_FALSE(internal::isSafeTagPrefix("a"));
		EXPECT_FALSE(internal::isSafeTagPrefix("a_b_"));
		// Two hundred generated prefixes are checked. Each is paired with a scalar numbered k * 5,
		// up to 995.
		for (int k = 0; k < 200; ++k)
		{
			const std::string prefix = internal::runtimeTagPrefix(k);
			ASSERT_TRUE(internal::isSafeTagPrefix(prefix)) << prefix;
			const Scalar<double> s(1.0);
			const ChannelWiseScalar<double, 3> c(Eigen::Vector3d::Zero());
			internal::Tags tags;
			internal::Counters counters;
			// Numbers up to 3 digits: the prefix's own digits must not match inside them.
			counters[std::type_index(typeid(Scalar<double>))] = k * 5;
			// s takes its number from the preset counter. c, being a separate kind, starts at 0.
			s.tagAndAssignNames(tags, counters, prefix);
			c.tagAndAssignNames(tags, counters, prefix);
			// Replacing the prefix with q_ must change only the front and leave the stem and
			// number intact.
			EXPECT_EQ(String::replaceAllCopy(s.name, prefix, "q_"), "q_scalard" + std::to_string(k * 5));
			EXPECT_EQ(String::replaceAllCopy(c.name, prefix, "q_"), "q_channelWiseScalard0");
		}
	}

	TEST(ExpressionText, LeafCopiesStartUntaggedAndFiltersChangeOnce)
	{
		auto image = blank(ImageDescriptor::UnsignedByte, 1);
		auto a = leaf(*image);
		// An untagged leaf reads through image0_read at position p.
		EXPECT_EQ(a.evalString(true), "image0_read(p)");
		const auto copy = a;
		EXPECT_EQ(copy.name(), "uninitialized");
		// setMagFilter returns true only on a change: leaf() already set Nearest, and Linear
		// changes it once.
		EXPECT_FALSE(a.setMagFilter(Nearest));
		EXPECT_TRUE(a.setMagFilter(Linear));
		EXPECT_FALSE(a.setMagFilter(Linear));
		// The wrap starts as ClampToEdge from leaf(), so Repeat changes it once and the repeat
		// reports no change.
		EXPECT_TRUE(a.setWrap(Repeat));
		EXPECT_FALSE(a.setWrap(Repeat));
		// Two leaves over one image share one sampler.
		const auto twice = leaf(*image) + leaf(*image);
		// In the sum, both leaves read as image0_read, each wrapped in tv4.
		EXPECT_EQ(twice.evalString(true), "(tv4(image0_read(p)))+(tv4(image0_read(p)))");
	}
}
