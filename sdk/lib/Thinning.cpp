// Thinning.cpp - directional thinning with a bit-parallel simple-point test. The neighbourhood of a
// voxel is a 27-bit word; components of the object (26-adjacency) and of the background (6-adjacency
// within the 18-neighbourhood) are counted by flood fills over precomputed adjacency words.
#include "sdk/lib/Thinning.h"

#include "sdk/lib/Parallel.h"

#include <omp.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

namespace Tervanix::Thinning
{
	namespace
	{
		constexpr int kCentre = 13;

		constexpr int bitOf(int dx, int dy, int dz) { return (dz + 1) * 9 + (dy + 1) * 3 + (dx + 1); }

		struct Tables
		{
			std::array<std::uint32_t, 27> adjacent26{};
			std::array<std::uint32_t, 27> adjacent6{};
			std::uint32_t n6 = 0;
			std::uint32_t n18 = 0;
			std::uint32_t n26 = 0;

			Tables()
			{
				for (int i = 0; i < 27; ++i)
				{
					const int ix = i % 3, iy = (i / 3) % 3, iz = i / 9;
					const int d = std::abs(ix - 1) + std::abs(iy - 1) + std::abs(iz - 1);
					if (i != kCentre)
					{
						n26 |= 1u << i;
						if (d <= 2)
							n18 |= 1u << i;
						if (d == 1)
							n6 |= 1u << i;
					}
					for (int j = 0; j < 27; ++j)
					{
						if (j == i || j == kCentre || i == kCentre)
							continue;
						const int jx = j % 3, jy = (j / 3) % 3, jz = j / 9;
						const int ax = std::abs(ix - jx), ay = std::abs(iy - jy), az = std::abs(iz - jz);
						if (std::max({ax, ay, az}) == 1)
							adjacent26[static_cast<std::size_t>(i)] |= 1u << j;
						if (ax + ay + az == 1)
							adjacent6[static_cast<std::size_t>(i)] |= 1u << j;
					}
				}
			}
		};

		const Tables& tables()
		{
			static const Tables t;
			return t;
		}

		/// The component of set that holds seed.
		std::uint32_t componentOf(std::uint32_t set, std::uint32_t seed, const std::array<std::uint32_t, 27>& adjacent)
		{
			std::uint32_t component = seed;
			std::uint32_t frontier = seed;
			while (frontier)
			{
				std::uint32_t next = 0;
				for (std::uint32_t f = frontier; f; f &= f - 1)
					next |= adjacent[static_cast<std::size_t>(std::countr_zero(f))];
				next &= set & ~component;
				component |= next;
				frontier = next;
			}
			return component;
		}

		struct Volume
		{
			std::int64_t w = 0, h = 0, d = 0;	// padded dimensions
			std::vector<std::uint8_t> v;		// bit 0: object; bit 1: in the border list
			std::array<std::int64_t, 27> offset{};

			std::uint32_t neighbourhood(std::int64_t i) const
			{
				std::uint32_t m = 0;
				for (int b = 0; b < 27; ++b)
					m |= static_cast<std::uint32_t>(v[static_cast<std::size_t>(i + offset[static_cast<std::size_t>(b)])] & 1u) << b;
				return m;
			}
		};

		bool isDeletable(const Volume& vol, std::int64_t i)
		{
			const std::uint32_t m = vol.neighbourhood(i);
			const std::uint32_t object = m & tables().n26;
			// End points stay, so that curves keep their length; isolated voxels stay too.
			if ((object & (object - 1)) == 0)
				return false;
			return isSimple(m);
		}
	}

	bool isSimple(std::uint32_t m)
	{
		const Tables& t = tables();
		const std::uint32_t object = m & t.n26;
		if (!object)
			return false;
		// The object in the 26-neighbourhood must be one 26-connected piece.
		const std::uint32_t seed = object & (~object + 1);
		if (componentOf(object, seed, t.adjacent26) != object)
			return false;
		// The background in the 18-neighbourhood must have exactly one 6-connected piece that
		// touches the centre's face neighbours.
		const std::uint32_t background = ~m & t.n18;
		std::uint32_t faces = background & t.n6;
		if (!faces)
			return false;
		const std::uint32_t first = componentOf(background, faces & (~faces + 1), t.adjacent6);
		return (faces & ~first) == 0;
	}

