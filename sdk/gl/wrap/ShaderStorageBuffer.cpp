// ShaderStorageBuffer.cpp - storage buffers.
#include "sdk/gl/wrap/ShaderStorageBuffer.h"

#include "sdk/gl/wrap/OpenGL.h"

namespace Tervanix::GL
{
	ShaderStorageBuffer::ShaderStorageBuffer(unsigned usage)
		: Buffer(GL_SHADER_STORAGE_BUFFER, usage)
	{
	}

	void ShaderStorageBuffer::bindBase(unsigned index) const
	{
		// Attaches the whole buffer, from offset 0, to storage binding point index, the number a
		// shader's storage block binding refers to.
		glBindBufferBase(GL_SHADER_STORAGE_BUFFER, index, id());
	}
}
