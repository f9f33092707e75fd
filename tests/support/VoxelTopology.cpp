// VoxelTopology.cpp - Euler characteristic of the cubical complex of the voxels, plus a flood fill.
#include "support/VoxelTopology.h"

#include "sdk/lib/Thinning.h"

#include <array>
#include <bit>
#include <deque>
#include <set>
#include <tuple>
#include <vector>

namespace Tervanix
{
	VoxelTopology voxelTopology(const TypedImage<unsigned char>& image)
	{
		const std::int64_t w = image.width(), h = image.height(), d = image.slices();
		auto on = [&](std::int64_t x, std::int64_t y, std::int64_t z) { return image.contains(x, y, z) && image.value(x, y, z) != 0; };
		VoxelTopology t;
		// Cells of the closed cubes in doubled coordinates: a cell's dimension is the number of odd
		// coordinates; a voxel (x, y, z) is the cube centred at (2x+1, 2y+1, 2z+1).
		std::set<std::tuple<std::int64_t, std::int64_t, std::int64_t>> cells;
		std::vector<char> seen(static_cast<std::size_t>(w * h * d), 0);
		for (std::int64_t z = 0; z < d; ++z)
			for (std::int64_t y = 0; y < h; ++y)
				for (std::int64_t x = 0; x < w; ++x)
				{
					if (!on(x, y, z))
						continue;
					++t.voxels;
					for (int a = 0; a < 3; ++a)
						for (int b = 0; b < 3; ++b)
							for (int c = 0; c < 3; ++c)
								cells.emplace(2 * x + a, 2 * y + b, 2 * z + c);
					std::uint32_t m = 0;
					for (int b = 0; b < 27; ++b)
						if (on(x + b % 3 - 1, y + (b / 3) % 3 - 1, z + b / 9 - 1))
							m |= 1u << b;
					const int neighbours = std::popcount(m & ~(1u << 13));
					if (neighbours > 1 && Thinning::isSimple(m))
						++t.simpleNonEndPoints;
					if (seen[static_cast<std::size_t>((z * h + y) * w + x)])
						continue;
					++t.components;
					std::deque<std::array<std::int64_t, 3>> queue{{x, y, z}};
					seen[static_cast<std::size_t>((z * h + y) * w + x)] = 1;
					while (!queue.empty())
					{
						const auto [cx, cy, cz] = queue.front();
						queue.pop_front();
						for (int b = 0; b < 27; ++b)
						{
							const std::int64_t nx = cx + b % 3 - 1, ny = cy + (b / 3) % 3 - 1, nz = cz + b / 9 - 1;
							if (!on(nx, ny, nz) || seen[static_cast<std::size_t>((nz * h + ny) * w + nx)])
								continue;
							seen[static_cast<std::size_t>((nz * h + ny) * w + nx)] = 1;
							queue.push_back({nx, ny, nz});
						}
					}
				}
		std::int64_t euler = 0;
		for (const auto& [a, b, c] : cells)
			euler += ((a & 1) + (b & 1) + (c & 1)) % 2 == 0 ? 1 : -1;
		t.cycles = static_cast<int>(t.components - euler);
		return t;
	}
}
