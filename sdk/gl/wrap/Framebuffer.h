// Framebuffer.h - an offscreen render target: a colour texture, optionally a depth-stencil
// texture, and read-back of what was drawn.
#pragma once

#include "sdk/gl/wrap/Texture.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Tervanix::GL
{
	/// Needs a current context for every operation, the destructor included.
	class Framebuffer
	{
	public:
		/// Throws GL::Error when the driver refuses the attachments.
		Framebuffer(int width, int height, unsigned colorFormat = 0x8058 /* GL_RGBA8 */, bool withDepth = true);
		Framebuffer(const Framebuffer&) = delete;
		Framebuffer& operator=(const Framebuffer&) = delete;
		~Framebuffer();

		unsigned id() const { return m_id; }
		int width() const { return m_width; }
		int height() const { return m_height; }
		Texture& colorTexture() { return *m_color; }
		const Texture& colorTexture() const { return *m_color; }
		/// Null without a depth attachment.
		const Texture* depthTexture() const { return m_depth.get(); }

		/// Makes this the draw and read framebuffer and sets the viewport to its size; release()
		/// restores the framebuffers and viewport that were in place.
		void bind();
		void release();

		/// The colour attachment as RGBA bytes, rows from the bottom (OpenGL's order), 4 per pixel.
		std::vector<std::uint8_t> readColor() const;
		/// The colour attachment as RGBA floats.
		std::vector<float> readColorFloat() const;
		/// Depth values in [0, 1], rows from the bottom; empty without a depth attachment.
		std::vector<float> readDepth() const;
		/// The RGBA bytes of one pixel, (x, y) counted from the bottom left.
		std::uint32_t pixel(int x, int y) const;

	private:
		void readPixels(unsigned format, unsigned type, void* out, std::size_t bytes) const;

		unsigned m_id = 0;
		int m_width;
		int m_height;
		std::unique_ptr<Texture> m_color;
		std::unique_ptr<Texture> m_depth;
		int m_previousDraw = 0;
		int m_previousRead = 0;
		int m_previousViewport[4] = {0, 0, 0, 0};
		bool m_bound = false;
	};
}
