// ExprInterface.h - the CPU face of an image expression node as the host's expression runtime
// sees it: descriptor, image count, device strategy.
#pragma once

#include "sdk/lib/ImageDescriptor.h"

namespace Tervanix::ImageMath
{
	/// Where an expression may be evaluated. Composite nodes take the minimum of their parts, so
	/// Cpu outranks Gpu, which outranks Auto.
	namespace DeviceStrategy
	{
		enum : int
		{
			Cpu = 0,   ///< only on the CPU
			Gpu = 1,   ///< on the GPU when a context is current
			Auto = 2,  ///< GPU-capable; the runtime decides by where the data lives
		};
	}

	/// OpenGL texture filter constants.
	enum MagFilter : unsigned
	{
		Nearest = 0x2600,
		Linear = 0x2601,
	};

	/// OpenGL wrap constants.
	enum Wrap : unsigned
	{
		ClampToEdge = 0x812F,
		ClampToBorder = 0x812D,
		Repeat = 0x2901,
		MirroredRepeat = 0x8370,
	};

	class ExprInterface
	{
	public:
		virtual ~ExprInterface() = default;
		virtual ImageDescriptor imgDesc() const = 0;
		virtual int numImgs() const = 0;
		virtual int deviceStrategy() const = 0;
	};
}
