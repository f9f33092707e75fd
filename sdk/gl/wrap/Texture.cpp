// Texture.cpp - textures through the direct state access calls of OpenGL 4.5.
#include "sdk/gl/wrap/Texture.h"

#include "sdk/gl/wrap/Error.h"
#include "sdk/gl/wrap/OpenGL.h"

#include <fmt/format.h>

#include <type_traits>

namespace Tervanix::GL
{
	namespace
	{
		// Bytes in one client texel, used to step through slices: packed types give their whole
		// size, other types components times component size, e.g. GL_RGB with GL_UNSIGNED_SHORT is
		// 3 x 2 = 6.
		std::size_t bytesPerTexel(unsigned pixelFormat, unsigned pixelType)
		{
			switch (pixelType)
			{
			// Packed types hold every component in one word, so the pixel format does not change
			// their size.
			case GL_UNSIGNED_INT_24_8:
			case GL_UNSIGNED_INT_8_8_8_8:
			case GL_UNSIGNED_INT_8_8_8_8_REV:
				return 4;
			case GL_FLOAT_32_UNSIGNED_INT_24_8_REV:
				return 8;
			default:
				break;
			}
			// Single-channel formats such as GL_RED, GL_RED_INTEGER or GL_DEPTH_COMPONENT fall to
			// this default of one.
			std::size_t components = 1;
			switch (pixelFormat)
			{
			case GL_RG:
			case GL_RG_INTEGER:
				components = 2;
				break;
			case GL_RGB:
			case GL_RGB_INTEGER:
			case GL_BGR:
				components = 3;
				break;
			case GL_RGBA:
			case GL_RGBA_INTEGER:
			case GL_BGRA:
				components = 4;
				break;
			default:
				break;
			}
			// Four bytes covers GL_FLOAT, GL_INT and GL_UNSIGNED_INT; any type not listed below is
			// also counted as four.
			std::size_t size = 4;
			switch (pixelType)
			{
			case GL_UNSIGNED_BYTE:
			case GL_BYTE:
				size = 1;
				break;
			case GL_UNSIGNED_SHORT:
			case GL_SHORT:
			case GL_HALF_FLOAT:
				size = 2;
				break;
			case GL_DOUBLE:
				size = 8;
				break;
			default:
				break;
			}
			return components * size;
		}
	}

	// A depth of exactly 1 selects 2-D and any other depth 3-D; a depth below 1 then fails the
	// checks of the other constructor.
	Texture::Texture(const Eigen::Vector3i& dimensions, unsigned internalFormat)
		: Texture(dimensions.z() == 1 ? GL_TEXTURE_2D : GL_TEXTURE_3D, dimensions, internalFormat)
	{
	}

	Texture::Texture(unsigned target, const Eigen::Vector3i& dimensions, unsigned internalFormat)
		: m_target(target)
		, m_format(TextureFormat::of(internalFormat))
		, m_dimensions(dimensions)
	{
		// Every check comes before create(), so a throw here leaves no GL object behind.
		if (!m_format.isValid())
			throw Error(fmt::format("unknown texture format 0x{:04X}", internalFormat));
		if (target != GL_TEXTURE_2D && target != GL_TEXTURE_3D)
			throw Error(fmt::format("texture target 0x{:04X} is neither 2-D nor 3-D", target));
		// Each extent must be at least 1 and a 2-D texture needs depth 1; e.g. {256, 256, 4} with
		// GL_TEXTURE_2D is refused.
		if (dimensions.minCoeff() < 1 || (target == GL_TEXTURE_2D && dimensions.z() != 1))
			throw Error(fmt::format("texture dimensions {} x {} x {} do not fit the target", dimensions.x(), dimensions.y(), dimensions.z()));
		create();
	}

