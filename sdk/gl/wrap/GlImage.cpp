// GlImage.cpp - GPU images, and the GL half of SharedImage, registered when the library loads.
#include "sdk/gl/wrap/GlImage.h"

#include "sdk/gl/wrap/Context.h"
#include "sdk/gl/wrap/Error.h"
#include "sdk/gl/wrap/OpenGL.h"
#include "sdk/lib/SharedImage.h"

#include <fmt/format.h>

#include <cstring>
#include <vector>

namespace Tervanix
{
	namespace
	{
		/// The transfer format and type that keep values of a host pixel type with n texture channels.
		void transferOf(const GL::TextureFormat& format, int& pixelFormat, int& pixelType)
		{
			// Copies the format's own transfer format and type; only the half-float case below
			// changes them, so those values reach the host as 32-bit floats.
			pixelFormat = static_cast<int>(format.pixelFormat);
			pixelType = static_cast<int>(format.pixelType);
			// Half floats travel as floats: the CPU side has no half-float element type.
			if (format.pixelType == GL_HALF_FLOAT)
				pixelType = GL_FLOAT;
		}

		// The texture's transfer type doubles as the image's host pixel type, so host pixel types
		// and GL transfer types share values here. Returns 0 for depth, stencil and depth-stencil
		// formats, which the GlImage constructor rejects.
		int hostPixelTypeOf(const GL::TextureFormat& format)
		{
			if (format.isDepth || format.isStencil || format.isDepthStencil)
				return 0;
			return static_cast<int>(format.pixelType);
		}

		// Reads the texture back through GlImage::download, then copies the descriptor's spacing,
		// shift and scale onto the CPU image, since GlImage::descriptor() reports only their
		// defaults. Returns null without a current context or when no CPU image could be made.
		std::shared_ptr<MemImage> backendDownload(const GlImage& gl, const ImageDescriptor& descriptor)
		{
			if (!GL::Context::hasCurrent())
				return nullptr;
			std::shared_ptr<MemImage> mem = gl.download();
			if (mem)
			{
				mem->setSpacing(descriptor.spacing);
				mem->setShiftAndScale(descriptor.shift, descriptor.scale);
			}
			return mem;
		}

		// Checking canHold first turns unsupported layouts into null instead of an exception; a
		// GL::Error from create (bad extents, a driver refusal, an upload that does not fit) also
		// becomes null.
		std::shared_ptr<GlImage> backendCreate(const ImageDescriptor& descriptor, const MemImage* mem)
		{
			if (!GL::Context::hasCurrent() || !GlImage::canHold(descriptor.pixelType, descriptor.channels))
				return nullptr;
			try
			{
				return GlImage::create(descriptor, mem);
			}
			catch (const GL::Error&)
			{
				return nullptr;
			}
		}

		// Turns a GL::Error, such as mem's dimensions or channels not matching the texture, into
		// false so it does not escape into SharedImage.
		bool backendUpload(GlImage& gl, const MemImage& mem)
		{
			if (!GL::Context::hasCurrent())
				return false;
			try
			{
				gl.upload(mem);
				return true;
			}
			catch (const GL::Error&)
			{
				return false;
			}
		}

		// Runs while this file's statics are initialised, so SharedImage has its GL callbacks as
		// soon as the library is loaded, with no explicit setup call.
		const bool s_registered = [] {
			SharedImage::GlBackend backend;
			backend.describe = [](const GlImage& gl) { return gl.descriptor(); };
			backend.download = &backendDownload;
			backend.create = &backendCreate;
			backend.upload = &backendUpload;
			SharedImage::setGlBackend(backend);
			return true;
		}();
	}

	GlImage::GlImage(std::unique_ptr<GL::Texture> texture)
		: GlImage(std::move(texture), 0)
	{
	}

	// The texture must exist and hold colour values. A channel count of 0 or less takes the
	// format's full count; a larger count than the format stores throws.
	GlImage::GlImage(std::unique_ptr<GL::Texture> texture, int channels)
		: m_texture(std::move(texture))
	{
		if (!m_texture)
			throw GL::Error("a GPU image needs a texture");
		const GL::TextureFormat& format = m_texture->format();
		m_pixelType = hostPixelTypeOf(format);
		if (m_pixelType == 0)
			throw GL::Error(fmt::format("texture format 0x{:04X} holds no image values", format.internalFormat));
		m_channels = channels > 0 ? channels : format.channels;
		if (m_channels > format.channels)
			throw GL::Error(fmt::format("a texture of {} channels cannot hold {}", format.channels, m_channels));
	}

	bool GlImage::canHold(int pixelType, int channels)
	{
		return GL::TextureFormat::internalFormatFor(pixelType, channels) != 0;
	}

