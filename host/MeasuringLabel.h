// MeasuringLabel.h - the label image in which the host measures the diameters of an extracted
// graph: the input's vessel mask closed as the extraction closes it, at the input's resolution.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace Tervanix
{
	class Algorithm;
	class SharedImageSet;
}

namespace Tervanix::Host
{
	/// Diameters are measured at the input's resolution, on the mask that the extraction sees: an
	/// 8-bit label as it is, any other image thresholded at 0.5. Closing it with the extraction's
	/// ball (converted to input voxels) fills the cavities that the centerlines run through, where
	/// rays starting in a hole would find no vessel at all.
	class MeasuringLabel
	{
	public:
		/// Takes the label set over: once extracted, it is only needed as this mask, so an 8-bit
		/// label is closed in place and any other image is dropped after thresholding. Throws
		/// std::runtime_error when the image has no pixels in memory.
		MeasuringLabel(std::unique_ptr<SharedImageSet> labels, const Algorithm& extraction);
		~MeasuringLabel();
		MeasuringLabel(const MeasuringLabel&) = delete;
		MeasuringLabel& operator=(const MeasuringLabel&) = delete;

		SharedImageSet& set() { return *m_set; }
		/// Radius of the closing ball in input voxels; 0 when the mask was not closed.
		int closingRadius() const { return m_closingRadius; }
		/// Replaces the mask by one of voxels half as large (each voxel split in two along every
		/// axis of the image, the mask interpolated trilinearly and cut at one half; a single
		/// slice stays one slice). A vessel narrower than two voxels
		/// passes no ring of the diameter search, whose first ring lies one voxel out; on the split
		/// voxels it does. Eight times the memory of the mask. False, the mask unchanged, when the
		/// finer mask could not be made (memory).
		bool refine();
		bool isRefined() const { return m_refined; }

		/// How the mask was made, for the summary: "the label image closed with a ball of 2 voxels".
		std::string description() const;

	private:
		std::unique_ptr<SharedImageSet> m_set;
		int m_closingRadius = 0;
		bool m_refined = false;
	};
}