	void skeletonize(TypedImage<unsigned char>& mask, const ProgressCallback& progress)
	{
		const std::int64_t W = mask.width(), H = mask.height(), D = mask.slices();
		if (W <= 0 || H <= 0 || D <= 0)
			return;
		const bool flat = D == 1;
		const int channels = mask.channels();
		unsigned char* data = mask.pointer();
		auto element = [&](std::int64_t x, std::int64_t y, std::int64_t z) -> unsigned char& { return data[((z * H + y) * W + x) * channels]; };

		// Everything below works on the object's bounding box (plus a frame of background), so that
		// the cost follows the object, not the image.
		Vector3i64 lo(W, H, D), hi(-1, -1, -1);
		for (std::int64_t z = 0; z < D; ++z)
			for (std::int64_t y = 0; y < H; ++y)
			{
				std::int64_t first = -1, last = -1;
				if (channels == 1)
				{
					// Eight voxels at a time: most rows of a vessel image hold no object at all.
					const unsigned char* row = data + (z * H + y) * W;
					std::int64_t x = 0;
					for (; x + 8 <= W; x += 8)
					{
						std::uint64_t word;
						std::memcpy(&word, row + x, 8);
						if (word)
							break;
					}
					for (; x < W && !row[x]; ++x)
					{
					}
					if (x < W)
					{
						first = x;
						std::int64_t e = W;
						for (; e - 8 >= first + 1; e -= 8)
						{
							std::uint64_t word;
							std::memcpy(&word, row + e - 8, 8);
							if (word)
								break;
						}
						for (last = e - 1; !row[last]; --last)
						{
						}
					}
				}
				else
					for (std::int64_t x = 0; x < W; ++x)
						if (element(x, y, z))
						{
							if (first < 0)
								first = x;
							last = x;
						}
				if (first < 0)
					continue;
				lo = lo.cwiseMin(Vector3i64(first, y, z));
				hi = hi.cwiseMax(Vector3i64(last, y, z));
			}
		if (channels > 1)
			for (std::int64_t i = 0; i < W * H * D; ++i)
				for (int c = 1; c < channels; ++c)
					data[i * channels + c] = 0;
		if (hi.x() < 0)
			return;	// no object: nothing to thin, and channel 0 is already all 0
		const Vector3i64 box = hi - lo + Vector3i64::Ones();

		Volume vol;
		vol.w = box.x() + 2;
		vol.h = box.y() + 2;
		vol.d = box.z() + 2;
		vol.v.assign(static_cast<std::size_t>(vol.w * vol.h * vol.d), 0);
		for (int b = 0; b < 27; ++b)
		{
			const int dx = b % 3 - 1, dy = (b / 3) % 3 - 1, dz = b / 9 - 1;
			vol.offset[static_cast<std::size_t>(b)] = dx + vol.w * (dy + vol.h * dz);
		}
		// Box coordinates (0 .. box - 1) to the padded index.
		auto padded = [&](std::int64_t x, std::int64_t y, std::int64_t z) { return (x + 1) + vol.w * ((y + 1) + vol.h * (z + 1)); };

		std::int64_t total = 0;
#pragma omp parallel for reduction(+ : total) schedule(static) if (isWorthParallel(box.prod()))
		for (std::int64_t z = 0; z < box.z(); ++z)
			for (std::int64_t y = 0; y < box.y(); ++y)
			{
				std::uint8_t* row = vol.v.data() + padded(0, y, z);
				const unsigned char* source = data + (((lo.z() + z) * H + lo.y() + y) * W + lo.x()) * channels;
				const std::int64_t n = box.x();
				std::int64_t count = 0;
				for (std::int64_t x = 0; x < n; ++x)
				{
					const std::uint8_t on = source[x * channels] != 0;
					row[x] = on;
					count += on;
				}
				total += count;
			}

		const std::array<std::int64_t, 6> faceOffsets = {vol.offset[bitOf(0, -1, 0)], vol.offset[bitOf(0, 1, 0)], vol.offset[bitOf(1, 0, 0)],
			vol.offset[bitOf(-1, 0, 0)], vol.offset[bitOf(0, 0, 1)], vol.offset[bitOf(0, 0, -1)]};
		const int directions = flat ? 4 : 6;

		// The border list: object voxels with a background face neighbour, in voxel order.
		std::vector<std::int64_t> border;
		for (std::int64_t z = 0; z < box.z(); ++z)
			for (std::int64_t y = 0; y < box.y(); ++y)
				for (std::int64_t x = 0; x < box.x(); ++x)
				{
					const std::int64_t i = padded(x, y, z);
					if (!(vol.v[static_cast<std::size_t>(i)] & 1))
						continue;
					for (int f = 0; f < directions; ++f)
						if (!(vol.v[static_cast<std::size_t>(i + faceOffsets[static_cast<std::size_t>(f)])] & 1))
						{
							vol.v[static_cast<std::size_t>(i)] |= 2;
							border.push_back(i);
							break;
						}
				}

		const int threads = std::max(1, omp_get_max_threads());
		std::vector<std::vector<std::int64_t>> found(static_cast<std::size_t>(threads));
		std::vector<std::int64_t> candidates;
		std::int64_t deleted = 0;
		bool changed = true;
		while (changed)
		{
			changed = false;
			for (int dir = 0; dir < directions; ++dir)
			{
				const std::int64_t towards = faceOffsets[static_cast<std::size_t>(dir)];
				const std::int64_t n = static_cast<std::int64_t>(border.size());
				// Candidates in parallel; static chunks joined in thread order keep the list order. Every
				// list is emptied first: a region may run with fewer threads than there are lists.
				for (auto& part : found)
					part.clear();
#pragma omp parallel num_threads(threads) if (isWorthParallel(n * 16))
				{
					auto& mine = found[static_cast<std::size_t>(omp_get_thread_num())];
#pragma omp for schedule(static)
					for (std::int64_t k = 0; k < n; ++k)
					{
						const std::int64_t i = border[static_cast<std::size_t>(k)];
						if (!(vol.v[static_cast<std::size_t>(i + towards)] & 1) && isDeletable(vol, i))
							mine.push_back(i);
					}
				}
				candidates.clear();
				for (const auto& part : found)
					candidates.insert(candidates.end(), part.begin(), part.end());
				if (candidates.empty())
					continue;

				// One by one: an earlier deletion may have made a candidate essential.
				std::int64_t removedNow = 0;
				for (const std::int64_t i : candidates)
				{
					if (!(vol.v[static_cast<std::size_t>(i)] & 1) || !isDeletable(vol, i))
						continue;
					vol.v[static_cast<std::size_t>(i)] &= static_cast<std::uint8_t>(~1u);
					++removedNow;
					for (int f = 0; f < directions; ++f)
					{
						const std::int64_t j = i + faceOffsets[static_cast<std::size_t>(f)];
						std::uint8_t& s = vol.v[static_cast<std::size_t>(j)];
						if ((s & 1) && !(s & 2))
						{
							s |= 2;
							border.push_back(j);
						}
					}
				}
				if (removedNow == 0)
					continue;
				changed = true;
				deleted += removedNow;
				border.erase(std::remove_if(border.begin(), border.end(), [&](std::int64_t i) { return !(vol.v[static_cast<std::size_t>(i)] & 1); }), border.end());
				if (progress)
					progress(deleted, total);
			}
		}

		// Outside the box the image holds only zeros already.
#pragma omp parallel for schedule(static) if (isWorthParallel(box.prod()))
		for (std::int64_t z = 0; z < box.z(); ++z)
			for (std::int64_t y = 0; y < box.y(); ++y)
			{
				const std::uint8_t* row = vol.v.data() + padded(0, y, z);
				unsigned char* target = data + (((lo.z() + z) * H + lo.y() + y) * W + lo.x()) * channels;
				const std::int64_t n = box.x();
				for (std::int64_t x = 0; x < n; ++x)
					target[x * channels] = row[x] & 1;
			}
	}
}
