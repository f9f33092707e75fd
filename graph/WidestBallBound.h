// WidestBallBound.h - the run-time note that the centerline extraction leaves on its graph: how wide
// a ball its label holds at most, so that measuring diameters on that label need not seek it again.
#pragma once

#include "sdk/lib/DataComponentBase.h"
#include "sdk/lib/TypedImage.h"

#include <Eigen/Core>

namespace Tervanix
{
	class SharedImage;

	/// No ball wider than radius (world units) fits in the label whose box in the world is [boxMin,
	/// boxMax]. With isBall, radius is the label's widest ball itself, which the extraction finds
	/// where its working grid is made of the label's voxels (widestBallOfLabel); otherwise only a
	/// bound from a coarser grid, a grid voxel wider than the extraction's distance image shows.
	/// Only a label of the same box, taken as vessel at the threshold the extraction took or above,
	/// holds to it. voxel is that label's coarsest spacing (world units): a label measured on voxels
	/// split from it still has the label's voxel on each side of the ball. Never stored, copied or
	/// compared. With ofUnclosedSlice, radius is the ball of a single slice on its own pixels,
	/// which also holds where that slice is measured closed: the closing's wider balls at forks do
	/// not make it another label's.
	class WidestBallBound : public TemporaryDataComponent
	{
	public:
		WidestBallBound(double radius, const Eigen::Vector3d& boxMin, const Eigen::Vector3d& boxMax, bool isBall, double voxel = 0.0, bool ofUnclosedSlice = false);

		/// The bound for the label image measured at threshold (whole-number images compare with its
		/// floor), or a negative value when it does not hold for that label.
		double radiusFor(const SharedImage& labels, double threshold, bool integral) const;
		/// Whether the bound is the label's widest ball, not only a bound from a coarser grid.
		bool isBall() const { return m_isBall; }
		/// The coarsest spacing of the label the extraction read.
		double voxel() const { return m_voxel; }
		/// Whether the ball is a single slice's before the closing its measuring mask is made with.
		bool isOfUnclosedSlice() const { return m_ofUnclosedSlice; }

	private:
		double m_radius;
		Eigen::Vector3d m_boxMin, m_boxMax;
		bool m_isBall;
		double m_voxel;
		bool m_ofUnclosedSlice;
	};

	/// The widest ball of label (vessel: non-zero bytes, values above 0.5 and finite otherwise, in
	/// any channel): the largest distance (world units) of a vessel voxel's centre to the centre of
	/// one that is background or beyond the label. distance is the distance image of closed, the
	/// label on a grid of its own voxels (offset is the label's index of the grid's first voxel),
	/// closed; deepest is its largest value on closed. The closing only adds voxels, so distance
	/// bounds the label's own. Closed, vessels a voxel apart are one and a junction's corners are
	/// filled: its balls are wider than the label's. The deepest voxels are looked at from the
	/// deepest down, until one is no deeper than the ball found; after maxLooked, or a hundred
	/// million voxels read, the next one's depth bounds the rest.
	double widestBallOfLabel(const TypedImage<float>& distance, const TypedImage<unsigned char>& closed, double deepest, const MemImage& label, const Vector3i64& offset, int maxLooked = 64);
}
