// Thinning.cpp - directional thinning with a bit-parallel simple-point test. The neighbourhood of a
// voxel is a 27-bit word; components of the object (26-adjacency) and of the background (6-adjacency
// within the 18-neighbourhood) are flood-filled by growing the whole word with shifts.
#include "sdk/lib/Thinning.h"

#include "sdk/lib/Parallel.h"

#include <omp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <memory>
#include <thread>
#include <cstring>
#include <utility>
#include <vector>

namespace Tervanix::Thinning
{
	namespace
	{
		constexpr int kCentre = 13;
		/// The bit of a volume byte that says the voxel was found to stay and no neighbour went since.
		constexpr std::uint8_t kSettled = 4;
		constexpr std::uint32_t kAll = (1u << 27) - 1;

		/// The neighbourhood bits whose position (0..2 along each axis) satisfies the predicate.
		template <typename Predicate>
		constexpr std::uint32_t bitsWhere(Predicate predicate)
		{
			std::uint32_t m = 0;
			for (int i = 0; i < 27; ++i)
				if (predicate(i % 3, (i / 3) % 3, i / 9))
					m |= 1u << i;
			return m;
		}

		constexpr int faceSteps(int x, int y, int z) { return (x != 1) + (y != 1) + (z != 1); }

		constexpr std::uint32_t kX0 = bitsWhere([](int x, int, int) { return x == 0; });
		constexpr std::uint32_t kX2 = bitsWhere([](int x, int, int) { return x == 2; });
		constexpr std::uint32_t kY0 = bitsWhere([](int, int y, int) { return y == 0; });
		constexpr std::uint32_t kY2 = bitsWhere([](int, int y, int) { return y == 2; });
		constexpr std::uint32_t kN6 = bitsWhere([](int x, int y, int z) { return faceSteps(x, y, z) == 1; });
		constexpr std::uint32_t kN18 = bitsWhere([](int x, int y, int z) { return faceSteps(x, y, z) == 1 || faceSteps(x, y, z) == 2; });
		constexpr std::uint32_t kN26 = kAll & ~(1u << kCentre);

		/// The bits 26-adjacent to the set's bits, and the set itself: a 3x3x3 box grown axis by axis.
		inline std::uint32_t grow26(std::uint32_t m)
		{
			m |= ((m & ~kX2) << 1) | ((m & ~kX0) >> 1);
			m |= ((m & ~kY2) << 3) | ((m & ~kY0) >> 3);
			return (m | (m << 9) | (m >> 9)) & kAll;
		}

		/// The bits 6-adjacent to the set's bits, and the set itself.
		inline std::uint32_t grow6(std::uint32_t m)
		{
			return (m | ((m & ~kX2) << 1) | ((m & ~kX0) >> 1) | ((m & ~kY2) << 3) | ((m & ~kY0) >> 3) | (m << 9) | (m >> 9)) & kAll;
		}

		/// The component of set that holds seed, grown a step at a time for all its bits at once.
		template <std::uint32_t (*Grow)(std::uint32_t)>
		std::uint32_t componentOf(std::uint32_t set, std::uint32_t seed)
		{
			std::uint32_t component = seed;
			for (;;)
			{
				const std::uint32_t next = Grow(component) & set;
				if (next == component)
					return component;
				component = next;
			}
		}

		static_assert(std::endian::native == std::endian::little, "the neighbourhood is read as little-endian words");

		struct Volume
		{
			std::int64_t w = 0, h = 0, d = 0;		// padded dimensions
			std::unique_ptr<std::uint8_t[]> storage;
			std::uint8_t* v = nullptr;				// bit 0: object; bit 1: in the border list; kSettled
			std::array<std::int64_t, 9> rows{};		// offset of (-1, dy, dz) for row (dz + 1) * 3 + (dy + 1)

