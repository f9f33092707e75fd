// VertexBuffer.h - a vertex buffer: arrays back to back, described by one attribute record each,
// drawn as points, lines or triangles.
#pragma once

#include "sdk/gl/wrap/Buffer.h"
#include "sdk/gl/wrap/VertexComponents.h"

#include <cstdint>
#include <type_traits>
#include <vector>

namespace Tervanix::GL
{
	class VertexBuffer : public Buffer
	{
	public:
		/// How one array of the buffer is laid out. The arrays follow each other in record order,
		/// without padding.
		struct VertexAttrib
		{
			std::uint64_t count = 0;		  ///< elements in the array
			std::uint32_t components = 0;	  ///< components per element
			std::uint32_t componentType = 0;  ///< OpenGL type code of one component
			std::uint64_t stride = 0;		  ///< bytes per element
			bool flag = false;				  ///< normalise integer components
			bool enabled = false;			  ///< count is not 0

			bool operator==(const VertexAttrib&) const = default;
		};

		/// The OpenGL primitive codes.
		enum Primitive : unsigned
		{
			Points = 0x0000,
			Lines = 0x0001,
			LineLoop = 0x0002,
			LineStrip = 0x0003,
			Triangles = 0x0004,
			TriangleStrip = 0x0005,
			TriangleFan = 0x0006,
		};

		explicit VertexBuffer(unsigned usage);

		const std::vector<VertexAttrib>& attributes() const { return m_attributes; }
		std::vector<VertexAttrib>& attributes() { return m_attributes; }

		/// Fills the buffer (bound by the caller) with three arrays and their records: storage of
		/// their total size, the non-empty arrays uploaded back to back, one record per array.
		template <typename P, typename A, typename B>
		void setData(Utils::Span<P> a, Utils::Span<A> b, Utils::Span<B> c)
		{
			m_attributes.clear();
			allocateBuffer(static_cast<long>(a.size_bytes() + b.size_bytes() + c.size_bytes()));
			setSubData(0, a, b, c);
			m_attributes.push_back(record<P>(a.size()));
			m_attributes.push_back(record<A>(b.size()));
			m_attributes.push_back(record<B>(c.size()));
		}

		/// Draws the vertices of the first record. With a program in use, record i feeds the generic
		/// attribute i. Without one (fixed-function drawing), the first record gives the positions,
		/// a later record of 4 components the colours, of 3 components the normals and of 1 or 2
		/// components the texture coordinates of unit 0. Disabled records feed nothing.
		void draw(Primitive primitive) const;
		/// Draws count vertices from first.
		void draw(Primitive primitive, std::uint64_t first, std::uint64_t count) const;

	private:
		template <typename T>
		static VertexAttrib record(std::size_t count)
		{
			using C = VertexComponents<std::remove_const_t<T>>;
			return VertexAttrib{count, C::count, C::type, sizeof(T), false, count != 0};
		}

		/// Vertices per draw call for separate points and lines (even).
		static constexpr std::uint64_t s_batchVertices = 240;

		std::vector<VertexAttrib> m_attributes;
	};
}
