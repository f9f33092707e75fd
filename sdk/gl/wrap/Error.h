// Error.h - the exception the GL layer throws, and the check of OpenGL's error flag.
#pragma once

#include <stdexcept>
#include <string>

namespace Tervanix::GL
{
	/// A GL call failed or a program did not build; what() names the operation and carries the
	/// driver's message or log.
	class Error : public std::runtime_error
	{
	public:
		using std::runtime_error::runtime_error;
	};

	/// The name of an OpenGL error code ("GL_INVALID_OPERATION", ...).
	std::string errorName(unsigned int code);

	/// Reads and clears OpenGL's error flags; throws Error naming the operation when one was set.
	void checkError(const char* operation);

	/// Clears OpenGL's error flags without looking at them, so that a later check blames the right call.
	void clearErrors();

	/// An error's text as a user should read it: a call that ran out of memory (GL_OUT_OF_MEMORY)
	/// gets the memory message, naming the limits in force.
	std::string explainError(const std::string& what);
}
