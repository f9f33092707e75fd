// GeometricGraphInput.h - the random geometric graph the analysis benchmarks share: points in the
// unit cube joined when closer than r, r chosen for about six neighbours per node, so the graph has
// one giant component, many cycles and small pieces.
#pragma once

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <random>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Tervanix::bench
{
	struct GeometricGraphInput
	{
		std::vector<Eigen::Vector3d> points;
		/// (i, j), i < j, in the order of i.
		std::vector<std::pair<int, int>> edges;
	};

	inline GeometricGraphInput makeGeometricGraph(long targetEdges)
	{
		GeometricGraphInput input;
		const int n = static_cast<int>(static_cast<double>(targetEdges) / 2.75);
		const double r = std::cbrt(6.0 / (static_cast<double>(n) * 4.0 / 3.0 * M_PI));
		std::mt19937_64 rng(20240607);
		std::uniform_real_distribution<double> coordinate(0.0, 1.0);
		input.points.resize(static_cast<std::size_t>(n));
		for (auto& p : input.points)
			p = Eigen::Vector3d(coordinate(rng), coordinate(rng), coordinate(rng));
		const auto& points = input.points;

		const int cells = std::max(1, static_cast<int>(1.0 / r));
		auto cellOf = [&](double x) { return std::min(cells - 1, static_cast<int>(x * cells)); };
		std::unordered_map<long, std::vector<int>> grid;
		auto key = [&](int x, int y, int z) { return (static_cast<long>(x) * cells + y) * cells + z; };
		for (int i = 0; i < n; ++i)
			grid[key(cellOf(points[i].x()), cellOf(points[i].y()), cellOf(points[i].z()))].push_back(i);
		for (int i = 0; i < n; ++i)
		{
			const int cx = cellOf(points[i].x()), cy = cellOf(points[i].y()), cz = cellOf(points[i].z());
			for (int dx = -1; dx <= 1; ++dx)
				for (int dy = -1; dy <= 1; ++dy)
					for (int dz = -1; dz <= 1; ++dz)
					{
						if (cx + dx < 0 || cy + dy < 0 || cz + dz < 0 || cx + dx >= cells || cy + dy >= cells || cz + dz >= cells)
							continue;
						const auto it = grid.find(key(cx + dx, cy + dy, cz + dz));
						if (it == grid.end())
							continue;
						for (int j : it->second)
							if (j > i && (points[i] - points[j]).norm() <= r)
								input.edges.emplace_back(i, j);
					}
		}
		return input;
	}
}
