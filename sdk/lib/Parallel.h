// Parallel.h - when a loop over image elements is worth a parallel region.
#pragma once

#include <cstdint>

namespace Tervanix
{
	/// Below this many elements a parallel region costs more than it saves (and on a busy machine
	/// waking the team costs milliseconds), so loops over small images run on the calling thread.
	inline bool isWorthParallel(std::int64_t elements)
	{
		return elements >= (std::int64_t(1) << 16);
	}
}
