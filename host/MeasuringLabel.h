// MeasuringLabel.h - the label image in which the host measures the diameters of an extracted
// graph: the input's vessel mask with its cavities filled, at the input's resolution or finer.
#pragma once

#include <memory>
#include <string>

namespace Tervanix
{
	class Algorithm;
	class SharedImageSet;
}

namespace Tervanix::Host
{
	/// Diameters are measured on the mask that the extraction sees: an 8-bit label as it is, any
	/// other image thresholded at 0.5, +inf as background. Centerlines run through the cavities that the extraction
	/// closes, where rays starting in a hole would find no vessel at all. A volume gets its
	/// enclosed cavities filled, which leaves the vessel surface as it is: a closing would also
	/// fill the dips of a rough surface and make every vessel there wider. A single slice, where a
	/// loop of vessels encloses background, is closed instead with a ball of the extraction's
	/// closeHolesSize in the input's own pixels: converted from the working grid, that ball would
	/// join vessels the input holds apart whenever the grid is much coarser than the pixels.
	class MeasuringLabel
	{
	public:
		/// Takes the label set over: once extracted, it is only needed as this mask, so an 8-bit
		/// label is changed in place and any other image is dropped after thresholding. Throws
		/// std::runtime_error when the image has no pixels in memory.
		MeasuringLabel(std::unique_ptr<SharedImageSet> labels, const Algorithm& extraction);
		~MeasuringLabel();
		MeasuringLabel(const MeasuringLabel&) = delete;
		MeasuringLabel& operator=(const MeasuringLabel&) = delete;

		SharedImageSet& set() { return *m_set; }
		/// Radius of the closing ball in input voxels; 0 when the mask was not closed.
		int closingRadius() const { return m_closingRadius; }
		/// The input's coarsest spacing (in the image plane for a single slice): diameters below a
		/// few of these are measured on finer voxels.
		double voxelSize() const { return m_voxelSize; }

		/// Replaces the mask by one of voxels about half the finest spacing along every axis (each
		/// voxel split in two along its finest axes, thick slices into more; a single slice stays
		/// one slice), set where the mask interpolated trilinearly reaches 2/5. A vessel narrower
		/// than two voxels passes no ring of the diameter search, whose first ring lies one voxel
		/// out; on the split voxels it does. The interpolated mask's half level cuts the corners of
		/// a round vessel a few voxels across and lies inside its surface, so that such vessels
		/// measure 5 to 15 % narrow; its 2/5 level brings round tubes 3 to 12 voxels across within
		/// 4 % and keeps a narrowing's waist from reading wide. Eight times the memory of the mask
		/// for cubic voxels (four times for a slice, 20 times for slices 2.5 times as thick as the
		/// pixels are wide), of which only the rows near a vessel are written. False, the mask
		/// unchanged, when the finer mask could not be made or would take more than half of the
		/// machine's memory.
		bool refine();
		bool isRefined() const { return m_refined; }
		/// Bytes of the mask on split voxels, made or to be made.
		double refinedBytes() const;

		/// How the mask was made, for the summary: "the label image with its enclosed cavities filled".
		std::string description() const;

	private:
		std::unique_ptr<SharedImageSet> m_set;
		int m_closingRadius = 0;
		bool m_filled = false;
		bool m_refined = false;
		double m_voxelSize = 0.0;
	};
}