			/// The 27-bit neighbourhood of i: nine rows of three bytes, each read as one word whose
			/// object bits a multiplication gathers (the bytes at bits 0, 8 and 16 land on 16, 17, 18).
			/// v ends with slack, so that the word past the last voxel can be read.
			std::uint32_t neighbourhood(std::int64_t i) const
			{
				const std::uint8_t* p = v + i;
				std::uint32_t m = 0;
				for (int r = 0; r < 9; ++r)
				{
					std::uint32_t word;
					std::memcpy(&word, p + rows[static_cast<std::size_t>(r)], 4);
					word &= 0x010101u;
					m |= (((word * 0x10204u) >> 16) & 7u) << (3 * r);
				}
				return m;
			}
		};

		/// Simple, and not an end point (end points stay, so that curves keep their length; isolated
		/// voxels stay too).
		bool isDeletable(std::uint32_t m)
		{
			const std::uint32_t object = m & kN26;
			if ((object & (object - 1)) == 0)
				return false;
			return isSimple(m);
		}

		/// isDeletable's answers for the neighbourhoods met lately: a thinning meets the same few
		/// thousand configurations again and again along a surface. Direct-mapped, one per thread.
		class DeletableMemo
		{
		public:
			DeletableMemo()
				: m_entries(kSize, kEmpty)
			{
			}
			bool operator()(std::uint32_t m)
			{
				// The bits of the neighbourhood folded onto the index: neighbouring voxels differ in few bits.
				const std::uint32_t slot = ((m * 0x9E3779B1u) >> (32 - kBits));
				std::uint32_t& entry = m_entries[slot];
				if ((entry >> 1) == m)
					return entry & 1;
				const bool deletable = isDeletable(m);
				entry = m << 1 | static_cast<std::uint32_t>(deletable);
				return deletable;
			}

		private:
			static constexpr int kBits = 14;
			static constexpr std::size_t kSize = std::size_t(1) << kBits;
			// No 27-bit neighbourhood shifts to all ones.
			static constexpr std::uint32_t kEmpty = ~0u;
			std::vector<std::uint32_t> m_entries;
		};

		struct Candidate
		{
			std::int64_t index;
			std::uint32_t neighbourhood;	// when it was found deletable
			int key;						// its place in the order of deletion
		};
	}

	bool isSimple(std::uint32_t m)
	{
		const std::uint32_t object = m & kN26;
		if (!object)
			return false;
		// The object in the 26-neighbourhood must be one 26-connected piece.
		if (componentOf<grow26>(object, object & (~object + 1)) != object)
			return false;
		// The background in the 18-neighbourhood must have exactly one 6-connected piece that
		// touches the centre's face neighbours.
		const std::uint32_t background = ~m & kN18;
		const std::uint32_t faces = background & kN6;
		if (!faces)
			return false;
		const std::uint32_t first = componentOf<grow6>(background, faces & (~faces + 1));
		return (faces & ~first) == 0;
	}

	namespace
	{
		constexpr std::uint64_t kByteOnes = 0x0101010101010101ull;

		/// 1 in each byte of the word that is non-zero, 0 in the others.
		inline std::uint64_t nonZeroBytes(std::uint64_t word)
		{
			word |= word >> 4;
			word |= word >> 2;
			word |= word >> 1;
			return word & kByteOnes;
		}

		/// The first and last object voxel along a row of the image; first < 0 for a row without any.
		struct RowExtent
		{
			std::int64_t first = -1, last = -1;
		};

