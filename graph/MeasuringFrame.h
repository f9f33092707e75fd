// MeasuringFrame.h - how the diameter measurements see a label image: graph points mapped to voxels,
// the sampling step, the search bound, and the inside/outside test of one sample.
#pragma once

#include "graph/Graph.h"
#include "sdk/lib/ImageDescriptorWorld.h"
#include "sdk/lib/PlanarSlice.h"
#include "sdk/lib/SharedImage.h"
#include "sdk/lib/TypedImage.h"

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace Tervanix
{
	/// Built once per measuring call. Radii and the step are lengths in the units of the image
	/// spacing, laid out in the graph's coordinates.
	///
	/// A sample lies in the image when the voxel whose centre is nearest does (the convention of
	/// ImageDescriptorWorld), and in the vessel by the interpolated inside test (classifyPixel). A
	/// single-slice image stands for every z: its one slice is read whatever the sample's z, so
	/// that rings around in-plane edges measure the in-plane width instead of leaving the slice.
	/// A single slice across x or y is read as one across z (PlanarSlice): pixel coordinates,
	/// toPixel() and linear() included, are then those of that slice.
	template <typename T>
	class MeasuringFrame
	{
	public:
		enum class Sample
		{
			Outside,	///< beyond the image, or at a position that is not a number
			Below,		///< inside, value at or below the threshold (NaN values count here)
			Above,		///< inside, value above the threshold: part of the vessel
		};

		/// Rings farther apart than this many steps are not searched: the ray count per ring grows
		/// with the ratio, and such a ratio only comes from a broken spacing.
		static constexpr double maxStepsPerRadius = 1.0e6;

		MeasuringFrame(const SharedImage& labels, const Graph& graph, double threshold)
			: m_threshold(threshold)
		{
			const MemImage* mem = labels.mem();
			m_image = dynamic_cast<const TypedImage<T>*>(mem);
			if (!m_image)
			{
				m_problem = mem ? "its CPU memory is not of its pixel type" : "it has no CPU memory";
				return;
			}
			const ImageDescriptor& d = labels.descriptor();
			m_step = d.spacing.minCoeff();
			m_maxRadius = d.extent().maxCoeff() * 1.7320508075688772;
			Eigen::Matrix4d m = labels.descriptorWorld().worldToPixelMatrix() * graph.matrixToWorld();
			Vector3i64 dims = m_image->dimensions();
			// A single slice across x or y is read as the slice across z that its voxels make in
			// memory: its pixel coordinates permuted, so that it too stands for every depth.
			if (const std::optional<Eigen::Matrix3d> planar = PlanarSlice::axesOf(m_image->descriptor()))
			{
				m.topRows<3>() = (planar->transpose() * m.topRows<3>()).eval();
				dims = planar->transpose().cast<std::int64_t>() * dims;
			}
			m_linear = m.topLeftCorner<3, 3>();
			m_translation = m.topRightCorner<3, 1>();

			m_data = m_image->pointer();
			m_width = dims.x();
			m_height = dims.y();
			m_slices = dims.z();
			m_channels = m_image->channels();
			m_flat = m_slices == 1;
			// value > threshold for a whole value exactly when value > floor(threshold); a threshold
			// beyond the type's range passes everything or nothing.
			const double floorThreshold = std::floor(threshold);
			m_floorThreshold = !(floorThreshold < 4.0e18) ? std::numeric_limits<std::int64_t>::max() : floorThreshold < -4.0e18 ? std::numeric_limits<std::int64_t>::min() : static_cast<std::int64_t>(floorThreshold);
			m_stride[0] = m_channels;
			m_stride[1] = m_width * m_channels;
			m_stride[2] = m_height * m_width * m_channels;
			m_size[0] = static_cast<double>(m_width);
			m_size[1] = static_cast<double>(m_height);
			m_size[2] = static_cast<double>(m_slices);

			if (!(std::isfinite(m_step) && m_step > 0.0 && d.spacing.allFinite() && std::isfinite(m_maxRadius)))
				m_problem = "its spacing is not finite and positive";
			else if (!m.allFinite())
				m_problem = "its matrix or the graph's matrix is not finite";
			else if (m_maxRadius / m_step > maxStepsPerRadius)
				m_problem = "its spacing is too uneven to search (more than a million steps per radius)";
			else if (m_image->numElements() == 0)
				m_problem = "it holds no pixels";
		}

		/// False when the image has no CPU memory of element type T: nothing can be measured.
		bool hasImage() const { return m_image != nullptr; }
		/// False when no radius can be searched; problem() says why, as the end of a sentence about
		/// the label image.
		bool isUsable() const { return m_problem.empty(); }
		const std::string& problem() const { return m_problem; }

		double step() const { return m_step; }
		double maxRadius() const { return m_maxRadius; }
		double threshold() const { return m_threshold; }
		/// The linear part and translation of M = worldToPixel * graph.matrixToWorld.
		const Eigen::Matrix3d& linear() const { return m_linear; }
		const Eigen::Vector3d& translation() const { return m_translation; }

		Eigen::Vector3d toPixel(const Eigen::Vector3d& graphPoint) const { return m_linear * graphPoint + m_translation; }

		/// For a single-slice image: the unit direction (graph coordinates) that lies in the slice
		/// plane and is normal to the unit edge direction d, the line along which a 2-D vessel is
		/// crossed. Zero when the image has several slices, or when d is not a direction or leaves
		/// the slice plane.
		Eigen::Vector3d acrossInSlice(const Eigen::Vector3d& d) const
		{
			if (!m_flat)
				return Eigen::Vector3d::Zero();
			// Planes of constant pixel z have the normal of the linear map's last row.
			const Eigen::Vector3d normal = m_linear.row(2).transpose();
			Eigen::Vector3d across = normal.cross(d);
			const double length = across.norm();
			if (!(length > 1e-6 * normal.norm()))
				return Eigen::Vector3d::Zero();
			return across / length;
		}

		/// Classifies a sample given in continuous pixel coordinates: outside when its nearest voxel
		/// is not in the image; otherwise above when more than half of it is inside the vessel, the
		/// inside test (value > threshold; NaN is not) of the voxel centres around it interpolated
		/// linearly (clamped within the outer half voxel). So the boundary lies midway between inside
		/// and outside voxel centres whatever the label values are, and the rings see a smooth
		/// cross-section instead of the voxels' staircase, whose inward steps would end every ring
		/// search about half a voxel early. Inlined: the ring searches spend most of their time here,
		/// and a call per sample cost them a tenth.
		[[gnu::always_inline]] Sample classifyPixel(const Eigen::Vector3d& q) const { return classifyPixel<false>(q); }

		/// True when every point of the box [lo, hi] (continuous pixel coordinates) lies between the
		/// first and the last voxel centre along every axis, short of the last (along z any finite
		/// value for a single slice): there classifyInterior() may take the place of classifyPixel().
		bool isInterior(const Eigen::Vector3d& lo, const Eigen::Vector3d& hi) const
		{
			return lo.x() >= 0.0 && hi.x() < m_size[0] - 1.0 && lo.y() >= 0.0 && hi.y() < m_size[1] - 1.0
				&& (m_flat ? std::isfinite(lo.z()) && std::isfinite(hi.z()) : lo.z() >= 0.0 && hi.z() < m_size[2] - 1.0);
		}

		/// classifyPixel() of a point in an interior box: it needs no bounds test, no clamping, and
		/// its neighbours along every axis are in the image.
		[[gnu::always_inline]] Sample classifyInterior(const Eigen::Vector3d& q) const { return classifyPixel<true>(q); }

		/// The inside test of one voxel value: above the threshold (NaN is not). Whole numbers are
		/// compared as whole numbers, with the threshold's floor.
		int isInside(T value) const
		{
			if constexpr (std::is_integral_v<T>)
				return static_cast<std::int64_t>(value) > m_floorThreshold;
			else
				return static_cast<double>(value) > m_threshold;
		}

		Sample classify(const Eigen::Vector3d& graphPoint) const { return classifyPixel(toPixel(graphPoint)); }

		/// The in-plane axes u and w of an edge direction d (unit or zero): u = e_y x d when |d.x| >
		/// 0.1, else e_x x d; w = d x u; each normalised unless zero.
		static void inPlaneAxes(const Eigen::Vector3d& d, Eigen::Vector3d& u, Eigen::Vector3d& w)
		{
			if (std::abs(d.x()) > 0.1)
				u = Eigen::Vector3d(d.z(), 0.0, -d.x());
			else
				u = Eigen::Vector3d(0.0, -d.z(), d.y());
			if (u.squaredNorm() > 0.0)
				u /= u.norm();
			w = d.cross(u);
			if (w.squaredNorm() > 0.0)
				w /= w.norm();
		}

		/// True when every sample within the box [lo, hi] (continuous pixel coordinates) is Above:
		/// all voxels that such a sample reads lie in the image and inside the vessel. Answered from
		/// blocks of voxels that are inside throughout, found on the first call (a pass that stops
		/// at the first outside voxel of each block, so it reads little of a sparse label image).
		/// Lets searches through large solid regions skip rings whose every ray would pass.
		bool isSolid(const Eigen::Vector3d& lo, const Eigen::Vector3d& hi) const
		{
			// Samples read the voxels at floor(q) and floor(q) + 1, and test round(q).
			const std::int64_t dims[3] = {m_width, m_height, m_slices};
			std::int64_t first[3], last[3];
			for (int a = 0; a < 3; ++a)
			{
				if (a == 2 && m_flat)
				{
					first[a] = last[a] = 0;
					continue;
				}
				const double l = std::floor(lo[a]);
				const double h = std::floor(hi[a]) + 1.0;
				if (!(l >= 0.0 && h < static_cast<double>(dims[a])))
					return false;
				first[a] = static_cast<std::int64_t>(l) / s_block;
				last[a] = static_cast<std::int64_t>(h) / s_block;
			}
			if (m_blockSums.empty())
				buildBlocks();
			// Number of blocks in the range that are not solid, from the summed table.
			auto sum = [this](std::int64_t x, std::int64_t y, std::int64_t z) { return m_blockSums[static_cast<std::size_t>((z * (m_blocks[1] + 1) + y) * (m_blocks[0] + 1) + x)]; };
			const std::int64_t x0 = first[0], y0 = first[1], z0 = first[2], x1 = last[0] + 1, y1 = last[1] + 1, z1 = last[2] + 1;
			const std::int64_t open = sum(x1, y1, z1) - sum(x0, y1, z1) - sum(x1, y0, z1) - sum(x1, y1, z0) + sum(x0, y0, z1) + sum(x0, y1, z0) + sum(x1, y0, z0) - sum(x0, y0, z0);
			return open == 0;
		}

		/// The direction and centre of the edge from a to b: d = unit(b - a) (zero for a zero
		/// vector), m = (a + b) / 2.
		static void edgeFrame(const Eigen::Vector3d& a, const Eigen::Vector3d& b, Eigen::Vector3d& d, Eigen::Vector3d& m)
		{
			d = b - a;
			if (d.squaredNorm() > 0.0)
				d /= d.norm();
			m = (a + b) * 0.5;
		}

		/// Where an edge's middle finds no vessel and the zero fill found no neighbour to take a
		/// value from, each edge whose feature index is exactly 0 and that leaves the vessel for less
		/// than a voxel gets twice the mean of the positive radii that radiusAt(point, direction)
		/// finds at its two ends, limited by bound(diameter). A vessel one voxel across that runs
		/// diagonally is a chain of voxels touching at edges or corners, where the inside test
		/// interpolates to one half or less: the middle of an edge between two of them lies at such
		/// a pinch, outside, and so does every other edge's, while the ends lie at the voxels'
		/// centres. An edge across a real gap in the label stays 0.
		template <typename Radius, typename Bound>
		void measureZeroEdgesAtTheirEnds(Graph& graph, int index, const Radius& radiusAt, const Bound& bound) const
		{
			const auto k = static_cast<std::size_t>(index);
			graph.editEachEdge([&](Graph::EdgeInfo& edge, const Graph::NodeInfo& a, const Graph::NodeInfo& b) {
				if (index < 0 || k >= edge.features.size() || edge.features[k] != 0.0 || !passesPinchesOnly(a.position, b.position))
					return;
				Eigen::Vector3d d, m;
				edgeFrame(a.position, b.position, d, m);
				double sum = 0.0;
				int count = 0;
				for (const Eigen::Vector3d& end : {a.position, b.position})
					if (const double r = radiusAt(end, d); r > 0.0)
					{
						sum += r;
						++count;
					}
				if (count > 0)
					edge.features[k] = bound(2.0 * sum / count);
			});
		}

		/// Whether the segment between the graph points a and b runs outside the vessel for less than
		/// a voxel at a time, as between voxels that touch; sampled every tenth of a voxel. False
		/// for points that are not numbers or lie farther apart than the image is wide.
		bool passesPinchesOnly(const Eigen::Vector3d& a, const Eigen::Vector3d& b) const
		{
			const Eigen::Vector3d pa = toPixel(a);
			Eigen::Vector3d span = toPixel(b) - pa;
			if (m_flat)
				span.z() = 0.0;
			const double length = span.norm();
			if (!(length <= m_size[0] + m_size[1] + m_size[2]))
				return false;
			const int samples = static_cast<int>(std::ceil(10.0 * length));
			int outside = 0;
			for (int i = 0; i <= samples; ++i)
			{
				outside = classifyPixel(pa + (samples > 0 ? static_cast<double>(i) / samples : 0.0) * span) == Sample::Above ? 0 : outside + 1;
				if (samples > 0 && outside * length >= samples)
					return false;
			}
			return true;
		}

	private:
		static constexpr std::int64_t s_block = 8;

		template <bool interior>
		[[gnu::always_inline]] Sample classifyPixel(const Eigen::Vector3d& q) const
		{
			double x = q.x(), y = q.y(), z = m_flat ? 0.0 : q.z();
			if constexpr (!interior)
			{
				// The nearest voxel floor(q + 0.5) lies in [0, size) exactly when q + 0.5 does, as
				// the sizes are whole numbers; written so that NaN fails, and no value that does not
				// fit is ever converted.
				const double ax = q.x() + 0.5;
				const double ay = q.y() + 0.5;
				if (!(ax >= 0.0 && ax < m_size[0] && ay >= 0.0 && ay < m_size[1]))
					return Sample::Outside;
				if (m_flat ? !std::isfinite(q.z()) : !(q.z() + 0.5 >= 0.0 && q.z() + 0.5 < m_size[2]))
					return Sample::Outside;
				x = std::clamp(q.x(), 0.0, m_size[0] - 1.0);
				y = std::clamp(q.y(), 0.0, m_size[1] - 1.0);
				z = m_flat ? 0.0 : std::clamp(q.z(), 0.0, m_size[2] - 1.0);
			}
			const std::int64_t x0 = static_cast<std::int64_t>(x);
			const std::int64_t y0 = static_cast<std::int64_t>(y);
			const std::int64_t z0 = static_cast<std::int64_t>(z);
			// Neighbours beyond the last centre repeat it (their weight is 0 anyway).
			const std::int64_t dx = interior || x0 + 1 < m_width ? m_stride[0] : 0;
			const std::int64_t dy = interior || y0 + 1 < m_height ? m_stride[1] : 0;
			const std::int64_t dz = (interior && !m_flat) || z0 + 1 < m_slices ? m_stride[2] : 0;
			const T* p = m_data + x0 * m_stride[0] + y0 * m_stride[1] + z0 * m_stride[2];
			const double fx = x - static_cast<double>(x0);
			const double fy = y - static_cast<double>(y0);
			const double fz = z - static_cast<double>(z0);
			// Along x the inside tests (0 or 1) interpolate to one of four values: a + fx * (b - a)
			// is 0, fx, 1 - fx or 1, exactly.
			const double alongX[4] = {0.0, fx, 1.0 - fx, 1.0};
			const auto lerpX = [&](std::int64_t offset) { return alongX[2 * isInside(p[offset]) + isInside(p[offset + dx])]; };
			const double c00 = lerpX(0);
			const double c10 = lerpX(dy);
			const double c01 = lerpX(dz);
			const double c11 = lerpX(dz + dy);
			const double c0 = c00 + fy * (c10 - c00);
			const double c1 = c01 + fy * (c11 - c01);
			const double v = c0 + fz * (c1 - c0);
			return v > 0.5 ? Sample::Above : Sample::Below;
		}


		void buildBlocks() const
		{
			const std::int64_t dims[3] = {m_width, m_height, m_slices};
			for (int a = 0; a < 3; ++a)
				m_blocks[a] = (dims[a] + s_block - 1) / s_block;
			const std::int64_t nx = m_blocks[0] + 1, ny = m_blocks[1] + 1, nz = m_blocks[2] + 1;
			m_blockSums.assign(static_cast<std::size_t>(nx * ny * nz), 0);
			auto at = [&](std::int64_t x, std::int64_t y, std::int64_t z) -> std::int64_t& { return m_blockSums[static_cast<std::size_t>((z * ny + y) * nx + x)]; };
			for (std::int64_t bz = 0; bz < m_blocks[2]; ++bz)
				for (std::int64_t by = 0; by < m_blocks[1]; ++by)
					for (std::int64_t bx = 0; bx < m_blocks[0]; ++bx)
						at(bx + 1, by + 1, bz + 1) = isSolidBlock(bx, by, bz) ? 0 : 1;
			// Prefix sums along each axis in turn make the table a summed volume.
			for (std::int64_t z = 1; z < nz; ++z)
				for (std::int64_t y = 1; y < ny; ++y)
					for (std::int64_t x = 1; x < nx; ++x)
						at(x, y, z) += at(x - 1, y, z);
			for (std::int64_t z = 1; z < nz; ++z)
				for (std::int64_t y = 1; y < ny; ++y)
					for (std::int64_t x = 1; x < nx; ++x)
						at(x, y, z) += at(x, y - 1, z);
			for (std::int64_t z = 1; z < nz; ++z)
				for (std::int64_t y = 1; y < ny; ++y)
					for (std::int64_t x = 1; x < nx; ++x)
						at(x, y, z) += at(x, y, z - 1);
		}

		bool isSolidBlock(std::int64_t bx, std::int64_t by, std::int64_t bz) const
		{
			const std::int64_t xEnd = std::min(m_width, (bx + 1) * s_block);
			const std::int64_t yEnd = std::min(m_height, (by + 1) * s_block);
			const std::int64_t zEnd = std::min(m_slices, (bz + 1) * s_block);
			for (std::int64_t z = bz * s_block; z < zEnd; ++z)
				for (std::int64_t y = by * s_block; y < yEnd; ++y)
					for (std::int64_t x = bx * s_block; x < xEnd; ++x)
						if (!(static_cast<double>(m_data[((z * m_height + y) * m_width + x) * m_channels]) > m_threshold))
							return false;
			return true;
		}

		const TypedImage<T>* m_image = nullptr;
		const T* m_data = nullptr;
		std::int64_t m_width = 0;
		std::int64_t m_height = 0;
		std::int64_t m_slices = 0;
		std::int64_t m_channels = 1;
		bool m_flat = false;
		double m_size[3] = {0.0, 0.0, 0.0};	// width, height, slices
		std::int64_t m_stride[3] = {0, 0, 0};	// elements from one voxel to the next along x, y, z
		double m_step = 0.0;
		double m_maxRadius = 0.0;
		double m_threshold = 0.0;
		std::int64_t m_floorThreshold = 0;
		Eigen::Matrix3d m_linear = Eigen::Matrix3d::Identity();
		Eigen::Vector3d m_translation = Eigen::Vector3d::Zero();
		std::string m_problem;
		// Summed table of the blocks that are not solid, (blocks + 1) per axis; built on first use.
		mutable std::int64_t m_blocks[3] = {0, 0, 0};
		mutable std::vector<std::int64_t> m_blockSums;
	};
}
