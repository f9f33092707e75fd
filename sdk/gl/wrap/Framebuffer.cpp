// Framebuffer.cpp - framebuffer objects over textures.
#include "sdk/gl/wrap/Framebuffer.h"

#include "sdk/gl/wrap/Error.h"
#include "sdk/gl/wrap/OpenGL.h"

#include <fmt/format.h>

namespace Tervanix::GL
{
	Framebuffer::Framebuffer(int width, int height, unsigned colorFormat, bool withDepth)
		: m_width(width)
		, m_height(height)
	{
		// Zero or negative sizes throw before any GL object exists.
		if (width < 1 || height < 1)
			throw Error(fmt::format("a framebuffer of {} x {} pixels holds nothing", width, height));
		m_color = std::make_unique<Texture>(GL_TEXTURE_2D, Eigen::Vector3i(width, height, 1), colorFormat);
		if (withDepth)
			m_depth = std::make_unique<Texture>(GL_TEXTURE_2D, Eigen::Vector3i(width, height, 1), GL_DEPTH24_STENCIL8);
		glCreateFramebuffers(1, &m_id);
		glNamedFramebufferTexture(m_id, GL_COLOR_ATTACHMENT0, m_color->id(), 0);
		if (m_depth)
			glNamedFramebufferTexture(m_id, GL_DEPTH_STENCIL_ATTACHMENT, m_depth->id(), 0);
		const GLenum status = glCheckNamedFramebufferStatus(m_id, GL_FRAMEBUFFER);
		// On an incomplete status the framebuffer name is deleted here because the destructor does
		// not run for a throwing constructor; the textures are freed by their unique_ptr members.
		if (status != GL_FRAMEBUFFER_COMPLETE)
		{
			glDeleteFramebuffers(1, &m_id);
			throw Error(fmt::format("framebuffer incomplete: status 0x{:04X}", status));
		}
	}

	Framebuffer::~Framebuffer()
	{
		// Releasing first restores the bindings and viewport saved by bind before the framebuffer
		// goes away.
		if (m_bound)
			release();
		if (m_id)
			glDeleteFramebuffers(1, &m_id);
	}

	void Framebuffer::bind()
	{
		// The previous state is saved only on the first bind, so a second bind does not record
		// this framebuffer as its own predecessor.
		if (!m_bound)
		{
			glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &m_previousDraw);
			glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &m_previousRead);
			glGetIntegerv(GL_VIEWPORT, m_previousViewport);
		}
		// GL_FRAMEBUFFER binds for both drawing and reading, and the viewport is set to cover the
		// whole framebuffer.
		glBindFramebuffer(GL_FRAMEBUFFER, m_id);
		glViewport(0, 0, m_width, m_height);
		m_bound = true;
	}

	void Framebuffer::release()
	{
		if (!m_bound)
			return;
		// Draw and read bindings are restored separately because they may have differed before
		// bind.
		glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(m_previousDraw));
		glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(m_previousRead));
		glViewport(m_previousViewport[0], m_previousViewport[1], m_previousViewport[2], m_previousViewport[3]);
		m_bound = false;
	}

	void Framebuffer::readPixels(unsigned format, unsigned type, void* out, std::size_t bytes) const
	{
		GLint previous = 0;
		glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
		clearErrors();
		// glFinish waits for pending rendering to complete before the read.
		glFinish();
		glBindFramebuffer(GL_READ_FRAMEBUFFER, m_id);
		// With no pixel pack buffer bound, out is taken as a client memory pointer; alignment 1
		// packs rows tightly, so each RGBA8 row is exactly 4 x width bytes.
		glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
		glPixelStorei(GL_PACK_ALIGNMENT, 1);
		// The bounded read writes at most bytes into out, and rows arrive bottom row first.
		glReadnPixels(0, 0, m_width, m_height, format, type, static_cast<GLsizei>(bytes), out);
		// The previous read binding is restored before checkError, so it is back in place even
		// when the check throws.
		glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
		checkError("reading a framebuffer");
	}

	std::vector<std::uint8_t> Framebuffer::readColor() const
	{
		// Four bytes per pixel: a 640 x 480 framebuffer gives 1 228 800 bytes.
		std::vector<std::uint8_t> out(static_cast<std::size_t>(m_width) * m_height * 4);
		readPixels(GL_RGBA, GL_UNSIGNED_BYTE, out.data(), out.size());
		return out;
	}

	std::vector<float> Framebuffer::readColorFloat() const
	{
		std::vector<float> out(static_cast<std::size_t>(m_width) * m_height * 4);
		readPixels(GL_RGBA, GL_FLOAT, out.data(), out.size() * sizeof(float));
		return out;
	}

	std::vector<float> Framebuffer::readDepth() const
	{
		// Without a depth attachment the result is empty.
		if (!m_depth)
			return {};
		std::vector<float> out(static_cast<std::size_t>(m_width) * m_height);
		readPixels(GL_DEPTH_COMPONENT, GL_FLOAT, out.data(), out.size() * sizeof(float));
		return out;
	}

	std::uint32_t Framebuffer::pixel(int x, int y) const
	{
		// Coordinates follow OpenGL, so y = 0 is the bottom row.
		if (x < 0 || y < 0 || x >= m_width || y >= m_height)
			throw Error(fmt::format("pixel ({}, {}) lies outside the {} x {} framebuffer", x, y, m_width, m_height));
		GLint previous = 0;
		glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
		std::uint8_t rgba[4] = {0, 0, 0, 0};
		glFinish();
		glBindFramebuffer(GL_READ_FRAMEBUFFER, m_id);
		glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
		glPixelStorei(GL_PACK_ALIGNMENT, 1);
		glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
		glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
		// Red goes into the low byte and alpha into the high byte: opaque red (255, 0, 0, 255)
		// becomes 0xFF0000FF.
		return std::uint32_t(rgba[0]) | std::uint32_t(rgba[1]) << 8 | std::uint32_t(rgba[2]) << 16 | std::uint32_t(rgba[3]) << 24;
	}
}
