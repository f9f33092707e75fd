// GlImage.h - an image on the GPU: a texture with the host pixel type and channel count of its
// values, read back into and filled from CPU images.
#pragma once

#include "sdk/gl/wrap/Texture.h"
#include "sdk/lib/ImageDescriptor.h"
#include "sdk/lib/MemImage.h"

#include <memory>

namespace Tervanix
{
	class SharedImage;

	/// The values of a GlImage are the texture's stored values: a byte of an R8 texture is read as
	/// 0..255 like the byte of a CPU image, whatever the shaders see of it. Needs a current
	/// context for every operation, the destructor included.
	class GlImage
	{
	public:
		/// Takes the texture; pixel type and channels follow its internal format. Throws GL::Error
		/// for a format without host pixel type (depth, stencil).
		explicit GlImage(std::unique_ptr<GL::Texture> texture);
		/// The same with fewer channels than the texture stores (3 values in an RGBA texture).
		GlImage(std::unique_ptr<GL::Texture> texture, int channels);

		/// A new texture of the descriptor's layout (integer formats for integer pixel types, 3
		/// channels stored as 4), holding mem's values when mem is given. Throws GL::Error for a
		/// layout without texture format (double pixels, more than 4 channels).
		static std::unique_ptr<GlImage> create(const ImageDescriptor& descriptor, const MemImage* mem = nullptr);
		/// True when create() can hold images of this pixel type and channel count.
		static bool canHold(int pixelType, int channels);

		GL::Texture& texture() const { return *m_texture; }
		int pixelType() const { return m_pixelType; }
		int channels() const { return m_channels; }
		/// Pixel type, dimensions, channels; spacing 1, shift 0, scale 1.
		ImageDescriptor descriptor() const;

		/// A new CPU image with the values; half-float textures are read as float.
		std::shared_ptr<MemImage> download() const;
		/// Replaces every value; the CPU image must have this image's dimensions and channels.
		/// Throws GL::Error otherwise.
		void upload(const MemImage& mem);

		/// Makes the SharedImage's GPU copy current on the current context and returns it; null
		/// when that is not possible (no context, no texture format). keepValues as SharedImage::syncGl.
		static GlImage* current(SharedImage& image, bool keepValues = true);

	private:
		std::unique_ptr<GL::Texture> m_texture;
		int m_pixelType = 0;
		int m_channels = 0;
	};
}