		/// The extent of the non-zero voxels of channel 0 along every row, row (z * height + y).
		std::vector<RowExtent> objectRows(const unsigned char* data, int channels, const Vector3i64& dims)
		{
			const std::int64_t W = dims.x();
			std::vector<RowExtent> rows(static_cast<std::size_t>(dims.y() * dims.z()));
			const auto count = static_cast<std::int64_t>(rows.size());
#pragma omp parallel for schedule(static) num_threads(threadsFor(count * W))
			for (std::int64_t r = 0; r < count; ++r)
			{
				const unsigned char* row = data + r * W * channels;
				RowExtent& extent = rows[static_cast<std::size_t>(r)];
				if (channels == 1)
				{
					// 32 and then 8 voxels at a time: most rows of a vessel image hold no object at all.
					std::int64_t x = 0;
					for (; x + 32 <= W; x += 32)
					{
						std::uint64_t word[4];
						std::memcpy(word, row + x, 32);
						if (word[0] | word[1] | word[2] | word[3])
							break;
					}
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
					if (x == W)
						continue;
					extent.first = x;
					std::int64_t e = W;
					for (; e - 8 >= x + 1; e -= 8)
					{
						std::uint64_t word;
						std::memcpy(&word, row + e - 8, 8);
						if (word)
							break;
					}
					for (extent.last = e - 1; !row[extent.last]; --extent.last)
					{
					}
				}
				else
					for (std::int64_t x = 0; x < W; ++x)
						if (row[x * channels])
						{
							if (extent.first < 0)
								extent.first = x;
							extent.last = x;
						}
			}
			return rows;
		}

		/// Below this many border voxels per thread the candidate search runs on the calling thread:
		/// a parallel region per sub-iteration costs a wake-up of the team each time, and on a busy
		/// machine a team member that waits for a core holds up the whole region. A border voxel
		/// costs some 20-50 ns, so a share takes a millisecond or more.
		constexpr std::int64_t kBorderPerThread = 32768;

		/// Below this many candidates per thread the deletions run on the calling thread: a
		/// deletion costs some 50-100 ns, and a parallel region a wake-up of the team.
		constexpr std::int64_t kCandidatesPerThread = 8192;

		/// The planes of a slab of deletions: at least two, so that slabs of one parity never touch.
		constexpr std::int64_t kSlabPlanes = 8;
		static_assert(kSlabPlanes >= 2);

		/// Candidates with object behind them, then the eight parity classes of the thin layers.
		constexpr int kGroups = 9;

		/// Checks of a flag before a waiting thread lets others have its core.
		constexpr int kSpinsBeforeYield = 1024;

