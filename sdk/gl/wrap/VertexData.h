// VertexData.h - three vertex arrays (positions and two per-vertex attributes) that a vertex
// buffer is filled from; the arrays are referred to, not owned.
#pragma once

#include "sdk/core/Span.h"
#include "sdk/gl/wrap/OpenGL.h"
#include "sdk/gl/wrap/VertexBuffer.h"

#include <memory>

namespace Tervanix::GL
{
	namespace detail
	{
		/// The shared empty array: an attribute that a drawing does not use.
		template <typename T>
		inline constexpr Utils::Span<const T> emptyBuffer{};
	}

	template <typename P, typename A, typename B>
	class VertexData
	{
	public:
		VertexData() = default;
		VertexData(Utils::Span<const P> positions, Utils::Span<const A> first = detail::emptyBuffer<A>, Utils::Span<const B> second = detail::emptyBuffer<B>)
			: m_positions(positions)
			, m_first(first)
			, m_second(second)
		{
		}

		Utils::Span<const P> positions() const { return m_positions; }
		Utils::Span<const A> first() const { return m_first; }
		Utils::Span<const B> second() const { return m_second; }

		/// Replaces the buffer's contents and records with the three arrays: it is bound, emptied,
		/// sized for the arrays back to back and filled; each record is enabled when its array is
		/// not empty. Positions keep their precision.
		void assign(VertexBuffer& buffer) const
		{
			buffer.bind();
			buffer.setData(m_positions, m_first, m_second);
		}

		/// A new static-draw vertex buffer holding the three arrays.
		std::unique_ptr<VertexBuffer> createBuffer() const
		{
			auto buffer = std::make_unique<VertexBuffer>(GL_STATIC_DRAW);
			buffer->bind();
			buffer->setData(m_positions, m_first, m_second);
			return buffer;
		}

	private:
		Utils::Span<const P> m_positions;
		Utils::Span<const A> m_first;
		Utils::Span<const B> m_second;
	};
}
