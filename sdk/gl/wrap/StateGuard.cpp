// StateGuard.cpp - the compatibility profile's attribute stacks do the saving.
#include "sdk/gl/wrap/StateGuard.h"

#include "sdk/gl/wrap/OpenGL.h"

namespace Tervanix::GL
{
	StateGuard::StateGuard(unsigned flags)
		: m_flags(flags)
	{
		GLbitfield bits = 0;
		if (flags & Enables)
			bits |= GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT;
		if (flags & Viewport)
			bits |= GL_VIEWPORT_BIT;
		if (flags & DepthBuffer)
			bits |= GL_DEPTH_BUFFER_BIT;
		if (flags & LinesAndPoints)
			bits |= GL_LINE_BIT | GL_POINT_BIT | GL_CURRENT_BIT;
		if (flags & Textures)
			bits |= GL_TEXTURE_BIT;
		if (bits)
			glPushAttrib(bits);
		if (flags & ProgramAndBuffers)
		{
			// The bound program and array buffer belong to no attribute group, so they are read
			// here and rebound by the destructor; the client attribute stack covers the vertex
			// array pointers and enables.
			glGetIntegerv(GL_CURRENT_PROGRAM, &m_program);
			glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &m_arrayBuffer);
			glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
		}
	}

	StateGuard::~StateGuard()
	{
		if (m_flags & ProgramAndBuffers)
		{
			// Undone in reverse order of saving: client arrays, buffer and program first, then the
			// attribute stack that the constructor pushed first.
			glPopClientAttrib();
			glBindBuffer(GL_ARRAY_BUFFER, GLuint(m_arrayBuffer));
			glUseProgram(GLuint(m_program));
		}
		if (m_flags & (Enables | Viewport | DepthBuffer | LinesAndPoints | Textures))
			glPopAttrib();
	}
}
