// Texture.h - a 2-D or 3-D OpenGL texture: storage of a fixed internal format, upload, download,
// clearing, sampling parameters.
#pragma once

#include "sdk/gl/wrap/TextureFormat.h"

#include <Eigen/Core>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tervanix::GL
{
	/// Needs a current context for every operation, the destructor included.
	class Texture
	{
	public:
		/// A texture of one mip level with immutable storage; 2-D when dimensions.z() is 1, else 3-D.
		/// Throws GL::Error for an unknown internal format or dimensions the driver refuses.
		Texture(const Eigen::Vector3i& dimensions, unsigned internalFormat);
		/// The same with an explicit target (GL_TEXTURE_2D or GL_TEXTURE_3D).
		Texture(unsigned target, const Eigen::Vector3i& dimensions, unsigned internalFormat);
		Texture(const Texture&) = delete;
		Texture& operator=(const Texture&) = delete;
		~Texture();

		unsigned id() const { return m_id; }
		unsigned target() const { return m_target; }
		unsigned internalFormat() const { return m_format.internalFormat; }
		const TextureFormat& format() const { return m_format; }
		const Eigen::Vector3i& dimensions() const { return m_dimensions; }
		int width() const { return m_dimensions.x(); }
		int height() const { return m_dimensions.y(); }
		int depth() const { return m_dimensions.z(); }
		/// Texels times channels of the format.
		std::int64_t numElements() const;

		/// Binds to a texture unit.
		void bind(int unit = 0) const;
		void unbind(int unit = 0) const;

		/// Sampling: filters (GL_NEAREST, GL_LINEAR), wrap mode for every axis, border colour.
		void setFilter(unsigned minFilter, unsigned magFilter);
		void setWrap(unsigned wrap);
		void setBorderColor(const Eigen::Vector4f& color);

		/// Replaces the whole level 0 from tightly packed client data of the given format and type.
		void upload(unsigned pixelFormat, unsigned pixelType, const void* data);
		/// Replaces a box of texels.
		void upload(const Eigen::Vector3i& offset, const Eigen::Vector3i& size, unsigned pixelFormat, unsigned pixelType, const void* data);
		/// Reads level 0 into tightly packed client memory of bufferSize bytes; throws GL::Error when
		/// the buffer is too small.
		void download(unsigned pixelFormat, unsigned pixelType, void* data, std::size_t bufferSize) const;
		/// Reads level 0 with the format's own transfer format and type (the stored values).
		template <typename T>
		std::vector<T> download() const
		{
			std::vector<T> out(static_cast<std::size_t>(numElements()));
			download(m_format.pixelFormat, m_format.pixelType, out.data(), out.size() * sizeof(T));
			return out;
		}

		/// Sets every texel to value: integer formats take GL_RGBA_INTEGER, depth, stencil and
		/// depth-stencil formats their own pixel format, others GL_RGBA; the type follows T (int:
		/// GL_INT, unsigned: GL_UNSIGNED_INT, float: GL_FLOAT).
		template <typename T>
		void clear(const Eigen::Matrix<T, 4, 1>& value);
		/// Clears level 0 to the one texel at data, given in that format and type.
		void clearImpl(unsigned pixelFormat, unsigned pixelType, const void* data);

	private:
		void create();

		unsigned m_id = 0;
		unsigned m_target = 0;
		TextureFormat m_format;
		Eigen::Vector3i m_dimensions;
	};

	extern template void Texture::clear<int>(const Eigen::Matrix<int, 4, 1>&);
	extern template void Texture::clear<unsigned int>(const Eigen::Matrix<unsigned int, 4, 1>&);
	extern template void Texture::clear<float>(const Eigen::Matrix<float, 4, 1>&);
}
