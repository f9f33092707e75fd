// TextureFormat.cpp - the table of the internal formats this layer handles.
#include "sdk/gl/wrap/TextureFormat.h"

#include "sdk/gl/wrap/OpenGL.h"

namespace Tervanix::GL
{
	namespace
	{
		// One known colour format: its transfer format and type, channel count, kind flags and
		// image layout name, copied field by field into a TextureFormat by of().
		struct Row
		{
			unsigned internalFormat;
			unsigned pixelFormat;
			unsigned pixelType;
			// Follows the transfer format, e.g. 2 for GL_RG; a nonzero count is what makes a
			// record valid.
			int channels;
			bool isInteger;
			bool isNormalized;
			bool isSigned;
			// Left empty for the three-channel GL_RGB8 and GL_RGB32F, which cannot be bound as
			// images.
			const char* imageLayout;
		};

		// Searched linearly by internal format, so a format listed twice would always resolve to
		// its first row.
		constexpr Row kRows[] = {
			// Normalised.
			{GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, false, true, false, "r8"},
			{GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2, false, true, false, "rg8"},
			{GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, 3, false, true, false, ""},
			{GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, false, true, false, "rgba8"},
			{GL_R8_SNORM, GL_RED, GL_BYTE, 1, false, true, true, "r8_snorm"},
			{GL_RGBA8_SNORM, GL_RGBA, GL_BYTE, 4, false, true, true, "rgba8_snorm"},
			{GL_R16, GL_RED, GL_UNSIGNED_SHORT, 1, false, true, false, "r16"},
			{GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 2, false, true, false, "rg16"},
			{GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 4, false, true, false, "rgba16"},
			{GL_R16_SNORM, GL_RED, GL_SHORT, 1, false, true, true, "r16_snorm"},
			{GL_RGBA16_SNORM, GL_RGBA, GL_SHORT, 4, false, true, true, "rgba16_snorm"},
			// Floating point.
			{GL_R16F, GL_RED, GL_HALF_FLOAT, 1, false, false, true, "r16f"},
			{GL_RG16F, GL_RG, GL_HALF_FLOAT, 2, false, false, true, "rg16f"},
			{GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 4, false, false, true, "rgba16f"},
			{GL_R32F, GL_RED, GL_FLOAT, 1, false, false, true, "r32f"},
			{GL_RG32F, GL_RG, GL_FLOAT, 2, false, false, true, "rg32f"},
			{GL_RGB32F, GL_RGB, GL_FLOAT, 3, false, false, true, ""},
			{GL_RGBA32F, GL_RGBA, GL_FLOAT, 4, false, false, true, "rgba32f"},
			// Integer.
			{GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE, 1, true, false, false, "r8ui"},
			{GL_RG8UI, GL_RG_INTEGER, GL_UNSIGNED_BYTE, 2, true, false, false, "rg8ui"},
			{GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, 4, true, false, false, "rgba8ui"},
			{GL_R8I, GL_RED_INTEGER, GL_BYTE, 1, true, false, true, "r8i"},
			{GL_RG8I, GL_RG_INTEGER, GL_BYTE, 2, true, false, true, "rg8i"},
			{GL_RGBA8I, GL_RGBA_INTEGER, GL_BYTE, 4, true, false, true, "rgba8i"},
			{GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT, 1, true, false, false, "r16ui"},
			{GL_RG16UI, GL_RG_INTEGER, GL_UNSIGNED_SHORT, 2, true, false, false, "rg16ui"},
			{GL_RGBA16UI, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT, 4, true, false, false, "rgba16ui"},
			{GL_R16I, GL_RED_INTEGER, GL_SHORT, 1, true, false, true, "r16i"},
			{GL_RG16I, GL_RG_INTEGER, GL_SHORT, 2, true, false, true, "rg16i"},
			{GL_RGBA16I, GL_RGBA_INTEGER, GL_SHORT, 4, true, false, true, "rgba16i"},
			{GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, 1, true, false, false, "r32ui"},
			{GL_RG32UI, GL_RG_INTEGER, GL_UNSIGNED_INT, 2, true, false, false, "rg32ui"},
			{GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, 4, true, false, false, "rgba32ui"},
			{GL_R32I, GL_RED_INTEGER, GL_INT, 1, true, false, true, "r32i"},
			{GL_RG32I, GL_RG_INTEGER, GL_INT, 2, true, false, true, "rg32i"},
			{GL_RGBA32I, GL_RGBA_INTEGER, GL_INT, 4, true, false, true, "rgba32i"},
		};
	}

