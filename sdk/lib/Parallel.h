// Parallel.h - how many threads a loop over image elements is worth.
#pragma once

#include <omp.h>

#include <algorithm>
#include <cstdint>

namespace Tervanix
{
	/// Elements each thread of a loop over an image gets at least: about a millisecond of simple
	/// per-voxel work. Waking a team costs more than it saves below that, and on a busy machine a
	/// team member that waits for a core holds up the whole loop, so small images run on the
	/// calling thread and mid-sized ones on a few threads.
	inline constexpr std::int64_t kElementsPerThread = std::int64_t(1) << 20;

	/// The threads for a loop over this many elements: 1 up to twice kElementsPerThread, then one
	/// per kElementsPerThread elements, at most omp_get_max_threads().
	inline int threadsFor(std::int64_t elements)
	{
		const std::int64_t shares = elements / kElementsPerThread;
		if (shares < 2)
			return 1;
		return static_cast<int>(std::min<std::int64_t>(shares, std::max(1, omp_get_max_threads())));
	}

	/// Whether a loop over this many elements runs on more than one thread.
	inline bool isWorthParallel(std::int64_t elements)
	{
		return threadsFor(elements) > 1;
	}
}