	std::unique_ptr<GlImage> GlImage::create(const ImageDescriptor& descriptor, const MemImage* mem)
	{
		const unsigned internalFormat = GL::TextureFormat::internalFormatFor(descriptor.pixelType, descriptor.channels);
		if (internalFormat == 0)
			throw GL::Error(fmt::format("no texture format holds pixel type 0x{:04X} with {} channels", descriptor.pixelType, descriptor.channels));
		// Texture extents are ints, so each must lie in 1..2147483647 before the narrowing casts
		// below.
		if (descriptor.width < 1 || descriptor.height < 1 || descriptor.slices < 1 || descriptor.width > 0x7FFFFFFF || descriptor.height > 0x7FFFFFFF || descriptor.slices > 0x7FFFFFFF)
			throw GL::Error(fmt::format("no texture holds {} x {} x {} voxels", descriptor.width, descriptor.height, descriptor.slices));
		const Eigen::Vector3i dims(static_cast<int>(descriptor.width), static_cast<int>(descriptor.height), static_cast<int>(descriptor.slices));
		auto image = std::make_unique<GlImage>(std::make_unique<GL::Texture>(dims, internalFormat), descriptor.channels);
		// The texture stores the host's own type, half floats aside.
		image->m_pixelType = descriptor.pixelType;
		// Without mem the new texture is left as created.
		if (mem)
			image->upload(*mem);
		return image;
	}

	ImageDescriptor GlImage::descriptor() const
	{
		return ImageDescriptor(m_pixelType, m_texture->width(), m_texture->height(), m_texture->depth(), m_channels);
	}

	// Builds a CPU image of this image's descriptor, with half floats widened to float, and reads
	// the texture into it.
	std::shared_ptr<MemImage> GlImage::download() const
	{
		ImageDescriptor d = descriptor();
		if (d.pixelType == ImageDescriptor::HalfFloat)
			d.pixelType = ImageDescriptor::Float;
		std::shared_ptr<MemImage> mem = MemImage::create(d);
		if (!mem)
			return nullptr;
		const GL::TextureFormat& format = m_texture->format();
		int pixelFormat = 0, pixelType = 0;
		transferOf(format, pixelFormat, pixelType);
		const int elementBytes = ImageDescriptor::typeSize(d.pixelType);
		const std::size_t bytes = static_cast<std::size_t>(d.byteSize());
		// With equal channel counts the texture's layout matches the CPU image's, so it is read
		// straight into it.
		if (format.channels == m_channels)
		{
			m_texture->download(static_cast<unsigned>(pixelFormat), static_cast<unsigned>(pixelType), mem->data(), bytes);
			return mem;
		}
		// Fewer values than the texture stores: read all, keep the first channels.
		std::vector<unsigned char> all(static_cast<std::size_t>(m_texture->numElements()) * static_cast<std::size_t>(elementBytes));
		m_texture->download(static_cast<unsigned>(pixelFormat), static_cast<unsigned>(pixelType), all.data(), all.size());
		auto* out = static_cast<unsigned char*>(mem->data());
		// Example: 3 float channels in an RGBA texture give in = 16 and keep = 12 bytes, so the
		// first 12 bytes of each texel are kept and the fourth value is dropped.
		const std::size_t in = static_cast<std::size_t>(format.channels) * elementBytes;
		const std::size_t keep = static_cast<std::size_t>(m_channels) * elementBytes;
		const std::size_t texels = all.size() / in;
		for (std::size_t i = 0; i < texels; ++i)
			std::memcpy(out + i * keep, all.data() + i * in, keep);
		return mem;
	}

	// Checks width, height, slices and channels against the texture, then passes the CPU image's
	// pixel type as the GL transfer type, leaving conversion to the stored format to the driver.
	void GlImage::upload(const MemImage& mem)
	{
		const ImageDescriptor d = descriptor();
		if (mem.width() != d.width || mem.height() != d.height || mem.slices() != d.slices || mem.channels() != m_channels)
			throw GL::Error(fmt::format("a CPU image of {} x {} x {} x {} does not fit a GPU image of {} x {} x {} x {}", mem.width(), mem.height(), mem.slices(), mem.channels(),
				d.width, d.height, d.slices, m_channels));
		const GL::TextureFormat& format = m_texture->format();
		unsigned pixelFormat = format.pixelFormat;
		unsigned pixelType = static_cast<unsigned>(mem.pixelType());
		if (pixelType == GL_HALF_FLOAT)
			throw GL::Error("half-float CPU images cannot be uploaded");
		if (format.channels == m_channels)
		{
			m_texture->upload(pixelFormat, pixelType, mem.data());
			return;
		}
		const int elementBytes = ImageDescriptor::typeSize(mem.pixelType());
		const std::size_t in = static_cast<std::size_t>(m_channels) * elementBytes;
		const std::size_t outStride = static_cast<std::size_t>(format.channels) * elementBytes;
		const std::size_t texels = static_cast<std::size_t>(d.numPixels());
		// Pads each texel to the texture's channel count; the zero fill gives unstored channels 0.
		// For 3 bytes into RGBA8, in = 3 and outStride = 4, so each texel becomes r, g, b, 0.
		std::vector<unsigned char> all(texels * outStride, 0);
		const auto* src = static_cast<const unsigned char*>(mem.data());
		for (std::size_t i = 0; i < texels; ++i)
			std::memcpy(all.data() + i * outStride, src + i * in, in);
		m_texture->upload(pixelFormat, pixelType, all.data());
	}

	// Returns image.gl() only when a context is current and SharedImage::syncGl succeeds.
	GlImage* GlImage::current(SharedImage& image, bool keepValues)
	{
		if (!GL::Context::hasCurrent() || !image.syncGl(keepValues))
			return nullptr;
		return image.gl();
	}
}
