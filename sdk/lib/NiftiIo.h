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
		/// scale. The placement is the sform when its code is set, else the qform (scaled by the
		/// magnitude of pixdim), else the centred axis-aligned one with x reversed; in each case the
		/// world position of voxel (i, j, k) is that affine applied to (i, j, k), in millimetres, as
		/// other tools read the file. The spacing is the lengths of that affine's columns, so that
		/// the image is measured where it is placed; a pixdim that disagrees is logged as a warning.
		/// The pixel buffer starts at what a compressed stream can hold and grows as it delivers, so
		/// that a header declaring more than its stream holds costs about what the stream holds.
		/// Null and a message in error for anything it cannot read in full (missing file, NIfTI-2,
		/// other pixel types, more than four dimensions, an image larger than the process may use,
		/// that is the room left under its address-space limit or the machine's memory, refused
		/// before any pixel is read, truncated data, a gzip checksum that does not match).
		std::unique_ptr<SharedImageSet> load(const std::string& path, std::string* error = nullptr);

		/// Writes the set's images (all of one geometry and pixel type) as the volumes of one file,
		/// compressed for ".nii.gz", with the affine of the placement as sform and, where it is
		/// rigid with scaling, as qform too. The pixels go straight from the images to the file (no
		/// copy); every write and the flush are checked, and the file is renamed over the target
		/// only once it holds all the bytes its header promises. False and a message in error,
		/// with the system's reason, when it fails; the target is then untouched.
		bool save(const SharedImageSet& set, const std::string& path, std::string* error = nullptr);
	}
}
