// ShaderStorageBuffer.h - a buffer that shaders read and write as a storage block.
#pragma once

#include "sdk/gl/wrap/Buffer.h"

namespace Tervanix::GL
{
	class ShaderStorageBuffer : public Buffer
	{
	public:
		explicit ShaderStorageBuffer(unsigned usage);
		/// Binds the whole buffer to the indexed storage binding point.
		void bindBase(unsigned index) const;
	};
}
