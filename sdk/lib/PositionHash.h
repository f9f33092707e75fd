// PositionHash.h - hashing of 3-D positions for hash maps keyed by the exact position.
#pragma once

#include <Eigen/Core>

#include <cstdint>
#include <cstring>
#include <functional>

namespace Tervanix
{
	/// Consistent with the equality of Eigen::Vector3d: +0.0 and -0.0 compare equal and hash alike.
	struct PositionHash
	{
		std::size_t operator()(const Eigen::Vector3d& p) const
		{
			std::size_t h = 0;
			for (int k = 0; k < 3; ++k)
			{
				const double v = p[k] == 0.0 ? 0.0 : p[k];
				std::uint64_t bits = 0;
				std::memcpy(&bits, &v, sizeof bits);
				h ^= std::hash<std::uint64_t>()(bits) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
			}
			return h;
		}
	};
}