	// One level of immutable storage, so size and format cannot change later; parameters are set
	// on the object directly, without binding it.
	void Texture::create()
	{
		// Flushes earlier unchecked errors so that checkError below reports only those raised by
		// this creation.
		clearErrors();
		glCreateTextures(m_target, 1, &m_id);
		if (m_target == GL_TEXTURE_2D)
			glTextureStorage2D(m_id, 1, m_format.internalFormat, m_dimensions.x(), m_dimensions.y());
		else
			glTextureStorage3D(m_id, 1, m_format.internalFormat, m_dimensions.x(), m_dimensions.y(), m_dimensions.z());
		// Integer textures cannot be filtered; nearest is right for image data of every kind.
		glTextureParameteri(m_id, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
		glTextureParameteri(m_id, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
		glTextureParameteri(m_id, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
		glTextureParameteri(m_id, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
		glTextureParameteri(m_id, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
		// On a driver error the new id is deleted before rethrowing, because the constructor then
		// fails and no destructor runs for this object.
		try
		{
			checkError("creating a texture");
		}
		catch (...)
		{
			glDeleteTextures(1, &m_id);
			throw;
		}
	}

	Texture::~Texture()
	{
		if (m_id)
			glDeleteTextures(1, &m_id);
	}

	// Widened to 64 bits before multiplying; e.g. 2048 x 2048 x 512 x 4 channels is 2^33 elements,
	// beyond int.
	std::int64_t Texture::numElements() const
	{
		return std::int64_t(m_dimensions.x()) * m_dimensions.y() * m_dimensions.z() * m_format.channels;
	}

	void Texture::bind(int unit) const
	{
		// Binds by unit number, leaving the active texture unit as it was.
		glBindTextureUnit(static_cast<GLuint>(unit), m_id);
	}

	void Texture::unbind(int unit) const
	{
		glBindTextureUnit(static_cast<GLuint>(unit), 0);
	}

	void Texture::setFilter(unsigned minFilter, unsigned magFilter)
	{
		glTextureParameteri(m_id, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
		glTextureParameteri(m_id, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(magFilter));
	}

	// One mode for all three axes; the R axis is only sampled for 3-D textures.
	void Texture::setWrap(unsigned wrap)
	{
		glTextureParameteri(m_id, GL_TEXTURE_WRAP_S, static_cast<GLint>(wrap));
		glTextureParameteri(m_id, GL_TEXTURE_WRAP_T, static_cast<GLint>(wrap));
		glTextureParameteri(m_id, GL_TEXTURE_WRAP_R, static_cast<GLint>(wrap));
	}

	void Texture::setBorderColor(const Eigen::Vector4f& color)
	{
		glTextureParameterfv(m_id, GL_TEXTURE_BORDER_COLOR, color.data());
	}

	void Texture::upload(unsigned pixelFormat, unsigned pixelType, const void* data)
	{
		upload(Eigen::Vector3i::Zero(), m_dimensions, pixelFormat, pixelType, data);
	}

	void Texture::upload(const Eigen::Vector3i& offset, const Eigen::Vector3i& size, unsigned pixelFormat, unsigned pixelType, const void* data)
	{
		clearErrors();
		// Client rows are tightly packed whatever their width.
		glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
		// With no unpack buffer bound, data is taken as a client pointer rather than as an offset
		// into a buffer.
		glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
		if (m_target == GL_TEXTURE_2D)
			glTextureSubImage2D(m_id, 0, offset.x(), offset.y(), size.x(), size.y(), pixelFormat, pixelType, data);
		else
		{
			// Slice by slice: a whole volume may hold more bytes than a GL size can count.
			const std::size_t slice = bytesPerTexel(pixelFormat, pixelType) * static_cast<std::size_t>(size.x()) * static_cast<std::size_t>(size.y());
			// Slice z starts z times slice bytes into data; e.g. a 64 x 64 GL_RGBA GL_FLOAT box
			// gives 64 x 64 x 16 = 65536 bytes per slice.
			for (int z = 0; z < size.z(); ++z)
				glTextureSubImage3D(m_id, 0, offset.x(), offset.y(), offset.z() + z, size.x(), size.y(), 1, pixelFormat, pixelType,
					static_cast<const unsigned char*>(data) + slice * static_cast<std::size_t>(z));
		}
		checkError("uploading a texture");
	}

	void Texture::download(unsigned pixelFormat, unsigned pixelType, void* data, std::size_t bufferSize) const
	{
		clearErrors();
		glPixelStorei(GL_PACK_ALIGNMENT, 1);
		glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
		// The size is taken from the whole texture; e.g. 512 x 512 x 8 with GL_RED and GL_FLOAT
		// needs 1048576 x 8 = 8388608 bytes.
		const std::size_t slice = bytesPerTexel(pixelFormat, pixelType) * static_cast<std::size_t>(width()) * static_cast<std::size_t>(height());
		// Checked before any read, so a buffer that is too small is never written.
		if (slice * static_cast<std::size_t>(depth()) > bufferSize)
			throw Error(fmt::format("a texture download needs {} bytes, the buffer holds {}", slice * static_cast<std::size_t>(depth()), bufferSize));
		// Slice by slice, each read size-checked by the driver: a whole volume may hold more bytes
		// than a GL size can count.
		for (int z = 0; z < depth(); ++z)
			glGetTextureSubImage(m_id, 0, 0, 0, z, width(), height(), 1, pixelFormat, pixelType, static_cast<GLsizei>(slice),
				static_cast<unsigned char*>(data) + slice * static_cast<std::size_t>(z));
		checkError("downloading a texture");
	}

	template <typename T>
	void Texture::clear(const Eigen::Matrix<T, 4, 1>& value)
	{
		unsigned pixelFormat = GL_RGBA;
		// The pixel format follows the texture's kind; e.g. a GL_R32UI texture is cleared with
		// GL_RGBA_INTEGER and only the first component of value is stored.
		if (m_format.isDepth)
			pixelFormat = GL_DEPTH_COMPONENT;
		else if (m_format.isStencil)
			pixelFormat = GL_STENCIL_INDEX;
		else if (m_format.isDepthStencil)
			pixelFormat = GL_DEPTH_STENCIL;
		else if (m_format.isInteger)
			pixelFormat = GL_RGBA_INTEGER;
		unsigned pixelType = GL_FLOAT;
		// Chosen at compile time from T; only int, unsigned int and float are instantiated below.
		if constexpr (std::is_same_v<T, int>)
			pixelType = GL_INT;
		else if constexpr (std::is_same_v<T, unsigned int>)
			pixelType = GL_UNSIGNED_INT;
		clearImpl(pixelFormat, pixelType, value.data());
	}

	// data points at one texel of the given format and type, which GL writes over all of level 0.
	void Texture::clearImpl(unsigned pixelFormat, unsigned pixelType, const void* data)
	{
		clearErrors();
		glClearTexImage(m_id, 0, pixelFormat, pixelType, data);
		checkError("clearing a texture");
	}

	// Explicit instantiations matching the extern declarations in the header, so the template body
	// is compiled only here.
	template void Texture::clear<int>(const Eigen::Matrix<int, 4, 1>&);
	template void Texture::clear<unsigned int>(const Eigen::Matrix<unsigned int, 4, 1>&);
	template void Texture::clear<float>(const Eigen::Matrix<float, 4, 1>&);
}
