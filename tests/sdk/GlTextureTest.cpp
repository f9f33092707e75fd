// GlTextureTest.cpp - textures of the image formats, upload, download, clear; GPU images and the
// GPU copy of a SharedImage with its dirty flags.
#include "sdk/gl/wrap/Error.h"
#include "sdk/gl/wrap/GlImage.h"
#include "sdk/gl/wrap/OpenGL.h"
#include "sdk/gl/wrap/Texture.h"
#include "sdk/lib/SharedImage.h"
#include "sdk/lib/TypedImage.h"

#include "support/GlTestContext.h"

#include <numeric>
#include <thread>

namespace Tervanix
{
	// The GlTest base provides the GL context these tests run in.
	class GlTexture : public Testing::GlTest
	{
	};

	TEST_F(GlTexture, ImageFormatsRoundTripTheirStoredValues)
	{
		const Eigen::Vector3i dims(5, 3, 2);
		// 5 x 3 x 2 gives 30 voxels.
		const std::size_t n = 5 * 3 * 2;
		{
			// A depth of 2 gives a 3D target; with a depth of 1 further down, the target is 2D.
			GL::Texture t(dims, GL_R8UI);
			EXPECT_EQ(t.target(), static_cast<unsigned>(GL_TEXTURE_3D));
			std::vector<std::uint8_t> v(n);
			// The values run from 200 to 229: all above 127 and all within one byte.
			std::iota(v.begin(), v.end(), std::uint8_t(200));
			t.upload(GL_RED_INTEGER, GL_UNSIGNED_BYTE, v.data());
			EXPECT_EQ(t.download<std::uint8_t>(), v);
		}
		{
			GL::Texture t(dims, GL_R32UI);
			std::vector<std::uint32_t> v(n);
			// The values run from 4000000000 to 4000000029: they fit an unsigned 32-bit int but
			// exceed the signed range.
			std::iota(v.begin(), v.end(), 4000000000u);
			t.upload(GL_RED_INTEGER, GL_UNSIGNED_INT, v.data());
			EXPECT_EQ(t.download<std::uint32_t>(), v);
		}
		{
			GL::Texture t(Eigen::Vector3i(5, 3, 1), GL_R32F);
			EXPECT_EQ(t.target(), static_cast<unsigned>(GL_TEXTURE_2D));
			std::vector<float> v(15);
			// The values run from -7.25 to 6.75 in steps of 1, all exact in float.
			std::iota(v.begin(), v.end(), -7.25f);
			t.upload(GL_RED, GL_FLOAT, v.data());
			EXPECT_EQ(t.download<float>(), v);
		}
		{
			GL::Texture t(Eigen::Vector3i(2, 2, 1), GL_RGBA8);
			std::vector<std::uint8_t> v(16);
			std::iota(v.begin(), v.end(), std::uint8_t(1));
			t.upload(GL_RGBA, GL_UNSIGNED_BYTE, v.data());
			EXPECT_EQ(t.download<std::uint8_t>(), v);
			std::vector<std::uint8_t> small(4);
			// Four bytes are fewer than the 16 bytes of a 2 x 2 RGBA8 texture, so a download given
			// this size throws.
			EXPECT_THROW(t.download(GL_RGBA, GL_UNSIGNED_BYTE, small.data(), small.size()), GL::Error);
		}
		// Construction throws for an internal format it does not accept and, on the next line, for
		// a zero width.
		EXPECT_THROW(GL::Texture(dims, 0x1234), GL::Error);
		EXPECT_THROW(GL::Texture(Eigen::Vector3i(0, 3, 1), GL_R8), GL::Error);
	}

	TEST_F(GlTexture, ClearTakesTheFormatsPixelFormat)
	{
		GL::Texture classes(Eigen::Vector3i(4, 4, 3), GL_R32UI);
		// Integer clear values are used for an unsigned integer format; every one of the 4 x 4 x 3
		// voxels must read back 65535.
		classes.clear<int>(Eigen::Vector4i(65535, 65535, 65535, 65535));
		for (std::uint32_t v : classes.download<std::uint32_t>())
			ASSERT_EQ(v, 65535u);

		GL::Texture colour(Eigen::Vector3i(2, 2, 1), GL_R32F);
		colour.clear<float>(Eigen::Vector4f(0.25f, 0, 0, 0));
		EXPECT_EQ(colour.download<float>(), std::vector<float>(4, 0.25f));

		GL::Texture depth(Eigen::Vector3i(2, 2, 1), GL_DEPTH_COMPONENT32F);
		depth.clear<float>(Eigen::Vector4f(0.75f, 0, 0, 0));
		std::vector<float> d(4);
		// A depth texture is read with GL_DEPTH_COMPONENT as its pixel format.
		depth.download(GL_DEPTH_COMPONENT, GL_FLOAT, d.data(), d.size() * sizeof(float));
		EXPECT_EQ(d, std::vector<float>(4, 0.75f));
	}

