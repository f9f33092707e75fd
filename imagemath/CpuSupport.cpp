// CpuSupport.cpp - texts for messages.
#include "imagemath/CpuSupport.h"

#include <fmt/format.h>

namespace Tervanix::ImageMath::internal
{
	// Formats the code as at least four upper-case hex digits: 255 gives "0x00FF".
	std::string pixelTypeText(int pixelType)
	{
		return fmt::format("0x{:04X}", pixelType);
	}
}
