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
#include <stdexcept>

namespace Tervanix::detail
{
	namespace
	{
		/// 2^31: quotients at or above it (or NaN) do not fit a signed 32-bit count.
		constexpr float intLimit = 2147483648.0f;

		bool isFinite3(const float* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }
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
		// Only the inner test decides a label; the outer shell of the classes is not needed.
		fill(labels, z0, z1, [](unsigned char& entry, float D, float r2, float) {
			if (D <= r2)
				entry = 1;
		});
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
							float q[3];
							if (!vessel)
							{
								const float w[3] = {px - rec.a[0], py - rec.a[1], pz - rec.a[2]};
								const float tau = (((d[0] * w[0]) * m[0] + (d[1] * w[1]) * m[1]) + (d[2] * w[2]) * m[2]) * rec.invLen2;
								if (tau <= 0.0f)
									q[0] = w[0], q[1] = w[1], q[2] = w[2];
								else if (tau < 1.0f)
									q[0] = w[0] - tau * d[0], q[1] = w[1] - tau * d[1], q[2] = w[2] - tau * d[2];
								else
									q[0] = w[0] - d[0], q[1] = w[1] - d[1], q[2] = w[2] - d[2];
							}
							else
							{
								const float w[3] = {px - c[0], py - c[1], pz - c[2]};
								const float sigma = ((rec.axis[0] * w[0]) * m[0] + (rec.axis[1] * w[1]) * m[1]) + (rec.axis[2] * w[2]) * m[2];
								if (sigma * sigma > slabBound2)
									continue;
								q[0] = w[0] - sigma * rec.axis[0], q[1] = w[1] - sigma * rec.axis[1], q[2] = w[2] - sigma * rec.axis[2];
							}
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
		const std::int64_t slab = std::max<std::int64_t>((nz + P - 1) / P, 1);
		// Each task owns its slices; no two tasks write one entry, so no locks are needed.
		Threading::ThreadPool pool(static_cast<int>(P));
		for (std::int64_t s = 0; s < P; ++s)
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
		for (std::size_t i = 0; i < n; ++i)
			out[i] = classes[i] == 0 ? 1 : 0;
		return labels;
	}
}