		/// Removes the voxels that are no object any more from the border list, keeping its order: in
		/// contiguous shares side by side for a long list.
		void keepObject(std::vector<std::int64_t>& border, const std::uint8_t* v, std::size_t maxThreads)
		{
			const auto n = static_cast<std::int64_t>(border.size());
			const auto team = static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(maxThreads), n / kBorderPerThread));
			const auto isGone = [v](std::int64_t i) { return !(v[static_cast<std::size_t>(i)] & 1); };
			if (team <= 1)
			{
				border.erase(std::remove_if(border.begin(), border.end(), isGone), border.end());
				return;
			}
			std::vector<std::int64_t> kept(static_cast<std::size_t>(team) + 1, 0);
			std::vector<std::int64_t> result;
#pragma omp parallel num_threads(team)
			{
				const int t = omp_get_thread_num(), size = omp_get_num_threads();
				const std::int64_t begin = n * t / size, end = n * (t + 1) / size;
				std::int64_t count = 0;
				for (std::int64_t k = begin; k < end; ++k)
					count += !isGone(border[static_cast<std::size_t>(k)]);
				kept[static_cast<std::size_t>(t) + 1] = count;
#pragma omp barrier
#pragma omp single
				{
					for (int k = 0; k < size; ++k)
						kept[static_cast<std::size_t>(k) + 1] += kept[static_cast<std::size_t>(k)];
					result.resize(static_cast<std::size_t>(kept[static_cast<std::size_t>(size)]));
				}
				std::int64_t to = kept[static_cast<std::size_t>(t)];
				for (std::int64_t k = begin; k < end; ++k)
					if (const std::int64_t i = border[static_cast<std::size_t>(k)]; !isGone(i))
						result[static_cast<std::size_t>(to++)] = i;
			}
			border.swap(result);
		}

		/// Thins channel 0 of source (read with the given element stride) into target (written with
		/// its stride; zero outside the object's box, which is all the caller must provide). source
		/// and target may be the same memory.
		void thin(const unsigned char* source, int sourceStride, unsigned char* target, int targetStride, const Vector3i64& dims, const ProgressCallback& progress)
		{
			const std::int64_t W = dims.x(), H = dims.y(), D = dims.z();
			const bool flat = D == 1;
			// Everything below works on the object's bounding box plus a frame of background, and
			// within it on each row's stretch from its first to its last object voxel, so that the
			// cost follows the object, not the image.
			const std::vector<RowExtent> extents = objectRows(source, sourceStride, dims);
			Vector3i64 lo(W, H, D), hi(-1, -1, -1);
			for (std::int64_t z = 0; z < D; ++z)
				for (std::int64_t y = 0; y < H; ++y)
					if (const RowExtent& e = extents[static_cast<std::size_t>(z * H + y)]; e.first >= 0)
					{
						lo = lo.cwiseMin(Vector3i64(e.first, y, z));
						hi = hi.cwiseMax(Vector3i64(e.last, y, z));
					}
			if (hi.x() < 0)
				return;
			const Vector3i64 box = hi - lo + Vector3i64::Ones();

			Volume vol;
			vol.w = box.x() + 2;
			vol.h = box.y() + 2;
			vol.d = box.z() + 2;
			// Zeroed slice by slice on the threads that fill it, rather than page by page on one.
			const std::int64_t volumeBytes = vol.w * vol.h * vol.d + 16;
			vol.storage.reset(new std::uint8_t[static_cast<std::size_t>(volumeBytes)]);
			vol.v = vol.storage.get();
			const int threads = threadsFor(volumeBytes);
			{
				const std::int64_t chunk = std::int64_t(1) << 20;
#pragma omp parallel for schedule(static) num_threads(threads)
				for (std::int64_t from = 0; from < volumeBytes; from += chunk)
					std::memset(vol.v + from, 0, static_cast<std::size_t>(std::min(chunk, volumeBytes - from)));
			}
			for (int r = 0; r < 9; ++r)
				vol.rows[static_cast<std::size_t>(r)] = -1 + vol.w * ((r % 3 - 1) + vol.h * (r / 3 - 1));
			auto offsetOf = [&](int dx, int dy, int dz) { return dx + vol.w * (dy + vol.h * dz); };
			// Calls visit(padded index of the stretch's first voxel, image element of it, length) for
			// each row of slice z of the box with object voxels.
			auto forEachStretchOf = [&](std::int64_t z, auto&& visit) {
				for (std::int64_t y = 0; y < box.y(); ++y)
					if (const RowExtent& e = extents[static_cast<std::size_t>((lo.z() + z) * H + lo.y() + y)]; e.first >= 0)
						visit((e.first - lo.x() + 1) + vol.w * ((y + 1) + vol.h * (z + 1)), ((lo.z() + z) * H + lo.y() + y) * W + e.first, e.last - e.first + 1);
			};

			std::int64_t total = 0;
#pragma omp parallel for schedule(static) reduction(+ : total) num_threads(threads)
			for (std::int64_t z = 0; z < box.z(); ++z)
				forEachStretchOf(z, [&](std::int64_t start, std::int64_t element, std::int64_t n) {
					std::uint8_t* row = vol.v + start;
					const unsigned char* in = source + element * sourceStride;
					std::int64_t x = 0;
					if (sourceStride == 1)
						for (; x + 8 <= n; x += 8)
						{
							std::uint64_t word;
							std::memcpy(&word, in + x, 8);
							if (!word)
								continue;	// the volume is zero already
							word = nonZeroBytes(word);
							std::memcpy(row + x, &word, 8);
							total += static_cast<std::int64_t>((word * kByteOnes) >> 56);	// the sum of the bytes
						}
					for (; x < n; ++x)
					{
						const std::uint8_t on = in[x * sourceStride] != 0;
						row[x] = on;
						total += on;
					}
				});

			const std::array<std::int64_t, 6> faceOffsets = {offsetOf(0, -1, 0), offsetOf(0, 1, 0), offsetOf(1, 0, 0), offsetOf(-1, 0, 0), offsetOf(0, 0, 1), offsetOf(0, 0, -1)};
			const int directions = flat ? 4 : 6;

			// The border list: object voxels with a background face neighbour, in voxel order. Eight
			// voxels at a time: a voxel is inside when it and its face neighbours are all object (the
			// volume holds 0 and 1 only yet); the frame and the slack after the volume make the words
			// around a stretch readable. Slabs of slices side by side, joined in slab order.
			std::vector<std::vector<std::int64_t>> slabBorders(static_cast<std::size_t>(threads));
			std::vector<std::int64_t> border;
			std::vector<std::size_t> joinAt(static_cast<std::size_t>(threads) + 1, 0);
#pragma omp parallel num_threads(threads)
			{
				const int t = omp_get_thread_num(), size = omp_get_num_threads();
				std::vector<std::int64_t>& mine = slabBorders[static_cast<std::size_t>(t)];
				auto load = [&](std::int64_t i) {
					std::uint64_t word;
					std::memcpy(&word, vol.v + i, 8);
					return word;
				};
				for (std::int64_t z = box.z() * t / size; z < box.z() * (t + 1) / size; ++z)
					forEachStretchOf(z, [&](std::int64_t start, std::int64_t, std::int64_t n) {
						for (std::int64_t x = 0; x < n; x += 8)
						{
							const std::int64_t i = start + x;
							std::uint64_t word = load(i);
							if (x + 8 > n)
								word &= ~std::uint64_t(0) >> (8 * (x + 8 - n));
							if (!word)
								continue;
							std::uint64_t inside = word & load(i - 1) & load(i + 1) & load(i + faceOffsets[0]) & load(i + faceOffsets[1]);
							if (!flat)
								inside &= load(i + faceOffsets[4]) & load(i + faceOffsets[5]);
							for (word &= ~inside; word; word &= word - 1)
								mine.push_back(i + std::countr_zero(word) / 8);
						}
					});
				// Marked and joined once every slab has been read: the words read reach into the
				// slabs beside.
#pragma omp barrier
				for (const std::int64_t i : mine)
					vol.v[static_cast<std::size_t>(i)] |= 2;
#pragma omp single
				{
					for (int u = 0; u < size; ++u)
						joinAt[static_cast<std::size_t>(u) + 1] = joinAt[static_cast<std::size_t>(u)] + slabBorders[static_cast<std::size_t>(u)].size();
					border.resize(joinAt[static_cast<std::size_t>(size)]);
				}
				std::copy(mine.begin(), mine.end(), border.begin() + static_cast<std::ptrdiff_t>(joinAt[static_cast<std::size_t>(t)]));
				std::vector<std::int64_t>().swap(mine);
			}
			slabBorders.clear();

			const int maxThreads = std::max(1, omp_get_max_threads());
			std::vector<std::vector<Candidate>> found(static_cast<std::size_t>(maxThreads));
			std::vector<DeletableMemo> memos(static_cast<std::size_t>(maxThreads));
			std::vector<std::vector<std::int64_t>> settledBy(static_cast<std::size_t>(maxThreads));

			// Deletions go in slabs of kSlabPlanes planes across the outermost axis of the object
			// (z, or y for a single slice). Slabs of one parity lie two or more planes apart, so no
			// voxel that a deletion in one reads or writes is read or written by a deletion in
			// another: they go side by side. The slabs depend on the box, not on the threads.
			const std::int64_t planeSize = flat ? vol.w : vol.w * vol.h;
			const std::int64_t planes = flat ? vol.h : vol.d;
			const auto slabs = static_cast<int>((planes + kSlabPlanes - 1) / kSlabPlanes);
			const int evenSlabs = (slabs + 1) / 2;
			// Candidates are sorted by key: the group (0: object behind, 1 + parity class: a thin
			// layer), then the even slabs and then the odd ones.
			const int keys = kGroups * slabs;
			auto keyOf = [&](std::int64_t i, bool behind) {
				const std::int64_t plane = flat ? (i / vol.w) % vol.h : i / planeSize;
				const auto slab = static_cast<int>(plane / kSlabPlanes);
				const int order = slab % 2 == 0 ? slab / 2 : evenSlabs + slab / 2;
				if (behind)
					return order;
				const std::int64_t x = i % vol.w, y = (i / vol.w) % vol.h, z = i / (vol.w * vol.h);
				return (1 + static_cast<int>((x & 1) | (y & 1) << 1 | (z & 1) << 2)) * slabs + order;
			};
			// Per thread of the search, how many of its candidates each key holds, and then where
			// they go in the sorted list.
			std::vector<std::vector<std::int64_t>> keyCounts(static_cast<std::size_t>(maxThreads), std::vector<std::int64_t>(static_cast<std::size_t>(keys) + 1));
			std::vector<std::int64_t> keyStart(static_cast<std::size_t>(keys) + 1);
			std::vector<Candidate> sorted;
			// The border voxels each key's deletions exposed, joined to the list in key order.
			std::vector<std::vector<std::int64_t>> joinedBy(static_cast<std::size_t>(keys));
			// For each key, the last sub-iteration whose deletions of that key are done.
			std::vector<std::atomic<std::uint32_t>> doneIn(static_cast<std::size_t>(keys));
			std::uint32_t round = 0;
			std::int64_t deleted = 0;
			bool changed = true;
			while (changed)
			{
				changed = false;
				for (int dir = 0; dir < directions; ++dir)
				{
					const std::int64_t towards = faceOffsets[static_cast<std::size_t>(dir)];
					const std::int64_t n = static_cast<std::int64_t>(border.size());
					// Whether a voxel may go depends on its neighbourhood alone: one found to stay is
					// marked settled until a neighbour goes, and passed over until then. The voxel
					// behind a candidate is no candidate, so whether there is object behind it stays
					// as it is now until the deletions are over.
					auto search = [&](std::int64_t begin, std::int64_t end, std::vector<Candidate>& out, std::vector<std::int64_t>& counts, std::vector<std::int64_t>& settled, DeletableMemo& deletable) {
						out.clear();
						std::fill(counts.begin(), counts.end(), 0);
						for (std::int64_t k = begin; k < end; ++k)
						{
							const std::int64_t i = border[static_cast<std::size_t>(k)];
							if ((vol.v[static_cast<std::size_t>(i + towards)] & 1) || (vol.v[static_cast<std::size_t>(i)] & kSettled))
								continue;
							const std::uint32_t m = vol.neighbourhood(i);
							if (deletable(m))
							{
								const int key = keyOf(i, vol.v[static_cast<std::size_t>(i - towards)] & 1);
								out.push_back({i, m, key});
								++counts[static_cast<std::size_t>(key)];
							}
							else
								settled.push_back(i);
						}
					};
					// Marked only after the search: its threads read the bytes they would write.
					auto markSettled = [&](std::vector<std::int64_t>& settled) {
						for (const std::int64_t i : settled)
							vol.v[static_cast<std::size_t>(i)] |= kSettled;
						settled.clear();
					};
					// Each part's candidates to their key's place, in list order within a key.
					auto scatter = [&](int t) {
						std::vector<std::int64_t>& at = keyCounts[static_cast<std::size_t>(t)];
						for (const Candidate& c : found[static_cast<std::size_t>(t)])
							sorted[static_cast<std::size_t>(at[static_cast<std::size_t>(c.key)]++)] = c;
					};
					// Where each (key, part) begins: keys in order, parts in list order within a key.
					auto placeKeys = [&](int parts) {
						std::int64_t position = 0;
						for (int key = 0; key < keys; ++key)
						{
							keyStart[static_cast<std::size_t>(key)] = position;
							for (int t = 0; t < parts; ++t)
							{
								std::int64_t& count = keyCounts[static_cast<std::size_t>(t)][static_cast<std::size_t>(key)];
								const std::int64_t here = count;
								count = position;
								position += here;
							}
						}
						keyStart[static_cast<std::size_t>(keys)] = position;
						sorted.resize(static_cast<std::size_t>(position));
					};

					const int team = static_cast<int>(std::min<std::int64_t>(maxThreads, n / kBorderPerThread));
					if (team <= 1)
					{
						search(0, n, found.front(), keyCounts.front(), settledBy.front(), memos.front());
						markSettled(settledBy.front());
						placeKeys(1);
						scatter(0);
					}
					else
					{
#pragma omp parallel num_threads(team)
						{
							const int t = omp_get_thread_num(), size = omp_get_num_threads();
							search(n * t / size, n * (t + 1) / size, found[static_cast<std::size_t>(t)], keyCounts[static_cast<std::size_t>(t)], settledBy[static_cast<std::size_t>(t)], memos[static_cast<std::size_t>(t)]);
#pragma omp barrier
							markSettled(settledBy[static_cast<std::size_t>(t)]);
#pragma omp single
							{
								placeKeys(size);
							}
							scatter(t);
						}
					}
					const auto candidates = static_cast<std::int64_t>(sorted.size());
					if (candidates == 0)
						continue;

					// One by one within a slab: an earlier deletion may have made a candidate
					// essential. A candidate whose neighbourhood is as it was when it was found is
					// still deletable. A candidate with object behind it cannot start a chain of
					// deletions: the voxel behind is no candidate. A candidate without lies in a
					// layer one voxel thin along this direction, all of whose voxels are border: one
					// by one in voxel order would peel the layer down its length, a whole tube from
					// its flat end when the layer runs across the voxel order. Those go by parity
					// class after the others, a class at a time: voxels of one class share no
					// neighbourhood, so each class is decided as a whole, and a layer two voxels
					// wide loses one of its sides.
					auto removeSlab = [&](int key, DeletableMemo& deletable) {
						std::int64_t removed = 0;
						std::vector<std::int64_t>& joined = joinedBy[static_cast<std::size_t>(key)];
						for (std::int64_t k = keyStart[static_cast<std::size_t>(key)]; k < keyStart[static_cast<std::size_t>(key) + 1]; ++k)
						{
							const Candidate& c = sorted[static_cast<std::size_t>(k)];
							const std::int64_t i = c.index;
							if (!(vol.v[static_cast<std::size_t>(i)] & 1))
								continue;
							const std::uint32_t m = vol.neighbourhood(i);
							if (m != c.neighbourhood && !deletable(m))
								continue;
							vol.v[static_cast<std::size_t>(i)] &= static_cast<std::uint8_t>(~1u);
							++removed;
							for (const std::int64_t row : vol.rows)
							{
								std::uint8_t* p = vol.v + i + row;
								for (int x = 0; x < 3; ++x)
									p[x] &= static_cast<std::uint8_t>(~kSettled);
							}
							for (int f = 0; f < directions; ++f)
							{
								const std::int64_t j = i + faceOffsets[static_cast<std::size_t>(f)];
								std::uint8_t& s = vol.v[static_cast<std::size_t>(j)];
								if ((s & 1) && !(s & 2))
								{
									s |= 2;
									joined.push_back(j);
								}
							}
						}
						return removed;
					};
					// The deletions of a key may begin once those of every earlier key whose slab lies next
					// to its own are done (earlier keys of further slabs touch no voxel of it): the odd
					// slabs wait for the even ones beside them, a group for the one before it. Keys are
					// taken in order, so the earliest unfinished key never waits: no barrier, and a
					// thread that loses its core holds up only the slabs beside its own.
					auto orderOf = [&](std::int64_t slab) { return static_cast<int>(slab % 2 == 0 ? slab / 2 : evenSlabs + slab / 2); };
					auto slabOf = [&](int order) { return order < evenSlabs ? 2 * order : 2 * (order - evenSlabs) + 1; };
					std::int64_t removedNow = 0;
					const int deleters = static_cast<int>(std::min<std::int64_t>(maxThreads, candidates / kCandidatesPerThread));
					if (deleters <= 1)
					{
						for (int key = 0; key < keys; ++key)
							removedNow += removeSlab(key, memos.front());
					}
					else
					{
						++round;
						std::atomic<int> next{0};
#pragma omp parallel num_threads(deleters) reduction(+ : removedNow)
						{
							DeletableMemo& deletable = memos[static_cast<std::size_t>(omp_get_thread_num())];
							auto await = [&](int group, int slab) {
								if (slab < 0 || slab >= slabs)
									return;
								const std::atomic<std::uint32_t>& flag = doneIn[static_cast<std::size_t>(group * slabs + orderOf(slab))];
								for (int spins = 0; flag.load(std::memory_order_acquire) != round; ++spins)
									if (spins >= kSpinsBeforeYield)
										std::this_thread::yield();
							};
							for (int key; (key = next.fetch_add(1, std::memory_order_relaxed)) < keys;)
							{
								const int group = key / slabs, slab = slabOf(key % slabs);
								if (slab % 2 == 1)
								{
									await(group, slab - 1);
									await(group, slab + 1);
								}
								if (group > 0)
									for (int beside = slab - 1; beside <= slab + 1; ++beside)
										await(group - 1, beside);
								removedNow += removeSlab(key, deletable);
								doneIn[static_cast<std::size_t>(key)].store(round, std::memory_order_release);
							}
						}
					}
					// The exposed voxels join the list in key order.
					for (auto& joined : joinedBy)
					{
						border.insert(border.end(), joined.begin(), joined.end());
						joined.clear();
					}
					if (removedNow == 0)
						continue;
					changed = true;
					deleted += removedNow;
					keepObject(border, vol.v, found.size());
					if (progress)
						progress(deleted, total);
				}
			}

			// Back to the target: outside the stretches the source held no object, and the target
			// holds zeros there already.
#pragma omp parallel for schedule(static) num_threads(threads)
			for (std::int64_t z = 0; z < box.z(); ++z)
				forEachStretchOf(z, [&](std::int64_t start, std::int64_t element, std::int64_t n) {
					const std::uint8_t* row = vol.v + start;
					unsigned char* out = target + element * targetStride;
					std::int64_t x = 0;
					if (targetStride == 1)
						for (; x + 8 <= n; x += 8)
						{
							std::uint64_t word;
							std::memcpy(&word, row + x, 8);
							word &= kByteOnes;
							std::memcpy(out + x, &word, 8);
						}
					for (; x < n; ++x)
						out[x * targetStride] = row[x] & 1;
				});
		}
	}

	void skeletonize(TypedImage<unsigned char>& mask, const ProgressCallback& progress)
	{
		const int channels = mask.channels();
		unsigned char* data = mask.pointer();
		if (channels > 1)
			for (std::int64_t i = 0; i < mask.numElements(); i += channels)
				std::fill(data + i + 1, data + i + channels, 0);
		// Outside the object's box channel 0 holds only zeros already.
		thin(data, channels, data, channels, mask.dimensions(), progress);
	}

	std::shared_ptr<TypedImage<unsigned char>> skeleton(const TypedImage<unsigned char>& mask, const ProgressCallback& progress)
	{
		ImageDescriptor descriptor = mask.descriptor();
		descriptor.channels = 1;
		auto result = std::make_shared<TypedImage<unsigned char>>(descriptor);
		result->setShiftAndScale(0.0, 1.0);
		thin(mask.pointer(), mask.channels(), result->pointer(), 1, mask.dimensions(), progress);
		return result;
	}
}
