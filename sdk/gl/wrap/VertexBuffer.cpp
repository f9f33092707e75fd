// VertexBuffer.cpp - drawing a vertex buffer with programs or with the fixed-function pipeline.
#include "sdk/gl/wrap/VertexBuffer.h"

#include "sdk/gl/wrap/OpenGL.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Tervanix::GL
{
	VertexBuffer::VertexBuffer(unsigned usage)
		: Buffer(GL_ARRAY_BUFFER, usage)
	{
	}

	void VertexBuffer::draw(Primitive primitive) const
	{
		draw(primitive, 0, m_attributes.empty() ? 0 : m_attributes.front().count);
	}

	void VertexBuffer::draw(Primitive primitive, std::uint64_t first, std::uint64_t count) const
	{
		// Nothing to draw still leaves no buffer bound, as a drawing does: callers bind before
		// drawing, and a buffer left bound turns the client-side arrays of whoever draws next
		// (Qt's painter over a GL widget) into offsets into it.
		if (m_attributes.empty() || !m_attributes.front().enabled || count == 0 || first >= m_attributes.front().count)
		{
			release();
			return;
		}
		count = std::min(count, m_attributes.front().count - first);

		GLint program = 0;
		glGetIntegerv(GL_CURRENT_PROGRAM, &program);
		bind();

		std::uintptr_t offset = 0;
		std::vector<GLenum> clientStates;
		std::vector<GLuint> genericArrays;
		bool texCoords = false;
		for (std::size_t i = 0; i < m_attributes.size(); ++i)
		{
			const VertexAttrib& a = m_attributes[i];
			const auto* pointer = reinterpret_cast<const void*>(offset);
			offset += a.count * a.stride;
			if (!a.enabled)
				continue;
			const auto stride = static_cast<GLsizei>(a.stride);
			const auto components = static_cast<GLint>(a.components);
			if (program != 0)
			{
				const auto index = static_cast<GLuint>(i);
				glEnableVertexAttribArray(index);
				glVertexAttribPointer(index, components, a.componentType, a.flag ? GL_TRUE : GL_FALSE, stride, pointer);
				genericArrays.push_back(index);
			}
			else if (i == 0)
			{
				glEnableClientState(GL_VERTEX_ARRAY);
				glVertexPointer(components, a.componentType, stride, pointer);
				clientStates.push_back(GL_VERTEX_ARRAY);
			}
			else if (a.components == 4 || (a.components == 3 && a.componentType == GL_UNSIGNED_BYTE))
			{
				glEnableClientState(GL_COLOR_ARRAY);
				glColorPointer(components, a.componentType, stride, pointer);
				clientStates.push_back(GL_COLOR_ARRAY);
			}
			else if (a.components == 3)
			{
				glEnableClientState(GL_NORMAL_ARRAY);
				glNormalPointer(a.componentType, stride, pointer);
				clientStates.push_back(GL_NORMAL_ARRAY);
			}
			else if (!texCoords)
			{
				glClientActiveTexture(GL_TEXTURE0);
				glEnableClientState(GL_TEXTURE_COORD_ARRAY);
				glTexCoordPointer(components, a.componentType, stride, pointer);
				clientStates.push_back(GL_TEXTURE_COORD_ARRAY);
				texCoords = true;
			}
		}

		// Separate points and lines go in batches: the software rasteriser turns wide or smoothed
		// ones into triangles in a stage that, whenever its small output buffer fills, walks every
		// vertex of the call, so a call costs the square of its size (10^5 smoothed lines of width
		// 3 on llvmpipe: 121 ms a frame in one call, 68 ms in batches).
		const bool separate = primitive == Points || primitive == Lines;
		const std::uint64_t batch = separate ? s_batchVertices : count;
		for (std::uint64_t at = 0; at < count; at += batch)
			glDrawArrays(primitive, static_cast<GLint>(first + at), static_cast<GLsizei>(std::min(batch, count - at)));

		for (GLenum state : clientStates)
			glDisableClientState(state);
		for (GLuint index : genericArrays)
			glDisableVertexAttribArray(index);
		release();
	}
}
