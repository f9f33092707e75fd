// LabelStatistics.h - per-label measurements of label images.
#pragma once

#include "sdk/lib/MemImage.h"

#include <cstdint>
#include <map>

namespace Tervanix
{
	namespace LabelStatistics
	{
		/// The inclusive voxel box of one label.
		struct Bounds
		{
			Vector3i64 min;
			Vector3i64 max;
			std::int64_t voxels = 0;
		};

		/// The box of every non-zero label of channel 0, keyed by the label (the stored element,
		/// truncated towards zero for floating-point images; NaN counts as no label). The
		/// background 0 is not reported. Runs in parallel over slices.
		std::map<std::int64_t, Bounds> computeBounds(const MemImage& image);
	}
}
