// EndsToFaces.h - where a centerline's ends go: on to the image's faces where the vessel leaves the image, and into the middle of the vessel's section.
#pragma once

#include <Eigen/Core>

#include <cstddef>
#include <vector>

namespace Tervanix
{
	class Graph;
	class ImageDescriptorWorld;
	class SharedImageSet;
	template <typename T>
	class TypedImage;

	namespace detail
	{
		/// A vessel cut by the image's face looks to the thinning like a vessel ending flat there:
		/// its axis stops about a radius short of the face, so every length would depend on the crop.
		/// An end point E is carried on when the course of its path (from the node about four radii
		/// back, or the junction before that, to E) reaches a face of the image within the largest
		/// distance value met on that stretch (the radius) plus grain and allowance (a bump of a
		/// rough surface, which the radius reads short of), and every point of that
		/// course up to the face lies in the vessel (a distance voxel above 0): new nodes about
		/// grain apart, with E's features and its edge's, run to the plane of the face's voxel
		/// centres, onto the vessel's axis there: the line through the centroids of two whole
		/// sections (see centreEndsOnSections), at the course's far node and as near E as the
		/// faces leave one whole, carried on to the face. Where no two are whole, to the centroid
		/// of the section on the face. They take the free ids below the graph's highest, so that
		/// its id table does not grow. A round end or one that turns along a face runs into
		/// background first or meets no face so near, and stays. Axes of one voxel (a 2-d image's
		/// z) have no faces here.
		/// distance: the float distance image of the label (world frame of its own); image: the
		/// label image's geometry; grain: the distance image's voxel, graph units (millimetres).
		void extendEndsToFaces(Graph& graph, const SharedImageSet& distance, const ImageDescriptorWorld& image, double grain, double allowance);
		/// The same for the pieces without a junction that the pruning would delete (shorter than
		/// sensitivity times the largest distance value at their edges' midpoints) and whose both
		/// ends reach faces, and only for them: a thick vessel crossing a short crop thins to a piece
		/// shorter than its radius, as a speck does; carried to the faces first, it is as long as the
		/// crop. Every other end waits for extendEndsToFaces, after the hooks are trimmed.
		void extendShortCrossingPiecesToFaces(Graph& graph, const SharedImageSet& distance, const ImageDescriptorWorld& image, double grain, double allowance, double sensitivity);
		/// The thinning ends a rough vessel where the last ball fits, which wanders a voxel or two
		/// off the axis toward a bump. Each end point moves, sideways to its course (as above), to
		/// the centroid of its vessel's section: the label voxels within a slab three grain thick
		/// across the course, whose far face passes through the end, connected to the slab's
		/// middle. The section is whole when it lies within the reach of the vessel's far wall from
		/// an end half the radius off the axis, and two grain beyond (a short branch's slab that
		/// cuts its parent is not), and more than half a grain inside the image's faces (which may
		/// have cut a side off it). An end stays where its section is not whole, or its centroid
		/// lies less than a quarter grain away, more than half the radius (and a grain) away, or
		/// outside the label. Where the path runs straight beside the axis by the voxels' steps
		/// alone (half a voxel off along a vessel of even width), its nodes come along, each by the
		/// end's shift weighted from 1 at the end down to 0 at the course's far node, so that the
		/// end does not hook; a path carried to a face comes onto the axis there so too. The
		/// working grid's voxels: on a grid coarser than the label, the extraction centres every
		/// node on the label itself instead.
		void centreEndsOnSections(Graph& graph, const SharedImageSet& distance, const ImageDescriptorWorld& image, double grain, double allowance);
		/// A vessel cut flat inside the image (a label cut by a region of interest) is a cut vessel
		/// as at a face: an end point a grain deep in a vessel of two grain radius or more,
		/// whose course (as above) meets the label's own wall (not the image's face) within the
		/// radius, a bump and two grain, where the last section is whole (reached at 0.6 of the
		/// radius all round, 0.8 under four grain, and its layer at least 0.7 times as full as one
		/// behind the end, see flatEndReach: a round cap has narrowed to its tip) and centred on the
		/// course within half the radius, is carried along the course to the middle of that
		/// section, by new nodes about grain apart.
		void extendEndsToFlatSections(Graph& graph, const SharedImageSet& distance, const ImageDescriptorWorld& image, double grain, double allowance);
		/// Where the label meets a face of the image in a vessel's whole section: a patch of the
		/// face's plane of voxel centres, read on a grid of grain, that no other face cuts, at least
		/// two grain wide, filled and no more than three times as long as wide, as a cut vessel's
		/// ellipse is (not the strip a vessel along the face grazes).
		struct FaceSection
		{
			int axis;
			bool far;	// the face of the last voxels along axis
			Eigen::Vector2d middle;	// on the face's grid of grain (see endOnEveryFaceSection)
			std::size_t count;	// grid cells
			double length;	// the section's longest axis, graph units
		};
		/// The face sections of the label `mask` (the closed label on the distance image's grid),
		/// read before the mask goes: the distance image's pages of background were never written.
		std::vector<FaceSection> findFaceSections(const Graph& graph, const SharedImageSet& distance, const TypedImage<unsigned char>& mask, const ImageDescriptorWorld& image,
			double grain);
		/// Every vessel that the image's faces cut has an end on its section: where no node lies
		/// within half a grain of the face on one of `sections`, the section's middle is joined to
		/// the graph along the middles of the sections parallel to the face, two grain apart
		/// inward, as long as they are no more than 1.5 times as large as the face's (a sac's wall
		/// bulging through the face widens at once, and is left), up to a node within a grain of
		/// one; from there straight through the vessel to the nearest node ahead (within 60
		/// degrees of that course) or an end point on the section, by new nodes about grain apart.
		/// Run after the cleaning, which may have cut off a short stub between the face and a sac
		/// as one of the sac's spurs.
		void endOnEveryFaceSection(Graph& graph, const SharedImageSet& distance, const ImageDescriptorWorld& image, double grain, const std::vector<FaceSection>& sections);
	}
}