	TEST_F(GlTexture, GlImageKeepsThreeChannelValuesInAFourChannelTexture)
	{
		// 3 x 2 x 2 voxels with 3 channels give 36 floats, filled with 0, 0.5, ... up to 17.5.
		auto mem = std::make_shared<TypedImage<float>>(Vector3i64(3, 2, 2), 3);
		for (std::int64_t i = 0; i < mem->numElements(); ++i)
			mem->pointer()[i] = static_cast<float>(i) * 0.5f;
		auto gl = GlImage::create(mem->descriptor(), mem.get());
		// Three channels are stored in an RGBA32F texture, but channels() and the download still
		// report 3 and return the original values.
		EXPECT_EQ(gl->texture().internalFormat(), static_cast<unsigned>(GL_RGBA32F));
		EXPECT_EQ(gl->channels(), 3);
		const auto back = std::dynamic_pointer_cast<TypedImage<float>>(gl->download());
		ASSERT_TRUE(back);
		EXPECT_EQ(back->channels(), 3);
		EXPECT_TRUE(std::equal(back->pointer(), back->pointer() + back->numElements(), mem->pointer()));

		// Double pixels and five channels cannot be held, and create throws for a Double
		// descriptor.
		EXPECT_FALSE(GlImage::canHold(ImageDescriptor::Double, 1));
		EXPECT_FALSE(GlImage::canHold(ImageDescriptor::Float, 5));
		EXPECT_THROW(GlImage::create(ImageDescriptor(ImageDescriptor::Double, 2, 2, 1, 1)), GL::Error);
		// A normalised texture reads back the bytes it stores.
		GL::Texture r8(Eigen::Vector3i(2, 1, 1), GL_R8);
		const std::uint8_t bytes[2] = {1, 250};
		r8.upload(GL_RED, GL_UNSIGNED_BYTE, bytes);
		// A GlImage that wraps an existing GL_R8 texture reports UnsignedByte, and its download
		// returns the stored byte 250.
		GlImage label(std::make_unique<GL::Texture>(Eigen::Vector3i(2, 1, 1), GL_R8));
		label.texture().upload(GL_RED, GL_UNSIGNED_BYTE, bytes);
		EXPECT_EQ(label.pixelType(), ImageDescriptor::UnsignedByte);
		const auto labelBack = std::dynamic_pointer_cast<TypedImage<unsigned char>>(label.download());
		ASSERT_TRUE(labelBack);
		EXPECT_EQ(labelBack->pointer()[1], 250);
	}

	// The SharedImage starts with only the GPU image; CPU memory is created on the first sharedMem
	// call.
	TEST_F(GlTexture, SharedImageGpuOnlyDownloadsOnFirstCpuAccess)
	{
		auto texture = std::make_unique<GL::Texture>(Eigen::Vector3i(4, 3, 2), GL_R32UI);
		texture->clear<int>(Eigen::Vector4i(9, 9, 9, 9));
		SharedImage image(std::make_shared<GlImage>(std::move(texture)));
		EXPECT_EQ(image.descriptor().pixelType, ImageDescriptor::UnsignedInt);
		EXPECT_EQ(image.descriptor().width, 4);
		EXPECT_EQ(image.descriptor().slices, 2);
		EXPECT_FALSE(image.hasMem());
		EXPECT_FALSE(image.isMemCurrent());

		const std::shared_ptr<MemImage> mem = image.sharedMem();
		ASSERT_TRUE(mem);
		EXPECT_TRUE(image.isMemCurrent());
		auto* typed = dynamic_cast<TypedImage<unsigned int>*>(mem.get());
		ASSERT_TRUE(typed);
		// (3, 2, 1) is the last voxel of the 4 x 3 x 2 image.
		EXPECT_EQ(typed->value(3, 2, 1), 9u);

		// CPU change, then the GPU copy is brought up to date by upload.
		typed->at(1, 1, 1) = 77;
		// Marks the GPU copy as stale; syncGl uploads the memory and makes it current again.
		image.setDirtyMem();
		EXPECT_FALSE(image.isGlCurrent());
		ASSERT_TRUE(image.syncGl());
		EXPECT_TRUE(image.isGlCurrent());
		const std::vector<std::uint32_t> gpu = image.gl()->texture().download<std::uint32_t>();
		// The image's index() also addresses the downloaded texture, so both use the same voxel
		// layout.
		EXPECT_EQ(gpu[typed->index(1, 1, 1)], 77u);

		// GPU change, then the CPU memory is downloaded again on access.
		image.gl()->texture().clear<int>(Eigen::Vector4i(5, 0, 0, 0));
		// Marks the CPU memory as stale; syncMem downloads it again.
		image.setDirtyGl();
		EXPECT_FALSE(image.isMemCurrent());
		image.syncMem();
		EXPECT_TRUE(image.isMemCurrent());
		EXPECT_EQ(image.typedMem<unsigned int>()->value(1, 1, 1), 5u);
	}

	TEST_F(GlTexture, SharedImageGetsAGpuCopyOnlyWithAContext)
	{
		auto mem = std::make_shared<TypedImage<unsigned char>>(Vector3i64(2, 2, 1), 1);
		mem->fill(3);
		SharedImage image(mem);
		bool madeWithoutContext = true;
		// On a thread with no current context, syncGl returns false and creates no texture.
		std::thread([&] { madeWithoutContext = image.syncGl(); }).join();
		EXPECT_FALSE(madeWithoutContext);
		EXPECT_FALSE(image.hasGl());
		ASSERT_TRUE(image.syncGl());
		ASSERT_TRUE(image.hasGl());
		// Single-channel unsigned char memory becomes a GL_R8UI texture.
		EXPECT_EQ(image.gl()->texture().internalFormat(), static_cast<unsigned>(GL_R8UI));
		EXPECT_EQ(image.gl()->texture().download<std::uint8_t>(), std::vector<std::uint8_t>(4, 3));

		// Without a context a stale CPU copy stays stale rather than reading a foreign context.
		image.gl()->texture().clear<int>(Eigen::Vector4i(8, 0, 0, 0));
		image.setDirtyGl();
		// A syncMem on a thread with no context leaves the memory stale; only the main thread's
		// call reads the 8.
		std::thread([&] { image.syncMem(); }).join();
		EXPECT_FALSE(image.isMemCurrent());
		image.syncMem();
		EXPECT_EQ(image.typedMem<unsigned char>()->value(0, 0, 0), 8);
	}
}
