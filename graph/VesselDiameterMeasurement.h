// VesselDiameterMeasurement.h - the vessel diameter: 36 rays per edge followed outward ring by ring,
// reduced by a trimmed mean whose upper cut widens with their spread.
#pragma once

#include "graph/Graph.h"
#include "graph/MeasuringFrame.h"
#include "sdk/lib/SharedImage.h"

#include <Eigen/Core>

#include <array>
#include <optional>
#include <span>
#include <vector>

namespace Tervanix
{
	/// The radius search of one edge: 36 rays at fixed angles in the plane normal to the edge, each
	/// extended ring by ring while it stays inside the image and above the threshold (a ray that
	/// fails on the first ring is tried half a step out); where a ray
	/// leaves the vessel, its crossing is refined by bisection between its last two rings. The search
	/// ends at the search bound or when 3 or fewer rays are still growing. Up to twice the rays are
	/// then followed again from the centre of the section they found (at most one step from the
	/// edge's middle), as the upper cut would drop the far rays of a centre off the axis. The radius is the mean
	/// of the positive ray radii after cutting the lowest 5 % and the highest 5 % to 60 %, the upper
	/// cut widening with the spread of the radii beyond one step, the spread that the voxels'
	/// steps give any section.
	template <typename T>
	class VesselRadiusEstimator
	{
	public:
		static constexpr int numRays = 36;
		static constexpr double lowerCutFraction = 0.05;
		static constexpr double leastUpperCutFraction = 0.05;
		static constexpr double greatestUpperCutFraction = 0.6;

		explicit VesselRadiusEstimator(const MeasuringFrame<T>& frame);

		/// One section's radius, and whether the image's faces cut it: on some line through the
		/// centre both rays left the image before they met the vessel's wall.
		struct Section
		{
			double radius = 0.0;
			bool cut = false;
		};

		/// The radius around centre m (graph coordinates) normal to the unit direction d; 0 for an
		/// edge of zero length.
		double operator()(const Eigen::Vector3d& m, const Eigen::Vector3d& d) const { return section(m, d).radius; }

		/// As operator(), with whether the faces cut the section.
		Section section(const Eigen::Vector3d& m, const Eigen::Vector3d& d) const;

		/// A ray that left the image before the vessel says nothing of the wall beyond the face: it
		/// takes the radius of its opposite ray (ray k + numRays / 2) where that one met the wall, and
		/// counts for nothing (0) where both left. Returns the number of lines on which both left;
		/// when every line did, the radii stay as they are (the part inside is all there is).
		static int standInForRaysLeavingTheImage(std::span<double> radii, std::span<const bool> left);

		/// The trimmed mean of the ray radii; radii that are not positive (or NaN) do not count. The
		/// spread that widens the upper cut is (largest - smallest - grain) / largest, at least 0.
		static double trimmedMean(std::span<const double> radii, double grain = 0.0);

	private:
		const MeasuringFrame<T>& m_frame;
		std::array<Eigen::Vector2d, numRays> m_directions;
	};

	/// The radius of the largest ball inside the vessel (voxels above the threshold): the largest
	/// distance of a vessel voxel's centre to the nearest background voxel's centre, in the units
	/// of the spacing. 0 without vessel voxels; infinite when no voxel is background.
	template <typename T>
	double largestInscribedRadius(const TypedImage<T>& image, double threshold);

	/// largestInscribedRadius of a label known to hold a ball of radius known (at least 0), without
	/// the distance transform of the whole image: only where a wider ball may fit is measured.
	template <typename T>
	double largestInscribedRadiusAbove(const TypedImage<T>& image, double threshold, double known);

	/// Measures every edge into the edge feature "diameter" (created with default 0 when missing; an
	/// edge whose section the image's faces cut takes the diameter of the nearest edge along its
	/// vessel whose section is whole, when there is one before a junction),
	/// no larger than twice the sum of the label's largest inscribed radius and its coarsest spacing (rays
	/// along the diagonals of a checkerboard or of noise run on where no vessel is that wide; the
	/// radius is the WidestBallBound that the graph carries for the label, when it does),
	/// fills exact zeros from the neighbourhood when averageZeroEdges is set, measures those still
	/// at 0 at their two ends (MeasuringFrame::measureZeroEdgesAtTheirEnds), then clamps and
	/// smooths the diameters along every segment (GraphUtils::clampAndSmoothEdgeFeature with the
	/// factor 1.1). Returns the feature index, or -1, writing nothing, when the image has no CPU
	/// memory of element type T. An image whose geometry cannot be searched gives 0 (logged).
	template <typename T>
	int computeVesselDiametersImpl(Graph& graph, const SharedImage& labels, bool clampEdges, std::optional<int> slidingAverage, bool averageZeroEdges, double threshold);

	extern template class VesselRadiusEstimator<unsigned char>;
	extern template class VesselRadiusEstimator<unsigned short>;
	extern template class VesselRadiusEstimator<float>;
	extern template class VesselRadiusEstimator<char>;
	extern template class VesselRadiusEstimator<short>;
	extern template class VesselRadiusEstimator<int>;
	extern template class VesselRadiusEstimator<unsigned int>;
	extern template class VesselRadiusEstimator<double>;
	extern template double largestInscribedRadius<unsigned char>(const TypedImage<unsigned char>&, double);
	extern template double largestInscribedRadius<unsigned short>(const TypedImage<unsigned short>&, double);
	extern template double largestInscribedRadius<float>(const TypedImage<float>&, double);
	extern template double largestInscribedRadiusAbove<unsigned char>(const TypedImage<unsigned char>&, double, double);
	extern template double largestInscribedRadiusAbove<unsigned short>(const TypedImage<unsigned short>&, double, double);
	extern template double largestInscribedRadiusAbove<float>(const TypedImage<float>&, double, double);
	extern template int computeVesselDiametersImpl<unsigned char>(Graph&, const SharedImage&, bool, std::optional<int>, bool, double);
	extern template int computeVesselDiametersImpl<unsigned short>(Graph&, const SharedImage&, bool, std::optional<int>, bool, double);
	extern template int computeVesselDiametersImpl<float>(Graph&, const SharedImage&, bool, std::optional<int>, bool, double);
	extern template int computeVesselDiametersImpl<char>(Graph&, const SharedImage&, bool, std::optional<int>, bool, double);
	extern template int computeVesselDiametersImpl<short>(Graph&, const SharedImage&, bool, std::optional<int>, bool, double);
	extern template int computeVesselDiametersImpl<int>(Graph&, const SharedImage&, bool, std::optional<int>, bool, double);
	extern template int computeVesselDiametersImpl<unsigned int>(Graph&, const SharedImage&, bool, std::optional<int>, bool, double);
	extern template int computeVesselDiametersImpl<double>(Graph&, const SharedImage&, bool, std::optional<int>, bool, double);
}
