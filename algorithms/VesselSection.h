// VesselSection.h - the middle of a vessel's cross-section, read from the distance image of its label.
#pragma once

#include <Eigen/Core>

#include <optional>

namespace Tervanix
{
	template <typename T>
	class TypedImage;

	/// The centroid of the label voxels (distance value above 0) whose centres lie within
	/// thickness / 2 of the plane through `at` normal to `axis` (a unit vector) and within `across`
	/// of the line through `at` along it: the middle of the vessel's cross-section there, where a
	/// skeleton's node may sit a voxel off. Positions in graph coordinates; graphToPixel maps them
	/// to the distance image's pixels. `at` itself when no voxel qualifies.
	Eigen::Vector3d sectionCentre(const TypedImage<float>& distance, const Eigen::Matrix4d& graphToPixel, const Eigen::Vector3d& at, const Eigen::Vector3d& axis, double across,
		double thickness);

	/// Where a vessel whose axis runs through `middle` along `axis` (a unit vector; positions
	/// middle + t axis) ends flat, read on from the axial position `at` in steps of half a grain
	/// (the distance image's voxel, graph units): the axial position of the last point of the axis
	/// in the vessel (a distance value of at least half a grain), when the vessel's last slab
	/// (thickness `slab`) holds at least 0.7 times the voxels of the slab behind `at` (within
	/// `across` of the axis); a round cap holds less than half. -inf when the end is round or the
	/// vessel stops within max(grain, slab). The march stops at four times `across`.
	double flatEndReach(const TypedImage<float>& distance, const Eigen::Matrix4d& graphToPixel, const Eigen::Vector3d& middle, const Eigen::Vector3d& axis, double at,
		double across, double slab, double grain);

	/// A box in some frame (an image's pixels, say): where a section may lie whole.
	struct SectionBox
	{
		Eigen::Matrix4d fromGraph;	// graph positions to the box's frame
		Eigen::Vector3d low, high;
	};

	/// The same, counting only the voxels of the section that are connected, within it, to the
	/// voxel at `at` (a neighbouring vessel within `across` is another section, not part of this
	/// one), each weighted by 1 - its distance from the plane over thickness / 2. None when `at`'s
	/// own voxel is not in the label, when the section reaches within a voxel (the distance
	/// image's largest spacing) of `across` (no closed section of one vessel, as where a branch's
	/// slab cuts its parent), or when it reaches beyond `within` (the image's faces, which may
	/// have cut a side off it).
	std::optional<Eigen::Vector3d> connectedSectionCentre(const TypedImage<float>& distance, const Eigen::Matrix4d& graphToPixel, const Eigen::Vector3d& at,
		const Eigen::Vector3d& axis, double across, double thickness, const SectionBox& within);
}
