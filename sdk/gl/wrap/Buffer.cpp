// Buffer.cpp - buffer objects.
#include "sdk/gl/wrap/Buffer.h"

#include "sdk/gl/wrap/Error.h"
#include "sdk/gl/wrap/OpenGL.h"

#include <fmt/format.h>

namespace Tervanix::GL
{
	Buffer::Buffer(unsigned target, unsigned usage)
		: m_target(target)
		, m_usage(usage)
	{
		// The buffer gets a name without being bound; it has no storage until allocateBuffer or
		// setData, so size stays 0.
		glCreateBuffers(1, &m_id);
	}

	Buffer::~Buffer()
	{
		if (m_id)
			glDeleteBuffers(1, &m_id);
	}

	void Buffer::bind() const
	{
		glBindBuffer(m_target, m_id);
	}

	void Buffer::release() const
	{
		glBindBuffer(m_target, 0);
	}

	void Buffer::allocateBuffer(long bytes)
	{
		// Negative sizes are rejected before GL sees them, and m_size changes only after
		// checkError passes.
		if (bytes < 0)
			throw Error(fmt::format("cannot allocate a buffer of {} bytes", bytes));
		clearErrors();
		glNamedBufferData(m_id, bytes, nullptr, m_usage);
		checkError(fmt::format("allocating a buffer of {} bytes", bytes).c_str());
		m_size = bytes;
	}

	void Buffer::glBufferSubDataImpl(unsigned target, long offset, long size, const void* data)
	{
		// The comparison uses m_size - offset rather than offset + size so the sum cannot
		// overflow. Example: 100 bytes, offset 60, size 50 throws because 50 > 40.
		if (offset < 0 || size < 0 || offset > m_size || size > m_size - offset)
			throw Error(fmt::format("buffer upload of {} bytes at {} exceeds the buffer's {} bytes", size, offset, m_size));
		if (size == 0)
			return;
		clearErrors();
		// The buffer stays bound to the given target after the upload.
		glBindBuffer(target, m_id);
		glBufferSubData(target, offset, size, data);
		checkError("uploading buffer data");
	}

	void Buffer::setData(const void* data, long bytes)
	{
		allocateBuffer(bytes);
		// An empty upload is skipped; the allocation alone leaves zero bytes of storage.
		if (bytes > 0)
			glNamedBufferSubData(m_id, 0, bytes, data);
	}

	void Buffer::download(long offset, long bytes, void* out) const
	{
		// The same range rule as uploads: reading 0 bytes at offset m_size is allowed and returns
		// at once.
		if (offset < 0 || bytes < 0 || offset > m_size || bytes > m_size - offset)
			throw Error(fmt::format("buffer read of {} bytes at {} exceeds the buffer's {} bytes", bytes, offset, m_size));
		if (bytes == 0)
			return;
		clearErrors();
		glGetNamedBufferSubData(m_id, offset, bytes, out);
		checkError("reading buffer data");
	}
}
