// EdgeRasterizer.cpp - records per edge, slab tasks over z, and the per-voxel inner tests.
//
// Built with -ffp-contract=off: every product and sum is rounded on its own, in the order written,
// exactly as the compute shader (whose arithmetic is `precise`) rounds it, so that both paths give
// the same voxels. The order of every three-term sum is ((x-term + y-term) + z-term). Quotients are
// taken as a product with a reciprocal, the one form a GPU compiler keeps as it is.

#include "extraction/EdgeRasterizer.h"

#include "sdk/core/ThreadPool.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace Tervanix::detail
{
	namespace
	{
		/// 2^31: quotients at or above it (or NaN) do not fit a signed 32-bit count.
		constexpr float intLimit = 2147483648.0f;

		bool isFinite3(const float* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

		/// The squared scaled distance of the voxel centre p from the segment a, a + d: the Centerline test.
		inline float capsuleDistance2(const EdgeRasterRecord& rec, const float* d, const float* m, float px, float py, float pz)
		{
			const float w[3] = {px - rec.a[0], py - rec.a[1], pz - rec.a[2]};
			const float tau = (((d[0] * w[0]) * m[0] + (d[1] * w[1]) * m[1]) + (d[2] * w[2]) * m[2]) * rec.invLen2;
			float q[3];
			if (tau <= 0.0f)
				q[0] = w[0], q[1] = w[1], q[2] = w[2];
			else if (tau < 1.0f)
				q[0] = w[0] - tau * d[0], q[1] = w[1] - tau * d[1], q[2] = w[2] - tau * d[2];
			else
				q[0] = w[0] - d[0], q[1] = w[1] - d[1], q[2] = w[2] - d[2];
			return ((q[0] * q[0]) * m[0] + (q[1] * q[1]) * m[1]) + (q[2] * q[2]) * m[2];
		}

		/// The voxel indices whose centres (index + 0.5) lie in [lo, hi], clipped to [0, last]; false when none.
		bool centresIn(double lo, double hi, std::int64_t last, std::int64_t& first, std::int64_t& end)
		{
			if (!(lo <= hi))
				return false;
			// Clamped before the conversion, so that every value converted fits; ceil and floor by
			// truncation, without a library call per row.
			const double top = static_cast<double>(last) + 1.0;
			const double l = std::clamp(lo - 0.5, -1.0, top);
			const double h = std::clamp(hi - 0.5, -1.0, top);
			std::int64_t f = static_cast<std::int64_t>(l);
			f += static_cast<double>(f) < l ? 1 : 0;
			std::int64_t e = static_cast<std::int64_t>(h);
			e -= static_cast<double>(e) > h ? 1 : 0;
			f = std::max<std::int64_t>(f, 0);
			e = std::min(e, last);
			if (f > e)
				return false;
			first = f;
			end = e;
			return true;
		}
	}

	EdgeRasterizer::EdgeRasterizer(const std::vector<Eigen::Vector4f>& nodes, const std::vector<Eigen::Vector2i>& edges, const std::vector<float>& radii,
		int numEdges, const Vector3i64& dims, const Eigen::Matrix4d& graphToPixel, const Eigen::Vector3d& metric, float minSpacing, Shape shape)
		: m_dims(dims.cwiseMax(0))
		, m_shape(shape)
	{
		float T[3][3];
		float t[3];
		for (int i = 0; i < 3; ++i)
		{
			for (int j = 0; j < 3; ++j)
				T[i][j] = static_cast<float>(graphToPixel(i, j));
			t[i] = static_cast<float>(graphToPixel(i, 3));
		}
		float k[3];
		for (int i = 0; i < 3; ++i)
		{
			m_metric[i] = static_cast<float>(metric[i]);
			k[i] = 1.0f / std::sqrt(m_metric[i]);
		}
		const float* m = m_metric;

		auto toShifted = [&](const Eigen::Vector4f& n, float* out) {
			for (int i = 0; i < 3; ++i)
			{
				const float s = (T[i][0] * n.x() + T[i][1] * n.y()) + T[i][2] * n.z();
				out[i] = (s + t[i]) + 0.5f;
			}
		};

		const std::size_t count = std::min({static_cast<std::size_t>(std::max(numEdges, 0)), edges.size(), radii.size()});
		m_records.reserve(count);
		for (std::size_t e = 0; e < count; ++e)
		{
			const int i = edges[e].x();
			const int j = edges[e].y();
			const float r = radii[e];
			if (i < 0 || j < 0 || static_cast<std::size_t>(i) >= nodes.size() || static_cast<std::size_t>(j) >= nodes.size())
				continue;
			// A NaN or negative radius would turn into a box of no meaning; such edges label nothing.
			if (!(r >= 0.0f) || !std::isfinite(r))
				continue;

			EdgeRasterRecord rec{};
			rec.edge = static_cast<int>(e);
			toShifted(nodes[static_cast<std::size_t>(i)], rec.a);
			toShifted(nodes[static_cast<std::size_t>(j)], rec.b);
			if (!isFinite3(rec.a) || !isFinite3(rec.b))
				continue;
			const float d[3] = {rec.b[0] - rec.a[0], rec.b[1] - rec.a[1], rec.b[2] - rec.a[2]};
			const float len2 = ((d[0] * d[0]) * m[0] + (d[1] * d[1]) * m[1]) + (d[2] * d[2]) * m[2];
			if (len2 < 0.000001f || !std::isfinite(len2))
				continue;

			const float R = 1.0f + r;
			const float L = std::sqrt(len2);
			int n = 0;
			float reach = R;
			if (shape == Shape::Centerline)
			{
				// The Centerline test measures the distance from the whole segment, so the samples only
				// choose the voxels tested: a step of about R keeps the boxes small for any radius, and
				// an edge shorter than 2 R is one box around its middle.
				const float q = L * (1.0f / R);
				n = q < intLimit ? std::max(1, static_cast<int>(q)) : 1;
				// Every point within R of the segment lies within R + step / 2 of a sample centre, so
				// boxes of that half-extent hold the whole capsule, its caps included.
				reach = R + 0.5f * (L * (1.0f / static_cast<float>(n)));
			}
			else
			{
				// Half the smallest voxel edge, in scaled units: neighbouring slabs always overlap.
				const float q = std::ceil(L * (1.0f / (0.5f * minSpacing)));
				n = q < intLimit ? std::max(1, static_cast<int>(q)) : 1;
			}

			const float invL = 1.0f / L;
			const float invN = 1.0f / static_cast<float>(n);
			for (int a = 0; a < 3; ++a)
			{
				rec.axis[a] = d[a] * invL;
				rec.half[a] = std::ceil(reach * k[a]);
				rec.step[a] = d[a] * invN;
			}
			rec.r2 = r * r;
			rec.outerR2 = R * R;
			rec.invLen2 = 1.0f / len2;
			rec.samples = n;

			// The slices of the first and the last sample box; the centres between move monotonically.
			const float c0 = rec.step[2] * 0.5f + rec.a[2];
			const float c1 = rec.step[2] * (static_cast<float>(n - 1) + 0.5f) + rec.a[2];
			const float lo = std::floor(std::min(c0, c1) - rec.half[2]);
			const float hi = std::ceil(std::max(c0, c1) + rec.half[2]);
			const float lastZ = static_cast<float>(m_dims.z() - 1);
			if (!(hi >= 0.0f) || !(lo <= lastZ))
				continue;
			rec.firstSlice = static_cast<std::int64_t>(std::max(lo, 0.0f));
			rec.lastSlice = static_cast<std::int64_t>(std::min(hi, lastZ));
			m_records.push_back(rec);
		}
	}

	void EdgeRasterizer::fillSlab(std::uint32_t* classes, std::int64_t z0, std::int64_t z1) const
	{
		fill(classes, z0, z1, [](std::uint32_t& entry, float D, float r2, float outerR2) {
			const std::uint32_t value = D <= r2 ? 0u : D <= outerR2 ? 1u : nothing;
			if (value < entry)
				entry = value;
		});
	}

	void EdgeRasterizer::fillLabels(unsigned char* labels, std::int64_t z0, std::int64_t z1) const
	{
		if (m_shape == Shape::Centerline)
		{
			for (const EdgeRasterRecord& rec : m_records)
				if (rec.lastSlice >= z0 && rec.firstSlice < z1)
					fillCapsule(labels, rec, z0, z1);
			return;
		}
		// Only the inner test decides a label; the outer shell of the classes is not needed.
		fill(labels, z0, z1, [](unsigned char& entry, float D, float r2, float) {
			if (D <= r2)
				entry = 1;
		});
	}

	void EdgeRasterizer::fillCapsule(unsigned char* labels, const EdgeRasterRecord& rec, std::int64_t z0, std::int64_t z1) const
	{
		// The sample boxes test most of their voxels in vain (a box around a short thin edge holds
		// some fifty times the capsule). Here the capsule is bounded row by row in double precision,
		// with its radius widened by far more than the float test can err, and the float test runs
		// only inside: the voxels it labels are exactly those a box would.
		const std::int64_t nx = m_dims.x();
		const std::int64_t ny = m_dims.y();
		const float* mf = m_metric;
		const float df[3] = {rec.b[0] - rec.a[0], rec.b[1] - rec.a[1], rec.b[2] - rec.a[2]};
		const double a[3] = {rec.a[0], rec.a[1], rec.a[2]};
		const double d[3] = {df[0], df[1], df[2]};
		const double m[3] = {mf[0], mf[1], mf[2]};
		const double dd = (d[0] * d[0]) * m[0] + (d[1] * d[1]) * m[1] + (d[2] * d[2]) * m[2];
		const double r = std::sqrt(static_cast<double>(rec.r2));
		// Float rounding moves a tested centre by a few ulps of the vectors involved; 1e-4 of their
		// size is some thousand times that.
		const double sqrtMax = std::sqrt(std::max({m[0], m[1], m[2]}));
		const double extent = std::max({std::abs(d[0]), std::abs(d[1]), std::abs(d[2])}) + (r + 2.0) / std::sqrt(std::min({m[0], m[1], m[2]}));
		const double rho = r + 1e-4 * (1.0 + r + sqrtMax * extent);
		const double rho2 = rho * rho;
		const double reach[3] = {rho / std::sqrt(m[0]), rho / std::sqrt(m[1]), rho / std::sqrt(m[2])};

		// Along a row the squared distance from the axis line is A t^2 + ... . An edge along x has
		// A = 0 and the cylinder's row interval is its extent in x; an edge nearly along x would
		// lose precision in the quotients, so its rows take the capsule's whole x extent and have
		// no inner interval.
		const double A = m[0] * ((d[1] * d[1]) * m[1] + (d[2] * d[2]) * m[2]) / dd;
		const bool alongX = d[1] == 0.0 && d[2] == 0.0;
		const bool nearX = !alongX && !(A > 1e-8 * m[0]);
		const bool general = !alongX && !nearX;
		const double kappa = general ? 1.0 / dd + (m[0] * m[0]) * (d[0] * d[0]) / (dd * dd * A) : 0.0;
		const double lambda = general ? m[0] * d[0] / (dd * A) : 0.0;
		const double xSpan[2] = {std::min(0.0, d[0]) - reach[0], std::max(0.0, d[0]) + reach[0]};
		const double inner = r - (rho - r);
		const double inner2 = inner > 0.0 && !nearX ? inner * inner : -1.0;

		const double invM0 = 1.0 / m[0];
		const double invA = general ? 1.0 / A : 0.0;
		const double invM0D0 = d[0] != 0.0 ? 1.0 / (m[0] * d[0]) : 0.0;

		// Widens [lo, hi] by the row's interval (x - a.x) in the ball of squared radius bound2 around
		// the end point a (end 0) or a + d (end 1).
		auto ball = [&](int end, double bound2, double Y, double Z, double& lo, double& hi) {
			const double Ye = Y - end * d[1];
			const double Ze = Z - end * d[2];
			const double h = bound2 - (m[1] * Ye * Ye + m[2] * Ze * Ze);
			if (h >= 0.0)
			{
				const double s = std::sqrt(h * invM0);
				lo = std::min(lo, end * d[0] - s);
				hi = std::max(hi, end * d[0] + s);
			}
		};
		// The interval [lo, hi] of x - a.x on the row (Y, Z) (relative to a) within sqrt(bound2) of
		// the segment; false when empty.
		auto span = [&](double bound2, double Y, double Z, double& lo, double& hi) {
			lo = std::numeric_limits<double>::infinity();
			hi = -lo;
			double from = 0.0, to = -1.0;
			if (general)
			{
				const double g = m[1] * d[1] * Y + m[2] * d[2] * Z;
				const double rest = bound2 - ((m[1] * Y * Y + m[2] * Z * Z) - g * g * kappa);
				// A row that misses the infinite cylinder misses the capsule.
				if (rest < 0.0)
					return false;
				const double centre = g * lambda;
				const double half = std::sqrt(rest * invA);
				from = centre - half;
				to = centre + half;
				// Cut where the projection on the axis leaves [0, 1]; beyond a cut the end's ball
				// bounds the capsule (and without a cut it adds nothing).
				if (d[0] != 0.0)
				{
					const double u = -g * invM0D0;
					const double v = (dd - g) * invM0D0;
					const int lowEnd = u < v ? 0 : 1;
					if (from < std::min(u, v))
					{
						ball(lowEnd, bound2, Y, Z, lo, hi);
						from = std::min(u, v);
					}
					if (to > std::max(u, v))
					{
						ball(1 - lowEnd, bound2, Y, Z, lo, hi);
						to = std::max(u, v);
					}
				}
				else if (g < 0.0 || g > dd)
				{
					ball(g < 0.0 ? 0 : 1, bound2, Y, Z, lo, hi);
					to = from - 1.0;
				}
			}
			else
			{
				ball(0, bound2, Y, Z, lo, hi);
				ball(1, bound2, Y, Z, lo, hi);
				if (nearX)
					from = xSpan[0], to = xSpan[1];
				else if (m[1] * Y * Y + m[2] * Z * Z <= bound2)
					from = std::min(0.0, d[0]), to = std::max(0.0, d[0]);
			}
			if (from <= to)
			{
				lo = std::min(lo, from);
				hi = std::max(hi, to);
			}
			return lo <= hi;
		};

		std::int64_t zFirst = 0, zLast = -1;
		if (!centresIn(a[2] + std::min(0.0, d[2]) - reach[2], a[2] + std::max(0.0, d[2]) + reach[2], z1 - 1, zFirst, zLast))
			return;
		zFirst = std::max(zFirst, z0);
		for (std::int64_t z = zFirst; z <= zLast; ++z)
		{
			const double Z = (static_cast<double>(z) + 0.5) - a[2];
			// The part of the segment within reach of this slice bounds the rows.
			double t0 = 0.0, t1 = 1.0;
			if (d[2] != 0.0)
			{
				const double u = (Z - reach[2]) / d[2];
				const double v = (Z + reach[2]) / d[2];
				t0 = std::max(t0, std::min(u, v));
				t1 = std::min(t1, std::max(u, v));
			}
			else if (std::abs(Z) > reach[2])
				continue;
			if (!(t0 <= t1))
				continue;
			std::int64_t yFirst = 0, yLast = -1;
			if (!centresIn(a[1] + std::min(t0 * d[1], t1 * d[1]) - reach[1], a[1] + std::max(t0 * d[1], t1 * d[1]) + reach[1], ny - 1, yFirst, yLast))
				continue;
			const float pz = static_cast<float>(z) + 0.5f;
			for (std::int64_t y = yFirst; y <= yLast; ++y)
			{
				const double Y = (static_cast<double>(y) + 0.5) - a[1];
				double lo = 0.0, hi = 0.0;
				std::int64_t x0 = 0, x1 = -1;
				if (!span(rho2, Y, Z, lo, hi) || !centresIn(a[0] + lo, a[0] + hi, nx - 1, x0, x1))
					continue;
				// Inside the capsule shrunk by the margin every float test passes: those voxels are
				// set without it, and only the two fringes are tested.
				std::int64_t i0 = x1 + 1, i1 = x1;
				if (inner2 >= 0.0 && span(inner2, Y, Z, lo, hi) && centresIn(a[0] + lo, a[0] + hi, nx - 1, i0, i1))
				{
					i0 = std::max(i0, x0);
					i1 = std::min(i1, x1);
					if (i0 > i1)
						i0 = x1 + 1, i1 = x1;
				}
				const float py = static_cast<float>(y) + 0.5f;
				unsigned char* row = labels + (z * ny + y) * nx;
				auto test = [&](std::int64_t from, std::int64_t to) {
					for (std::int64_t x = from; x <= to; ++x)
						if (capsuleDistance2(rec, df, mf, static_cast<float>(x) + 0.5f, py, pz) <= rec.r2)
							row[x] = 1;
				};
				test(x0, i0 - 1);
				std::fill(row + i0, row + i1 + 1, static_cast<unsigned char>(1));
				test(i1 + 1, x1);
			}
		}
	}

	template <typename T, typename Write>
	void EdgeRasterizer::fill(T* out, std::int64_t z0, std::int64_t z1, Write write) const
	{
		const std::int64_t nx = m_dims.x();
		const std::int64_t ny = m_dims.y();
		if (z0 >= z1 || nx <= 0 || ny <= 0)
			return;
		const float* m = m_metric;
		const float last[3] = {static_cast<float>(nx - 1), static_cast<float>(ny - 1), static_cast<float>(z1 - 1)};
		const bool vessel = m_shape == Shape::Vessel;

		for (const EdgeRasterRecord& rec : m_records)
		{
			if (rec.lastSlice < z0 || rec.firstSlice >= z1 || rec.samples <= 0)
				continue;
			const float d[3] = {rec.b[0] - rec.a[0], rec.b[1] - rec.a[1], rec.b[2] - rec.a[2]};
			for (int s = 0; s < rec.samples; ++s)
			{
				const float f = static_cast<float>(s) + 0.5f;
				const float c[3] = {rec.step[0] * f + rec.a[0], rec.step[1] * f + rec.a[1], rec.step[2] * f + rec.a[2]};
				// Box bounds are clipped as floats, so no out-of-range value is ever converted.
				float lo[3];
				float hi[3];
				bool empty = false;
				for (int a = 0; a < 3; ++a)
				{
					lo[a] = std::max(std::floor(c[a] - rec.half[a]), a == 2 ? static_cast<float>(z0) : 0.0f);
					hi[a] = std::min(std::ceil(c[a] + rec.half[a]), last[a]);
					empty = empty || !(lo[a] <= hi[a]);
				}
				if (empty)
					continue;
				const std::int64_t x0 = static_cast<std::int64_t>(lo[0]), x1 = static_cast<std::int64_t>(hi[0]);
				const std::int64_t y0 = static_cast<std::int64_t>(lo[1]), y1 = static_cast<std::int64_t>(hi[1]);
				const std::int64_t zlo = static_cast<std::int64_t>(lo[2]), zhi = static_cast<std::int64_t>(hi[2]);

				for (std::int64_t z = zlo; z <= zhi; ++z)
				{
					const float pz = static_cast<float>(z) + 0.5f;
					for (std::int64_t y = y0; y <= y1; ++y)
					{
						const float py = static_cast<float>(y) + 0.5f;
						T* row = out + (z * ny + y) * nx;
						for (std::int64_t x = x0; x <= x1; ++x)
						{
							const float px = static_cast<float>(x) + 0.5f;
							if (!vessel)
							{
								write(row[x], capsuleDistance2(rec, d, m, px, py, pz), rec.r2, rec.outerR2);
								continue;
							}
							const float w[3] = {px - c[0], py - c[1], pz - c[2]};
							const float sigma = ((rec.axis[0] * w[0]) * m[0] + (rec.axis[1] * w[1]) * m[1]) + (rec.axis[2] * w[2]) * m[2];
							if (sigma * sigma > slabBound2)
								continue;
							const float q[3] = {w[0] - sigma * rec.axis[0], w[1] - sigma * rec.axis[1], w[2] - sigma * rec.axis[2]};
							const float D = ((q[0] * q[0]) * m[0] + (q[1] * q[1]) * m[1]) + (q[2] * q[2]) * m[2];
							write(row[x], D, rec.r2, rec.outerR2);
						}
					}
				}
			}
		}
	}

	bool EdgeRasterizer::samplesInGrid(const EdgeRasterRecord& rec, int& first, int& last) const
	{
		// A box reaches the grid only when its centre lies in (-half - 1, dims + half) on every
		// axis; the sample centres move linearly, so each axis allows one interval of samples,
		// taken here in double precision and widened by two samples on each side.
		double lo = 0.0;
		double hi = static_cast<double>(rec.samples) - 1.0;
		for (int a = 0; a < 3; ++a)
		{
			const double from = -static_cast<double>(rec.half[a]) - 1.0;
			const double to = static_cast<double>(m_dims[a]) + static_cast<double>(rec.half[a]);
			const double step = rec.step[a];
			const double start = static_cast<double>(rec.a[a]) + 0.5 * step;
			if (std::abs(step) < 1e-12)
			{
				if (!(start > from - 2.0 && start < to + 2.0))
					return false;
				continue;
			}
			double k0 = (from - start) / step;
			double k1 = (to - start) / step;
			if (k0 > k1)
				std::swap(k0, k1);
			lo = std::max(lo, std::floor(k0) - 2.0);
			hi = std::min(hi, std::ceil(k1) + 2.0);
		}
		if (!(lo <= hi))
			return false;
		first = static_cast<int>(lo);
		last = static_cast<int>(hi);
		return true;
	}

	std::vector<std::uint32_t> EdgeRasterizer::classify(int threads) const
	{
		const std::int64_t nx = m_dims.x(), ny = m_dims.y(), nz = m_dims.z();
		// The count in 64 bits; a product that overflows is refused before anything is allocated.
		std::uint64_t count = 1;
		for (std::int64_t n : {nx, ny, nz})
		{
			if (n != 0 && count > std::vector<std::uint32_t>().max_size() / static_cast<std::uint64_t>(n))
				throw std::length_error("cannot create std::vector larger than max_size()");
			count *= static_cast<std::uint64_t>(n);
		}
		std::vector<std::uint32_t> classes(static_cast<std::size_t>(count), nothing);
		std::uint32_t* buffer = classes.data();
		runSlabs(threads, [this, buffer](std::int64_t z0, std::int64_t z1) { fillSlab(buffer, z0, z1); });
		return classes;
	}

	std::unique_ptr<TypedImage<unsigned char>> EdgeRasterizer::rasterize(int threads) const
	{
		auto labels = TypedImage<unsigned char>::zeros(m_dims, 1);
		unsigned char* out = labels->pointer();
		runSlabs(threads, [this, out](std::int64_t z0, std::int64_t z1) { fillLabels(out, z0, z1); });
		return labels;
	}

	template <typename Task>
	void EdgeRasterizer::runSlabs(int threads, Task task) const
	{
		const std::int64_t nz = m_dims.z();
		if (m_dims.x() <= 0 || m_dims.y() <= 0 || nz <= 0)
			return;
		const std::int64_t P = std::max(threads, 1);
		// Four slabs per thread: vessels crowd some slices, and a thread done with a light slab
		// takes the next instead of waiting for the heaviest.
		const std::int64_t tasks = P > 1 ? 4 * P : 1;
		const std::int64_t slab = std::max<std::int64_t>((nz + tasks - 1) / tasks, 1);
		// Each task owns its slices; no two tasks write one entry, so no locks are needed.
		Threading::ThreadPool pool(static_cast<int>(P));
		for (std::int64_t s = 0; s < tasks; ++s)
			pool.enqueue([&task, s, slab, nz] {
				const std::int64_t z0 = s * slab;
				if (z0 < nz)
					task(z0, std::min(z0 + slab, nz));
			});
		pool.waitUntilFinished(std::chrono::milliseconds(0));
	}

	std::unique_ptr<TypedImage<unsigned char>> EdgeRasterizer::labelsFromClasses(const std::vector<std::uint32_t>& classes, const Vector3i64& dims)
	{
		auto labels = TypedImage<unsigned char>::zeros(dims, 1);
		unsigned char* out = labels->pointer();
		const std::size_t n = std::min(classes.size(), static_cast<std::size_t>(labels->numElements()));
		// The image starts as zeros; only the labelled voxels are written.
		for (std::size_t i = 0; i < n; ++i)
			if (classes[i] == 0)
				out[i] = 1;
		return labels;
	}
}
