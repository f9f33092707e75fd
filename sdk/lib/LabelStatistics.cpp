// LabelStatistics.cpp - label boxes, per thread and then merged.
#include "sdk/lib/LabelStatistics.h"

#include "sdk/lib/Parallel.h"

#include "sdk/lib/TypedImage.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace Tervanix::LabelStatistics
{
	namespace
	{
		// Merges one thread's box into the shared map. A new label is copied as it is; an existing
		// one grows to the union of both boxes and adds the voxel counts.
		void include(std::map<std::int64_t, Bounds>& into, std::int64_t label, const Bounds& b)
		{
			auto [it, added] = into.try_emplace(label, b);
			if (added)
				return;
			it->second.min = it->second.min.cwiseMin(b.min);
			it->second.max = it->second.max.cwiseMax(b.max);
			it->second.voxels += b.voxels;
		}

		template <typename T>
		std::map<std::int64_t, Bounds> bounds(const TypedImage<T>& image)
		{
			const std::int64_t w = image.width(), h = image.height(), d = image.slices();
			const int channels = image.channels();
			const T* p = image.pointer();
			std::map<std::int64_t, Bounds> result;
#pragma omp parallel num_threads(threadsFor(w * h * d))
			{
				// Each thread fills its own map without locking. The maps meet only in the
				// critical section after the loop.
				std::map<std::int64_t, Bounds> local;
				// The previous voxel's label and box, so that runs of one label skip the map.
				std::int64_t lastLabel = 0;
				// The pointer stays valid across later inserts because std::map does not move
				// existing nodes.
				Bounds* last = nullptr;
#pragma omp for schedule(static)
				for (std::int64_t z = 0; z < d; ++z)
					for (std::int64_t y = 0; y < h; ++y)
					{
						const T* row = p + (z * h + y) * w * channels;
						std::int64_t x = 0;
						while (x < w)
						{
							if constexpr (sizeof(T) == 1)
								if (channels == 1 && x + 8 <= w)
								{
									// Labels are mostly background: eight voxels at a time are passed over.
									std::uint64_t word;
									std::memcpy(&word, row + x, 8);
									if (word == 0)
									{
										x += 8;
										continue;
									}
								}
							const T v = row[x * channels];
							if constexpr (std::is_floating_point_v<T>)
								if (std::isnan(v) || std::abs(v) >= 9.0e18)
								{
									++x;
									continue;
								}
							// The conversion truncates towards zero: 2.7 gives 2, -2.7 gives -2,
							// and 0.4 gives the background 0.
							const auto label = static_cast<std::int64_t>(v);
							if (label == 0)
							{
								++x;
								continue;
							}
							// A run of one value counts at once: its ends are its box along the row.
							std::int64_t end = x + 1;
							// The run compares stored values, so 2.3 followed by 2.7 forms two
							// runs; both still go to label 2 because lastLabel matches. Example:
							// the row 0 0 5 5 5 0 adds 3 voxels to label 5 and spans x 2 to 4.
							while (end < w && row[end * channels] == v)
								++end;
							if (!last || label != lastLabel)
							{
								const Vector3i64 at(x, y, z);
								// A new label starts with a box at its first voxel and 0 voxels.
								// The lines below then widen the box and count the run.
								auto [it, added] = local.try_emplace(label, Bounds{at, at, 0});
								last = &it->second;
								lastLabel = label;
							}
							last->min = last->min.cwiseMin(Vector3i64(x, y, z));
							last->max = last->max.cwiseMax(Vector3i64(end - 1, y, z));
							last->voxels += end - x;
							x = end;
						}
					}
#pragma omp critical
				// Each thread merges its whole map once under the lock, so result is complete when
				// the parallel region ends.
				for (const auto& [label, b] : local)
					include(result, label, b);
			}
			return result;
		}
	}

	std::map<std::int64_t, Bounds> computeBounds(const MemImage& image)
	{
		switch (image.pixelType())
		{
		case ImageDescriptor::Byte: return bounds(static_cast<const TypedImage<char>&>(image));
		case ImageDescriptor::UnsignedByte: return bounds(static_cast<const TypedImage<unsigned char>&>(image));
		case ImageDescriptor::Short: return bounds(static_cast<const TypedImage<short>&>(image));
		case ImageDescriptor::UnsignedShort: return bounds(static_cast<const TypedImage<unsigned short>&>(image));
		case ImageDescriptor::Int: return bounds(static_cast<const TypedImage<int>&>(image));
		case ImageDescriptor::UnsignedInt: return bounds(static_cast<const TypedImage<unsigned int>&>(image));
		case ImageDescriptor::Float: return bounds(static_cast<const TypedImage<float>&>(image));
		case ImageDescriptor::Double: return bounds(static_cast<const TypedImage<double>&>(image));
		// Pixel types without a CPU element type give an empty map.
		default: return {};
		}
	}
}
