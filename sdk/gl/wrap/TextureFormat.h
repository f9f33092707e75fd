// TextureFormat.h - what a texture's internal format means for transfers: the pixel format and
// type of its texels, its channel count, and the host pixel type of its values.
#pragma once

namespace Tervanix::GL
{
	struct TextureFormat
	{
		unsigned internalFormat = 0;
		/// The client format of a transfer (GL_RED, GL_RGBA_INTEGER, GL_DEPTH_COMPONENT, ...).
		unsigned pixelFormat = 0;
		/// The client type of a transfer that keeps the stored values (GL_UNSIGNED_BYTE, GL_FLOAT, ...).
		unsigned pixelType = 0;
		int channels = 0;
		/// Integer formats (R8UI, R32I ...): read as integers, never normalised.
		bool isInteger = false;
		/// Unsigned or signed normalised formats (R8, RGBA8, R16 ...): the shader sees stored / max.
		bool isNormalized = false;
		bool isSigned = false;
		bool isDepth = false;
		bool isStencil = false;
		bool isDepthStencil = false;
		/// The format name as GLSL's image layout qualifier spells it ("r32ui"); empty when the
		/// format cannot be bound as an image.
		const char* imageLayout = "";

		bool isValid() const { return channels > 0; }
		/// The host pixel type (ImageDescriptor code) of the stored values; 0 when none fits.
		int hostPixelType() const { return static_cast<int>(pixelType); }

		/// The description of an internal format; an invalid record for formats this layer does not know.
		static TextureFormat of(unsigned internalFormat);
		/// The internal format that stores a host pixel type with that many channels (3 channels
		/// are stored as 4, since image load/store knows no three-channel formats). Integer pixel
		/// types get integer formats, so values survive exactly. 0 when there is none.
		static unsigned internalFormatFor(int pixelType, int channels);
	};
}
