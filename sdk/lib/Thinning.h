// Thinning.h - topology-preserving thinning of binary masks to one-voxel-thin curve skeletons.
#pragma once

#include "sdk/lib/TypedImage.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace Tervanix
{
	namespace Thinning
	{
		/// Called now and then with the number of voxels deleted so far and the object's size.
		using ProgressCallback = std::function<void(std::int64_t deleted, std::int64_t total)>;

		/// Thins the mask in place (every non-zero voxel of channel 0 is object; the result holds 1 on
		/// the skeleton and 0 elsewhere) by parallel directional thinning in six sub-iterations per
		/// pass (north, south, east, west, up, down, as Lee, Kashyap and Chu do): a border voxel of
		/// the current direction goes when it is simple for (26, 6) connectivity and not an end point
		/// (exactly one object neighbour). Candidates are found in parallel, then re-checked one by
		/// one before they go, so that deleting several at once never changes the topology: every
		/// 26-connected component, cavity and tunnel survives, whatever the object's width or
		/// position on the grid. Candidates with object behind them go first, in the order of the
		/// border list within slabs of eight planes, the even slabs side by side and then the odd
		/// ones; those in a layer one voxel thin along the direction go after them by parity class
		/// of their coordinates, each class decided as a whole, so that deletions cannot run down
		/// such a layer one after another: a straight tube with flat ends keeps a curve from end to
		/// end along any axis. An end point stays, however it became one: the thinning does not
		/// judge a branch by the order of its deletions; a bump of a rough surface therefore leaves
		/// a short spur, which the caller removes by its shape (the extraction does).
		/// A single-slice image is thinned in the plane with four directions (8-connected object,
		/// 4-connected background). The outside of the image is background.
		/// Only voxels next to a deleted voxel are visited again, so the cost follows the object's
		/// surface, not the image size. Deterministic: the result does not depend on the threads.
		void skeletonize(TypedImage<unsigned char>& mask, const ProgressCallback& progress = {});

		/// The skeleton of channel 0 of mask as a new one-channel 0/1 image of the same geometry,
		/// as skeletonize gives it; the mask is read once and not copied.
		std::shared_ptr<TypedImage<unsigned char>> skeleton(const TypedImage<unsigned char>& mask, const ProgressCallback& progress = {});

		/// Whether the voxel at the centre of a 3x3x3 neighbourhood is simple for (26, 6)
		/// connectivity. Bit (dz+1)*9 + (dy+1)*3 + (dx+1) of the mask is the voxel at offset
		/// (dx, dy, dz); bit 13, the centre itself, is ignored.
		bool isSimple(std::uint32_t neighbourhood);
	}
}