	TextureFormat TextureFormat::of(unsigned internalFormat)
	{
		// internalFormat is set first, but an unknown format still ends with a default record
		// below, its internalFormat 0.
		TextureFormat f;
		f.internalFormat = internalFormat;
		switch (internalFormat)
		{
		// Every depth-only format uses a GL_FLOAT transfer, whatever its stored width.
		case GL_DEPTH_COMPONENT16:
		case GL_DEPTH_COMPONENT24:
		case GL_DEPTH_COMPONENT32:
		case GL_DEPTH_COMPONENT32F:
			f.pixelFormat = GL_DEPTH_COMPONENT;
			f.pixelType = GL_FLOAT;
			f.channels = 1;
			f.isDepth = true;
			return f;
		case GL_DEPTH24_STENCIL8:
		case GL_DEPTH32F_STENCIL8:
			f.pixelFormat = GL_DEPTH_STENCIL;
			// The packed type matches the stored layout: 24-bit depth and 8-bit stencil in 4
			// bytes, or 32-bit float depth and stencil in 8 bytes.
			f.pixelType = internalFormat == GL_DEPTH24_STENCIL8 ? GL_UNSIGNED_INT_24_8 : GL_FLOAT_32_UNSIGNED_INT_24_8_REV;
			// Depth and stencil together count as one channel, so numElements gives one element
			// per texel.
			f.channels = 1;
			f.isDepthStencil = true;
			return f;
		case GL_STENCIL_INDEX8:
			f.pixelFormat = GL_STENCIL_INDEX;
			f.pixelType = GL_UNSIGNED_BYTE;
			f.channels = 1;
			f.isStencil = true;
			return f;
		default:
			break;
		}
		// Colour formats come from the table, which sets none of the depth or stencil flags.
		for (const Row& row : kRows)
			if (row.internalFormat == internalFormat)
			{
				f.pixelFormat = row.pixelFormat;
				f.pixelType = row.pixelType;
				f.channels = row.channels;
				f.isInteger = row.isInteger;
				f.isNormalized = row.isNormalized;
				f.isSigned = row.isSigned;
				f.imageLayout = row.imageLayout;
				return f;
			}
		// A fresh record rather than f, so the requested internalFormat is dropped and isValid is
		// false.
		return TextureFormat{};
	}

	// E.g. GL_UNSIGNED_SHORT with 1 channel gives GL_R16UI and GL_HALF_FLOAT with 2 gives
	// GL_RG16F.
	unsigned TextureFormat::internalFormatFor(int pixelType, int channels)
	{
		// Channel counts outside 1 to 4 return 0, as an unknown pixel type does.
		if (channels < 1 || channels > 4)
			return 0;
		// Three channels round up to four; e.g. GL_FLOAT with 3 gives GL_RGBA32F.
		const int c = channels == 3 ? 4 : channels;
		// pick maps the adjusted count 1 to the single-channel format, 2 to the two-channel one
		// and 4 to the four-channel one.
		auto pick = [c](unsigned r, unsigned rg, unsigned rgba) { return c == 1 ? r : c == 2 ? rg : rgba; };
		switch (pixelType)
		{
		case GL_UNSIGNED_BYTE: return pick(GL_R8UI, GL_RG8UI, GL_RGBA8UI);
		case GL_BYTE: return pick(GL_R8I, GL_RG8I, GL_RGBA8I);
		case GL_UNSIGNED_SHORT: return pick(GL_R16UI, GL_RG16UI, GL_RGBA16UI);
		case GL_SHORT: return pick(GL_R16I, GL_RG16I, GL_RGBA16I);
		case GL_UNSIGNED_INT: return pick(GL_R32UI, GL_RG32UI, GL_RGBA32UI);
		case GL_INT: return pick(GL_R32I, GL_RG32I, GL_RGBA32I);
		case GL_FLOAT: return pick(GL_R32F, GL_RG32F, GL_RGBA32F);
		case GL_HALF_FLOAT: return pick(GL_R16F, GL_RG16F, GL_RGBA16F);
		default: return 0;
		}
	}
}
