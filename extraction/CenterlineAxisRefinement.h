// CenterlineAxisRefinement.h - moves the nodes of a centerline found on a coarse working grid onto
// the vessel's axis as the label shows it at its own, finer resolution.
#pragma once

#include <cstddef>

namespace Tervanix
{
	class Graph;
	class SharedImage;

	namespace detail
	{
		/// A centerline thinned on a grid coarser than the image has its nodes at that grid's voxel
		/// centres, up to about a grid voxel off the axis, and diameters measured around such nodes
		/// read low. This step moves every node to the centre of the vessel's cross-section in the
		/// label at its own resolution: in the plane through the node normal to the chain's
		/// direction there (from its neighbours along the graph), rays find the boundary of the
		/// section, and the node goes to the section's centroid (of the area the rays enclose; in a
		/// single slice the section is the line across the vessel, and the node goes to its middle).
		///
		/// A node is not centred on its own section when that is no clean vessel section: the node
		/// lies outside the label, a ray from the centre runs more than twice as far as the rays'
		/// median (the plane cuts into another vessel), the centre lies farther than one working
		/// voxel away (no error of the grid is that large), or, in a volume, the section would reach
		/// into the largest ball inside the vessels at a junction nearby (its plane cuts the
		/// junction's widest vessel, pulling the centre towards it). Such nodes, and the
		/// junctions, follow their neighbours: each takes the mean move of its neighbours, repeated
		/// until the moves settle, so that the centred chains run smoothly into the junctions. A node
		/// never moves to a point outside the label. Ids, edges and features stay.
		class CenterlineAxisRefinement
		{
		public:
			/// label: the extraction's 8-bit mask (vessel where channel 0 is not 0) with its geometry;
			/// workingSpacing: the spacing of the grid on which the nodes were found.
			CenterlineAxisRefinement(const SharedImage& label, double workingSpacing);

			/// Moves the nodes of the graph (coordinates as its matrixToWorld places them); returns
			/// how many moved. Nothing moves when the label cannot be read.
			std::size_t apply(Graph& graph) const;

		private:
			const SharedImage& m_label;
			double m_workingSpacing;
		};
	}
}
