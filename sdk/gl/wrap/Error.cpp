// Error.cpp - OpenGL error names and checks.
#include "sdk/gl/wrap/Error.h"

#include "sdk/core/SystemMemory.h"

#include "sdk/gl/wrap/OpenGL.h"

#include <fmt/format.h>

namespace Tervanix::GL
{
	std::string errorName(unsigned int code)
	{
		switch (code)
		{
		case GL_NO_ERROR: return "GL_NO_ERROR";
		case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
		case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
		case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
		case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
		case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
		case GL_STACK_OVERFLOW: return "GL_STACK_OVERFLOW";
		case GL_STACK_UNDERFLOW: return "GL_STACK_UNDERFLOW";
		default: return fmt::format("GL error 0x{:04X}", code);
		}
	}

	void checkError(const char* operation)
	{
		// The first error read is the one reported; others set at the same time only get cleared.
		GLenum first = glGetError();
		if (first == GL_NO_ERROR)
			return;
		// Several flags may be set at once; clear them all so the next check starts clean.
		for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i)
		{
		}
		throw Error(fmt::format("{} failed: {}", operation, errorName(first)));
	}

	void clearErrors()
	{
		// Up to 16 reads, enough to empty the flags before a call whose errors are checked next.
		for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i)
		{
		}
	}

	std::string explainError(const std::string& what)
	{
		// Only texts naming GL_OUT_OF_MEMORY, such as those checkError builds through errorName,
		// get the memory message appended; other texts pass through unchanged.
		if (what.find("GL_OUT_OF_MEMORY") == std::string::npos)
			return what;
		return what + "; " + SystemMemory::ranOut("in the OpenGL renderer");
	}
}
