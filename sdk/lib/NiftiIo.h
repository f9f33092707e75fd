// NiftiIo.h - NIfTI-1 files (.nii, .nii.gz) as image sets: pixel type, dimensions, spacing, value
// scaling and the sform (else qform) placement.
#pragma once

#include <memory>
#include <string>

namespace Tervanix
{
	class SharedImageSet;

	namespace NiftiIo
	{
		/// True for names ending in ".nii" or ".nii.gz" (any case).
		bool isNiftiPath(const std::string& path);

		/// Reads a NIfTI-1 file into a new set: one image per volume of the fourth dimension, 8, 16
		/// and 32-bit integer and 32 and 64-bit float pixels, the slope and intercept as shift and
		/// scale. The placement is the sform when its code is set, else the qform, else the centred
		/// axis-aligned one with x reversed; in each case the world position of voxel (i, j, k) is
		/// that affine applied to (i, j, k), in millimetres, as other tools read the file. Null and
		/// a message in error for anything it cannot read in full (missing file, other pixel types,
		/// more than four dimensions, sizes that do not fit in memory, truncated data).
		std::unique_ptr<SharedImageSet> load(const std::string& path, std::string* error = nullptr);

		/// Writes the set's images (all of one geometry and pixel type) as the volumes of one file,
		/// compressed for ".nii.gz", with the affine of the placement as sform and, where it is
		/// rigid with scaling, as qform too. The file is written beside the target and renamed
		/// over it only once complete. False and a message in error when it fails.
		bool save(const SharedImageSet& set, const std::string& path, std::string* error = nullptr);
	}
}
