// VoxelTopology.h - components and independent cycles of a voxel set under 26-connectivity, for
// checking what thinning keeps.
#pragma once

#include "sdk/lib/TypedImage.h"

namespace Tervanix
{
	struct VoxelTopology
	{
		int voxels = 0;
		int components = 0;
		/// The first Betti number of the union of the closed voxel cubes (tunnels; for a curve the
		/// number of independent cycles). Cavities are assumed absent.
		int cycles = 0;
		/// Voxels that are neither end points nor essential: a thin curve skeleton has none.
		int simpleNonEndPoints = 0;
	};

	VoxelTopology voxelTopology(const TypedImage<unsigned char>& image);
}
