// EdgeRasterizer.h - the CPU rasteriser of graph edges into a voxel grid: one record per edge, then
// slabs of z-slices classified in parallel. Its arithmetic is the reference the compute shader
// TervanixGraph/GraphToLabelVessel.comp repeats operation for operation.
#pragma once

#include "sdk/lib/ImageDescriptorWorld.h"
#include "sdk/lib/TypedImage.h"

#include <Eigen/Core>

#include <cstdint>
#include <memory>
#include <vector>

namespace Tervanix::detail
{
	/// Everything the voxel loop needs of one edge, computed once. Points are in shifted voxel
	/// coordinates (the centre of voxel (x, y, z) at (x + 0.5, y + 0.5, z + 0.5)); lengths in scaled
	/// units (the edge of a cube of one voxel's volume) unless said otherwise.
	struct EdgeRasterRecord
	{
		int edge;			///< index in the edge array
		float a[3];			///< first end point
		float b[3];			///< second end point
		float axis[3];		///< (b - a) / scaled length
		float r2;			///< squared radius
		float outerR2;		///< squared (radius + 1)
		float invLen2;		///< 1 / squared scaled length
		/// Box half-extents in voxels, whole numbers held as floats so that no radius overflows an int.
		float half[3];
		int samples;		///< sample count, at least 1
		float step[3];		///< (b - a) / samples
		/// The slices the sample boxes can reach, clipped to the grid.
		std::int64_t firstSlice;
		std::int64_t lastSlice;
	};

	class EdgeRasterizer
	{
	public:
		/// Centerline: capsules around the segments; Vessel: cylinders built from slabs along the axis.
		enum class Shape : int
		{
			Centerline = 0,
			Vessel = 1,
		};

		/// The class-buffer value of an untouched voxel.
		static constexpr std::uint32_t nothing = 0xFFFFFFFFu;
		/// Squared half-thickness, in scaled units, of the slab a Vessel sample labels.
		static constexpr float slabBound2 = 6.25f;

		/// Builds the records. `nodes` hold graph coordinates (w is ignored), `edges` node indices,
		/// `radii` scaled radii; graphToPixel maps graph coordinates to the host's pixel coordinates;
		/// `minSpacing` is the grid's smallest voxel edge in scaled units (1 on isotropic grids).
		/// Edges of (nearly) zero length, with an index outside the node array, with a radius that is
		/// negative or not finite, or with an end that is not finite leave no record.
		EdgeRasterizer(const std::vector<Eigen::Vector4f>& nodes, const std::vector<Eigen::Vector2i>& edges, const std::vector<float>& radii,
			int numEdges, const Vector3i64& dims, const Eigen::Matrix4d& graphToPixel, const Eigen::Vector3d& metric, float minSpacing, Shape shape);

		const std::vector<EdgeRasterRecord>& records() const { return m_records; }
		const Vector3i64& dims() const { return m_dims; }

		/// The class buffer (x fastest, then y, then z): 0 inside an edge, 1 within one scaled unit
		/// outside, `nothing` elsewhere. The slabs are filled by tasks on a pool of `threads` threads
		/// (at least 1); the result is the same for every count. Throws std::length_error or
		/// std::bad_alloc when the buffer cannot be made.
		std::vector<std::uint32_t> classify(int threads) const;
		/// Fills the slices [z0, z1) of the buffer from every record; writes nothing outside them.
		void fillSlab(std::uint32_t* classes, std::int64_t z0, std::int64_t z1) const;

		/// The label image (1 where the class would be 0) made directly by slab tasks on a pool of
		/// `threads` threads, without the class buffer. Throws std::length_error or std::bad_alloc
		/// when the image cannot be made.
		std::unique_ptr<TypedImage<unsigned char>> rasterize(int threads) const;
		/// Sets 1 in the slices [z0, z1) of the labels where a voxel lies inside an edge.
		void fillLabels(unsigned char* labels, std::int64_t z0, std::int64_t z1) const;
		/// The same for one Centerline record, testing only the voxels near its capsule.
		void fillCapsule(unsigned char* labels, const EdgeRasterRecord& record, std::int64_t z0, std::int64_t z1) const;

		/// The samples of a record whose boxes may reach the grid: every sample outside [first, last]
		/// has an empty box. False when none may.
		bool samplesInGrid(const EdgeRasterRecord& record, int& first, int& last) const;

		/// 1 where the class is 0, else 0; one channel of the grid's dimensions.
		static std::unique_ptr<TypedImage<unsigned char>> labelsFromClasses(const std::vector<std::uint32_t>& classes, const Vector3i64& dims);

	private:
		/// The voxel loop: write(entry, D, r2, outerR2) for every voxel of every sample box in the slices.
		template <typename T, typename Write>
		void fill(T* out, std::int64_t z0, std::int64_t z1, Write write) const;
		/// Runs task(z0, z1) once per slab on a pool of `threads` threads: one slab for one thread,
		/// else four slabs per thread.
		template <typename Task>
		void runSlabs(int threads, Task task) const;

		std::vector<EdgeRasterRecord> m_records;
		Vector3i64 m_dims;
		float m_metric[3];
		Shape m_shape;
	};
}
