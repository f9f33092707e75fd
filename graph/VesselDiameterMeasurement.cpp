// VesselDiameterMeasurement.cpp - ray-wise vessel radius with a spread-adaptive trimmed mean. Per edge
// at most 36 samples per ring, rays that have stopped are not sampled again.
#include "graph/VesselDiameterMeasurement.h"

#include "graph/DiameterMeasurement.h"
#include "graph/GraphUtils.h"
#include "graph/WidestBallBound.h"
#include "graph/ZeroDiameterFill.h"
#include "sdk/lib/DistanceTransform.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Tervanix
{
	namespace
	{
		/// From this many edges the measuring wakes a team: an edge takes some microseconds.
		constexpr std::int64_t kEdgesPerThread = 256;

		/// Edges whose section the image's faces cut (cut[i]; ends[i] its nodes) take the diameter of
		/// the nearest edge along their vessel whose section is whole: the walk goes on through nodes
		/// of two edges only, as a junction's other branches are other vessels. An edge that reaches
		/// none keeps what it read.
		void takeNearestWholeSections(const Graph& graph, const std::vector<std::pair<unsigned long, unsigned long>>& ends, const std::vector<std::uint8_t>& cut,
			std::vector<double>& diameters)
		{
			std::unordered_map<unsigned long, std::vector<std::size_t>> edgesAt;
			for (std::size_t i = 0; i < ends.size(); ++i)
			{
				edgesAt[ends[i].first].push_back(i);
				edgesAt[ends[i].second].push_back(i);
			}
			// Breadth first from every whole edge at once, one edge a step: the first to reach a cut
			// edge is the nearest.
			std::vector<std::uint8_t> settled(ends.size(), 0);
			std::deque<std::size_t> queue;
			for (std::size_t i = 0; i < ends.size(); ++i)
				if (!cut[i])
				{
					settled[i] = 1;
					queue.push_back(i);
				}
			while (!queue.empty())
			{
				const std::size_t i = queue.front();
				queue.pop_front();
				for (const unsigned long node : {ends[i].first, ends[i].second})
				{
					if (graph.entryCount(node) != 2)
						continue;
					for (const std::size_t next : edgesAt[node])
						if (!settled[next])
						{
							settled[next] = 1;
							diameters[next] = diameters[i];
							queue.push_back(next);
						}
				}
			}
		}
	}

	template <typename T>
	VesselRadiusEstimator<T>::VesselRadiusEstimator(const MeasuringFrame<T>& frame)
		: m_frame(frame)
	{
		for (int i = 0; i < numRays; ++i)
		{
			const double angle = i * 6.283185307179586 / numRays;
			m_directions[static_cast<std::size_t>(i)] = Eigen::Vector2d(std::cos(angle), std::sin(angle));
		}
	}

	template <typename T>
	typename VesselRadiusEstimator<T>::Section VesselRadiusEstimator<T>::section(const Eigen::Vector3d& m, const Eigen::Vector3d& d) const
	{
		using Sample = typename MeasuringFrame<T>::Sample;
		// Without a direction every ray samples the centre and would run to the search bound.
		if (!(d.squaredNorm() > 0.0))
			return {};
		Eigen::Vector3d u, w;
		MeasuringFrame<T>::inPlaneAxes(d, u, w);
		const double step = m_frame.step();
		const double maxRadius = m_frame.maxRadius();

		std::array<double, numRays> radii;
		radii.fill(0.0);
		std::array<bool, numRays> active;
		active.fill(true);
		// Rays that left the image while still in the vessel.
		std::array<bool, numRays> left;
		left.fill(false);
		int numActive = numRays;
		if (maxRadius > step)
		{
			const Eigen::Vector3d centre = m_frame.toPixel(m);
			Eigen::Vector3d pu = m_frame.linear() * u;
			Eigen::Vector3d pw = m_frame.linear() * w;
			// A single slice stands for every z, so a ray that leaves the slice plane reads the
			// slice along its in-plane part only: the whole ring would collapse onto one line
			// across the edge, squeezed by the cosine of each ray's angle, and the rays near the
			// slice normal would run on to the search bound. A 2-D vessel is crossed along that
			// line: half of the rays go each way.
			const Eigen::Vector3d across = m_frame.acrossInSlice(d);
			const bool inSlice = across.squaredNorm() > 0.0;
			if (inSlice)
			{
				pu = m_frame.linear() * across;
				pw.setZero();
			}
			// Each ray's step in pixel coordinates, the same for every ring.
			std::array<Eigen::Vector3d, numRays> rays;
			for (std::size_t k = 0; k < rays.size(); ++k)
				rays[k] = inSlice ? (k < numRays / 2 ? pu : Eigen::Vector3d(-pu)) : Eigen::Vector3d(m_directions[k].x() * pu + m_directions[k].y() * pw);
			// Rays that left the vessel on the current ring, to be bisected together: one ray's
			// bisection is a chain of five samples, each waiting for the one before, while the
			// chains of different rays can overlap.
			std::array<std::size_t, numRays> crossing;
			// The bisections' bounds: below (inside the vessel) and beyond its boundary.
			std::array<std::array<double, 2>, numRays> bounds;
			// How far the rays reach along each axis per unit of radius: a ring whose box lies in the
			// image's interior (with a voxel to spare for rounding) samples without bounds tests, and
			// so do the bisections between it and the ring before.
			Eigen::Vector3d reach = Eigen::Vector3d::Zero();
			bool finite = true;
			for (const Eigen::Vector3d& e : rays)
			{
				reach = reach.cwiseMax(e.cwiseAbs());
				finite = finite && e.allFinite();
			}
			// Follows the rays from a centre given in pixel coordinates, all of them afresh.
			const auto search = [&](const Eigen::Vector3d& centre) {
				radii.fill(0.0);
				active.fill(true);
				left.fill(false);
				numActive = numRays;
				double r = step;
				for (;;)
				{
					const Eigen::Vector3d spread = (r * reach).array() + 1.0;
					const bool interior = finite && m_frame.isInterior(centre - spread, centre + spread);
					// Inlined like the sample test itself: a call per sample cost a twentieth.
					const auto sample = [&](const Eigen::Vector3d& q) __attribute__((always_inline)) { return interior ? m_frame.classifyInterior(q) : m_frame.classifyPixel(q); };
					std::size_t numCrossing = 0;
					for (std::size_t k = 0; k < numRays; ++k)
					{
						if (!active[k])
							continue;
						const Sample s = sample(centre + r * rays[k]);
						if (s == Sample::Above)
						{
							radii[k] = r;
							continue;
						}
						active[k] = false;
						--numActive;
						left[k] = s == Sample::Outside;
						// The ray left the vessel between its last ring and this one. Taking the last
						// ring would make every radius short by half a step on average, the diameter by
						// a whole step; the crossing is found by bisection instead. A ray that leaves
						// the image keeps its last ring.
						if (s == Sample::Below && radii[k] > 0.0)
						{
							bounds[numCrossing] = {radii[k], r};
							crossing[numCrossing++] = k;
						}
						// One that fails on the first ring is looked at half a step out: a vessel
						// about a step in radius has its first ring on its boundary, and with only the
						// rays that pass it, which read the radius or more, a vessel one voxel across
						// read a third wide. Inside there, the crossing is between the two.
						else if (s == Sample::Below && r == step && sample(centre + 0.5 * r * rays[k]) == Sample::Above)
						{
							bounds[numCrossing] = {0.5 * r, r};
							crossing[numCrossing++] = k;
						}
					}
					for (int b = 0; b < 5; ++b)
						for (std::size_t c = 0; c < numCrossing; ++c)
						{
							const double mid = (bounds[c][0] + bounds[c][1]) * 0.5;
							// Either half is as likely: the midpoint replaces a bound chosen by index,
							// not by a branch that the processor would guess wrong half of the time.
							bounds[c][sample(centre + mid * rays[crossing[c]]) == Sample::Above ? 0 : 1] = mid;
						}
					for (std::size_t c = 0; c < numCrossing; ++c)
						radii[crossing[c]] = bounds[c][0];
					r += step;
					if (maxRadius <= r || numActive <= 3)
						break;
				}
			};
			search(centre);
			// A centerline through a vessel of even width lies half a voxel off its axis. From such a
			// centre the rays on the far side are the longest, and the upper cut, which widens with
			// the spread, drops them: a vessel two voxels across would measure a quarter narrow.
			// Opposite rays differ by twice the offset along their line, so the mean of (r_k - r_k+18)
			// e_k over the 18 lines is the offset of a round section; the rays are followed again from
			// there. A second correction makes up for the voxels' steps. The shift is kept within one
			// step, the centerline's own error, so that a junction's branch cannot pull the centre
			// into it; below a fifth of a step it changes too little to pay for a search.
			if (!inSlice)
			{
				Eigen::Vector3d offset = Eigen::Vector3d::Zero();
				for (int pass = 0; pass < 2; ++pass)
				{
					Eigen::Vector3d shift = Eigen::Vector3d::Zero();
					int lines = 0;
					// A ray that left the image is no wall: its line says nothing of the offset.
					for (std::size_t k = 0; k < numRays / 2; ++k)
						if (radii[k] > 0.0 && radii[k + numRays / 2] > 0.0 && !left[k] && !left[k + numRays / 2])
						{
							shift += (radii[k] - radii[k + numRays / 2]) * (m_directions[k].x() * u + m_directions[k].y() * w);
							++lines;
						}
					if (lines == 0)
						break;
					shift /= lines;
					if (!(shift.norm() >= 0.2 * step))
						break;
					offset += shift;
					if (offset.norm() > step)
						offset *= step / offset.norm();
					search(centre + m_frame.linear() * offset);
				}
			}
		}
		// Where a face cuts the section, its rays toward the face read the part left inside: a false
		// narrowing at every vessel that leaves the image at a slant.
		const bool cut = standInForRaysLeavingTheImage(radii, left) > 0;
		// A digitised section is lumpy: its edge lies up to half a step inside or outside the
		// vessel's, so its rays differ by up to a step where the vessel is round. Counted as spread,
		// that cut up to a third of the rays of a vessel two voxels across, the longer ones.
		return {trimmedMean(radii, step), cut};
	}

	template <typename T>
	int VesselRadiusEstimator<T>::standInForRaysLeavingTheImage(std::span<double> radii, std::span<const bool> left)
	{
		const std::size_t half = radii.size() / 2;
		int unseen = 0;
		std::size_t anyLeft = 0;
		for (std::size_t k = 0; k < half; ++k)
		{
			unseen += left[k] && left[k + half];
			anyLeft += left[k] || left[k + half];
		}
		if (anyLeft == 0 || static_cast<std::size_t>(unseen) == half)
			return unseen;
		for (std::size_t k = 0; k < half; ++k)
		{
			double& a = radii[k];
			double& b = radii[k + half];
			if (left[k] && left[k + half])
				a = b = 0.0;
			else if (left[k])
				a = b;
			else if (left[k + half])
				b = a;
		}
		return unseen;
	}

	template <typename T>
	double VesselRadiusEstimator<T>::trimmedMean(std::span<const double> radii, double grain)
	{
		// One edge's radii fit on the stack; a longer list from elsewhere takes the heap.
		std::array<double, numRays> local;
		std::vector<double> heap;
		if (radii.size() > local.size())
			heap.resize(radii.size());
		const std::span<double> buffer = heap.empty() ? std::span<double>(local) : std::span<double>(heap);
		std::size_t kept = 0;
		// "> 0" also drops NaN, so the sort below orders numbers only.
		for (double r : radii)
			if (r > 0.0 && std::isfinite(r))
				buffer[kept++] = r;
		const std::span<double> v = buffer.first(kept);
		const int n = static_cast<int>(v.size());
		if (n == 0)
			return 0.0;
		std::sort(v.begin(), v.end());
		const int lower = static_cast<int>(std::floor(lowerCutFraction * n));
		const double spread = std::max(0.0, v.back() - v.front() - grain) / (v.back() + 1e-6);
		const int upper = static_cast<int>(std::floor((leastUpperCutFraction + (greatestUpperCutFraction - leastUpperCutFraction) * spread) * n));
		const int count = n - upper - lower;
		if (count <= 0)
			return v[static_cast<std::size_t>(n / 2)];
		double sum = 0.0;
		for (int i = lower; i < n - upper; ++i)
			sum += v[static_cast<std::size_t>(i)];
		return sum / count;
	}

	namespace
	{
		/// The largest distance of a vessel voxel's centre in the box [innerLo, innerHi] (voxel indices,
		/// both included, within [lo, hi]) to the nearest background voxel's centre in the box
		/// [lo, hi], in the units of the spacing. With walled, the voxels just outside [lo, hi] inside
		/// the image count as background, so that the value never exceeds the whole image's: a bound
		/// from below that a small box gives quickly. Beyond the image's border is neither vessel nor
		/// background.
		template <typename T>
		double inscribedRadiusIn(const TypedImage<T>& image, double threshold, const Vector3i64& lo, const Vector3i64& hi, bool walled, const Vector3i64& innerLo, const Vector3i64& innerHi)
		{
			const std::int64_t wall = 1;
			const Vector3i64 dims = (hi - lo).array() + 1 + 2 * wall;
			const Vector3i64 last(image.width() - 1, image.height() - 1, image.slices() - 1);
			std::vector<std::uint8_t> background(static_cast<std::size_t>(dims.prod()), 0);
			if (walled)
				for (std::int64_t z = 0; z < dims.z(); ++z)
					for (std::int64_t y = 0; y < dims.y(); ++y)
						for (std::int64_t x = 0; x < dims.x(); ++x)
						{
							const Vector3i64 q(x, y, z);
							bool wallHere = false;
							for (int a = 0; a < 3; ++a)
								wallHere = wallHere || (q[a] == 0 && lo[a] > 0) || (q[a] == dims[a] - 1 && hi[a] < last[a]);
							background[static_cast<std::size_t>((z * dims.y() + y) * dims.x() + x)] = wallHere;
						}
			const std::int64_t channels = image.channels();
			const T* data = image.pointer();
			// The same inside test as the rays': whole numbers against the threshold's floor.
			const double floorThreshold = std::is_integral_v<T> ? std::floor(threshold) : threshold;
			bool anyInside = false;
			for (std::int64_t z = lo.z(); z <= hi.z(); ++z)
				for (std::int64_t y = lo.y(); y <= hi.y(); ++y)
				{
					const T* row = data + ((z * image.height() + y) * image.width()) * channels;
					std::uint8_t* out = background.data() + (((z - lo.z() + wall) * dims.y() + (y - lo.y() + wall)) * dims.x() + wall);
					for (std::int64_t x = lo.x(); x <= hi.x(); ++x)
					{
						const bool inside = static_cast<double>(row[x * channels]) > floorThreshold;
						out[x - lo.x()] = !inside;
						anyInside = anyInside || inside;
					}
				}
			if (!anyInside)
				return 0.0;
			const std::vector<float> squared = DistanceTransform::squaredDistanceToMask(background.data(), dims, image.descriptor().spacing);
			float largest = 0.0f;
			const Vector3i64 from = innerLo - lo + Vector3i64::Constant(wall);
			const Vector3i64 to = innerHi - lo + Vector3i64::Constant(wall);
			for (std::int64_t z = from.z(); z <= to.z(); ++z)
				for (std::int64_t y = from.y(); y <= to.y(); ++y)
					for (std::int64_t x = from.x(); x <= to.x(); ++x)
						if (const std::size_t i = static_cast<std::size_t>((z * dims.y() + y) * dims.x() + x); !background[i])
							largest = std::max(largest, squared[i]);
			return std::sqrt(static_cast<double>(largest));
		}
	}

	template <typename T>
	double largestInscribedRadius(const TypedImage<T>& image, double threshold)
	{
		const Vector3i64 last(image.width() - 1, image.height() - 1, image.slices() - 1);
		return inscribedRadiusIn(image, threshold, Vector3i64::Zero(), last, false, Vector3i64::Zero(), last);
	}

	// On cells of 3 voxels a side, the distance between a cell and the nearest cell holding
	// background, plus the cell's diagonal, bounds the radius of every ball centred in the cell;
	// only the cells whose bound exceeds known are measured, in blocks each taking a distance
	// transform of its cells widened by that bound, which then holds the nearest background of
	// every voxel measured.
	template <typename T>
	double largestInscribedRadiusAbove(const TypedImage<T>& image, double threshold, double known)
	{
		const Eigen::Vector3d spacing = image.descriptor().spacing;
		const Vector3i64 size(image.width(), image.height(), image.slices());
		const Vector3i64 cell(3, 3, size.z() > 1 ? 3 : 1);
		const Vector3i64 cells = (size + cell - Vector3i64::Ones()).cwiseQuotient(cell);
		std::vector<std::uint8_t> background(static_cast<std::size_t>(cells.prod()), 0);
		const std::int64_t channels = image.channels();
		const T* data = image.pointer();
		const double floorThreshold = std::is_integral_v<T> ? std::floor(threshold) : threshold;
		// A pass over every voxel: slabs of cells on several threads, each writing its own.
		std::int64_t numBackground = 0;
#pragma omp parallel for schedule(static) reduction(+ : numBackground)
		for (std::int64_t cz = 0; cz < cells.z(); ++cz)
			for (std::int64_t z = cz * cell.z(); z < std::min(size.z(), (cz + 1) * cell.z()); ++z)
				for (std::int64_t y = 0; y < size.y(); ++y)
				{
					const T* row = data + ((z * size.y() + y) * size.x()) * channels;
					std::uint8_t* out = background.data() + (cz * cells.y() + y / cell.y()) * cells.x();
					for (std::int64_t cx = 0; cx < cells.x(); ++cx)
					{
						bool any = false;
						for (std::int64_t x = cx * cell.x(); x < std::min(size.x(), (cx + 1) * cell.x()); ++x)
							any = any || !(static_cast<double>(row[x * channels]) > floorThreshold);
						out[cx] = out[cx] | static_cast<std::uint8_t>(any);
						numBackground += any;
					}
				}
		if (numBackground == 0)
			return std::numeric_limits<double>::infinity();
		const Eigen::Vector3d cellSpacing = spacing.cwiseProduct(cell.cast<double>());
		const std::vector<float> squared = DistanceTransform::squaredDistanceToMask(background.data(), cells, cellSpacing);
		const double slack = (cell - Vector3i64::Ones()).cast<double>().cwiseProduct(spacing).norm();
		const auto bound = [&](std::size_t i) { return std::sqrt(static_cast<double>(squared[i])) + slack; };
		// Blocks of 8 cells a side: a block's widening, about the widest ball, is paid once for
		// its 24 voxels a side. The blocks that may hold the widest balls go first, so that the
		// ball they find leaves fewer cells to the others, which then run side by side.
		const std::int64_t block = 8;
		const Vector3i64 blocks = (cells + Vector3i64::Constant(block - 1)) / block;
		const Vector3i64 last = size - Vector3i64::Ones();
		std::vector<std::pair<double, std::int64_t>> order;
		for (std::int64_t i = 0; i < blocks.prod(); ++i)
		{
			const Vector3i64 b(i % blocks.x(), (i / blocks.x()) % blocks.y(), i / (blocks.x() * blocks.y()));
			double most = 0.0;
			for (std::int64_t z = b.z() * block; z < std::min(cells.z(), (b.z() + 1) * block); ++z)
				for (std::int64_t y = b.y() * block; y < std::min(cells.y(), (b.y() + 1) * block); ++y)
					for (std::int64_t x = b.x() * block; x < std::min(cells.x(), (b.x() + 1) * block); ++x)
						most = std::max(most, bound(static_cast<std::size_t>((z * cells.y() + y) * cells.x() + x)));
			if (most > known)
				order.emplace_back(most, i);
		}
		std::sort(order.begin(), order.end(), std::greater<>());
		// The largest distance in the cells of block i whose bound exceeds above (or above).
		const auto measure = [&](std::int64_t i, double above) {
			const Vector3i64 b(i % blocks.x(), (i / blocks.x()) % blocks.y(), i / (blocks.x() * blocks.y()));
			Vector3i64 cellLo = Vector3i64::Constant(std::numeric_limits<std::int64_t>::max());
			Vector3i64 cellHi = Vector3i64::Constant(-1);
			double reach = 0.0;
			for (std::int64_t z = b.z() * block; z < std::min(cells.z(), (b.z() + 1) * block); ++z)
				for (std::int64_t y = b.y() * block; y < std::min(cells.y(), (b.y() + 1) * block); ++y)
					for (std::int64_t x = b.x() * block; x < std::min(cells.x(), (b.x() + 1) * block); ++x)
						if (const double r = bound(static_cast<std::size_t>((z * cells.y() + y) * cells.x() + x)); r > above)
						{
							const Vector3i64 c(x, y, z);
							cellLo = cellLo.cwiseMin(c);
							cellHi = cellHi.cwiseMax(c);
							reach = std::max(reach, r);
						}
			if (cellHi.x() < 0)
				return above;
			// Every voxel of the cells' box has its nearest background within reach: those of the
			// cells above by their bound, the others lie no farther than above.
			const Vector3i64 innerLo = cellLo.cwiseProduct(cell);
			const Vector3i64 innerHi = (cellHi + Vector3i64::Ones()).cwiseProduct(cell).cwiseMin(size) - Vector3i64::Ones();
			Vector3i64 lo, hi;
			for (int a = 0; a < 3; ++a)
			{
				const auto widen = size[a] > 1 ? static_cast<std::int64_t>(std::ceil(reach / spacing[a])) : 0;
				lo[a] = std::max<std::int64_t>(0, innerLo[a] - widen);
				hi[a] = std::min(last[a], innerHi[a] + widen);
			}
			return std::max(above, inscribedRadiusIn(image, threshold, lo, hi, false, innerLo, innerHi));
		};
		if (order.empty())
			return known;
		const double first = measure(order.front().second, known);
		double largest = first;
		const auto rest = static_cast<std::int64_t>(order.size());
#pragma omp parallel for schedule(dynamic, 1) reduction(max : largest)
		for (std::int64_t k = 1; k < rest; ++k)
			if (order[static_cast<std::size_t>(k)].first > first)
				largest = std::max(largest, measure(order[static_cast<std::size_t>(k)].second, first));
		return largest;
	}

	namespace
	{
		/// The widest a section may be: twice the sum of the label's widest ball and a voxel. The
		/// ball the extraction left on the graph for this label stands for it unless the label shows
		/// a wider one where it was measured: then it was left for another label of the same box, and
		/// the ball is sought in the label itself, as it is where the extraction's coarser grid only
		/// bounded it. A single slice's ball, taken before the closing its measuring mask is made
		/// with, stands even where that mask shows a wider one: the closing fills the corners of forks.
		template <typename T>
		class SectionCap
		{
		public:
			SectionCap(const Graph& graph, const SharedImage& labels, double threshold, double voxel)
				: m_labels(labels)
				, m_threshold(threshold)
				, m_voxel(voxel)
			{
				const WidestBallBound* noted = graph.components().get<WidestBallBound>();
				const double holds = noted ? noted->radiusFor(labels, threshold, std::is_integral_v<T>) : -1.0;
				m_noted = noted && noted->isBall() ? holds : -1.0;
				// Measured on voxels split from the extraction's label (finer, or finer along one axis
				// of an anisotropic label), the margin is still the label's voxel: the split mask's
				// ball lies up to a label voxel inside the wall the rays find.
				if (holds >= 0.0)
					m_voxel = std::max(m_voxel, noted->voxel());
				m_settled = m_noted >= 0.0 && noted->isOfUnclosedSlice();
			}

			/// Whether the cap is known without a ball of the mask measured.
			bool isSettled() const { return m_settled; }

			/// The cap, given a ball of radius known that the label holds.
			double operator()(double known)
			{
				if (m_noted >= 0.0 && (m_settled || known <= m_noted))
					return 2.0 * (m_noted + m_voxel);
				if (!m_sought)
					m_sought = 2.0 * (largestInscribedRadiusAbove(*m_labels.typedMem<T>(), m_threshold, known) + m_voxel);
				return *m_sought;
			}

		private:
			const SharedImage& m_labels;
			double m_threshold, m_voxel, m_noted = -1.0;
			bool m_settled = false;
			std::optional<double> m_sought;
		};
	}

	template <typename T>
	int computeVesselDiametersImpl(Graph& graph, const SharedImage& labels, bool clampEdges, std::optional<int> slidingAverage, bool averageZeroEdges, double threshold)
	{
		const MeasuringFrame<T> frame(labels, graph, threshold);
		if (!frame.hasImage())
			return -1;
		const int index = graph.getOrCreateEdgeFeatureIdx("diameter", 0.0);
		// One bound for every edge, those measured at their ends too: the ball the label holds, or
		// the one the extraction noted unless the label shows a wider one (a note left for another).
		const ImageDescriptor& d = labels.descriptor();
		const double voxel = d.spacing.head(d.slices == 1 ? 2 : 3).maxCoeff();
		SectionCap<T> cap(graph, labels, threshold, voxel);
		double known = 0.0;	// the radius of a ball the label is seen to hold
		std::optional<double> bound; // the widest any edge may read, where some edge reads wider
		if (!frame.isUsable())
			detail::zeroDiametersOfUnsearchableImage(graph, index, frame.problem());
		else
		{
			const VesselRadiusEstimator<T> estimateVesselRadius(frame);
			// Each edge is measured on its own and costs hundreds of samples: the edges' frames are
			// taken in one walk, measured side by side, and written in a second walk of the same order.
			struct EdgeFrame
			{
				Eigen::Vector3d d, m;
			};
			std::vector<EdgeFrame> frames;
			std::vector<std::pair<unsigned long, unsigned long>> ends;
			frames.reserve(static_cast<std::size_t>(graph.numEdges()));
			ends.reserve(static_cast<std::size_t>(graph.numEdges()));
			graph.forEachEdge([&](const Graph::EdgeInfo&, unsigned long ia, const Graph::NodeInfo& a, unsigned long ib, const Graph::NodeInfo& b) {
				EdgeFrame f;
				MeasuringFrame<T>::edgeFrame(a.position, b.position, f.d, f.m);
				frames.push_back(f);
				ends.emplace_back(ia, ib);
			});
			const auto count = static_cast<std::int64_t>(frames.size());
			std::vector<double> diameters(frames.size());
			std::vector<std::uint8_t> cut(frames.size(), 0);
#pragma omp parallel for schedule(dynamic, 64) num_threads(count >= kEdgesPerThread ? std::max(1, omp_get_max_threads()) : 1)
			for (std::int64_t e = 0; e < count; ++e)
			{
				const auto i = static_cast<std::size_t>(e);
				const auto section = estimateVesselRadius.section(frames[i].m, frames[i].d);
				diameters[i] = 2.0 * section.radius;
				cut[i] = section.cut;
			}
			if (std::find(cut.begin(), cut.end(), 1) != cut.end())
				takeNearestWholeSections(graph, ends, cut, diameters);
			// No section is wider than the widest ball the label holds, its radius read between voxel
			// centres up to a voxel short (where a vessel widens to the image's border); a ray along
			// a checkerboard's diagonal or through noise would say otherwise. The whole label's ball
			// costs a distance transform of the image, so the widest edge is first checked in a box
			// around it: a ball there as wide as the edge shows that no edge exceeds the bound.
			// Otherwise the bound that the extraction left for this label stands for it (a search of
			// split voxels cost more than the whole extraction), unless that box shows a wider ball;
			// else only the places that may hold a wider ball are measured.
			const TypedImage<T>& image = *labels.typedMem<T>();
			const auto widest = std::max_element(diameters.begin(), diameters.end());
			if (widest != diameters.end() && *widest > voxel)
			{
				const Eigen::Vector3d centre = frame.toPixel(frames[static_cast<std::size_t>(widest - diameters.begin())].m);
				const Eigen::Vector3d reach = (0.5 * *widest + 2.0 * voxel) * d.spacing.cwiseInverse();
				const Vector3i64 last(image.width() - 1, image.height() - 1, image.slices() - 1);
				Vector3i64 lo, hi;
				for (int a = 0; a < 3; ++a)
				{
					lo[a] = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(centre[a] - reach[a])), 0, last[a]);
					hi[a] = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(centre[a] + reach[a])), lo[a], last[a]);
				}
				// A settled cap needs no ball of the mask: one there would be the closing's.
				known = !cap.isSettled() && std::isfinite(centre.sum()) ? inscribedRadiusIn(image, threshold, lo, hi, true, lo, hi) : 0.0;
				if (*widest > 2.0 * (known + voxel))
					bound = cap(known);
			}
			std::size_t e = 0;
			graph.editEachEdge([&](Graph::EdgeInfo& edge, const Graph::NodeInfo&, const Graph::NodeInfo&) { edge.features[static_cast<std::size_t>(index)] = diameters[e++]; });
		}
		if (averageZeroEdges)
			fillZeroEdgesWithNeighborAverage(graph, index);
		if (frame.isUsable())
		{
			// Within the same bound as the other edges, worked out only for an end that reads wider
			// than two voxels, which no vessel one voxel across does.
			frame.measureZeroEdgesAtTheirEnds(graph, index, VesselRadiusEstimator<T>(frame), [&](double diameter) {
				return diameter > 2.0 * voxel ? std::min(diameter, cap(known)) : diameter;
			});
		}
		GraphUtils::clampAndSmoothEdgeFeature(graph, index, clampEdges, slidingAverage, 1.1);
		// The bound is held last: a capped edge only says that its section is at least that wide,
		// and as the clamp's reference at a fork it narrowed the parent vessel below its width.
		if (bound)
			graph.editEachEdge([&](Graph::EdgeInfo& edge, const Graph::NodeInfo&, const Graph::NodeInfo&) {
				double& diameter = edge.features[static_cast<std::size_t>(index)];
				diameter = std::min(diameter, *bound);
			});
		return index;
	}

	template class VesselRadiusEstimator<unsigned char>;
	template class VesselRadiusEstimator<unsigned short>;
	template class VesselRadiusEstimator<float>;
	template class VesselRadiusEstimator<char>;
	template class VesselRadiusEstimator<short>;
	template class VesselRadiusEstimator<int>;
	template class VesselRadiusEstimator<unsigned int>;
	template class VesselRadiusEstimator<double>;
	template double largestInscribedRadius<unsigned char>(const TypedImage<unsigned char>&, double);
	template double largestInscribedRadius<unsigned short>(const TypedImage<unsigned short>&, double);
	template double largestInscribedRadius<float>(const TypedImage<float>&, double);
	template double largestInscribedRadiusAbove<unsigned char>(const TypedImage<unsigned char>&, double, double);
	template double largestInscribedRadiusAbove<unsigned short>(const TypedImage<unsigned short>&, double, double);
	template double largestInscribedRadiusAbove<float>(const TypedImage<float>&, double, double);
	template int computeVesselDiametersImpl<unsigned char>(Graph&, const SharedImage&, bool, std::optional<int>, bool, double);
	template int computeVesselDiametersImpl<unsigned short>(Graph&, const SharedImage&, bool, std::optional<int>, bool, double);
	template int computeVesselDiametersImpl<float>(Graph&, const SharedImage&, bool, std::optional<int>, bool, double);
	template int computeVesselDiametersImpl<char>(Graph&, const SharedImage&, bool, std::optional<int>, bool, double);
	template int computeVesselDiametersImpl<short>(Graph&, const SharedImage&, bool, std::optional<int>, bool, double);
	template int computeVesselDiametersImpl<int>(Graph&, const SharedImage&, bool, std::optional<int>, bool, double);
	template int computeVesselDiametersImpl<unsigned int>(Graph&, const SharedImage&, bool, std::optional<int>, bool, double);
	template int computeVesselDiametersImpl<double>(Graph&, const SharedImage&, bool, std::optional<int>, bool, double);
}
