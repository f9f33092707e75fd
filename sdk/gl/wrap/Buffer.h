// Buffer.h - an OpenGL buffer object with its binding target and usage hint.
#pragma once

#include "sdk/core/Span.h"

#include <cstddef>
#include <vector>

namespace Tervanix::GL
{
	/// Needs a current context for every operation, the destructor included.
	class Buffer
	{
	public:
		/// target: GL_ARRAY_BUFFER, GL_SHADER_STORAGE_BUFFER, ...; usage: GL_STATIC_DRAW, ...
		Buffer(unsigned target, unsigned usage);
		Buffer(const Buffer&) = delete;
		Buffer& operator=(const Buffer&) = delete;
		virtual ~Buffer();

		unsigned id() const { return m_id; }
		unsigned target() const { return m_target; }
		unsigned usage() const { return m_usage; }
		/// Bytes of storage.
		long size() const { return m_size; }

		void bind() const;
		void release() const;

		/// New, uninitialised storage of that many bytes; the old contents are gone. Throws
		/// GL::Error when the driver cannot allocate it.
		void allocateBuffer(long bytes);
		/// Uploads size bytes at offset through the given target (the buffer is bound to it).
		/// Throws GL::Error when the range lies outside the storage.
		void glBufferSubDataImpl(unsigned target, long offset, long size, const void* data);

		/// Uploads the non-empty spans back to back from offset.
		template <typename P, typename A, typename B>
		void setSubData(unsigned long offset, Utils::Span<P> a, Utils::Span<A> b, Utils::Span<B> c)
		{
			long at = static_cast<long>(offset);
			auto put = [&](const void* data, std::size_t bytes) {
				if (bytes == 0)
					return;
				glBufferSubDataImpl(m_target, at, static_cast<long>(bytes), data);
				at += static_cast<long>(bytes);
			};
			put(a.data(), a.size_bytes());
			put(b.data(), b.size_bytes());
			put(c.data(), c.size_bytes());
		}

		/// Storage of exactly these bytes.
		void setData(const void* data, long bytes);
		template <typename T>
		void setData(const std::vector<T>& values)
		{
			setData(values.data(), static_cast<long>(values.size() * sizeof(T)));
		}

		/// Reads bytes back from the storage; throws GL::Error for a range outside it.
		void download(long offset, long bytes, void* out) const;
		template <typename T>
		std::vector<T> download() const
		{
			std::vector<T> out(static_cast<std::size_t>(m_size) / sizeof(T));
			download(0, static_cast<long>(out.size() * sizeof(T)), out.data());
			return out;
		}

	private:
		unsigned m_id = 0;
		unsigned m_target;
		unsigned m_usage;
		long m_size = 0;
	};
}
