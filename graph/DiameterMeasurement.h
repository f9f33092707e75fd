// DiameterMeasurement.h - the ring search that measures the vessel diameter around every edge of a
// graph in a label image, writing the edge feature "diameter".
#pragma once

#include "graph/Graph.h"
#include "graph/MeasuringFrame.h"
#include "sdk/lib/SharedImage.h"

#include <Eigen/Core>

#include <unordered_map>
#include <vector>

namespace Tervanix
{
	/// The radius search of one edge. In the plane through the centre normal to the edge, rings of
	/// rays of radius step, 2 step, ... are sampled until a ray leaves the labelled region; the
	/// crossing of that ray is refined by bisection. A ray that leaves the image first ends the
	/// search with the last complete ring.
	template <typename T>
	class RadiusEstimator
	{
	public:
		explicit RadiusEstimator(const MeasuringFrame<T>& frame)
			: m_frame(frame)
		{
		}

		/// The radius around centre m (graph coordinates) normal to the unit direction d. An edge of
		/// zero length has no plane to search and gets 0, as do centres outside the image.
		double operator()(const Eigen::Vector3d& m, const Eigen::Vector3d& d) const;

	private:
		/// cos and sin of i * 2 pi / n for every ray i of a ring of n rays.
		const std::vector<Eigen::Vector2d>& ringDirections(int n) const;

		const MeasuringFrame<T>& m_frame;
		// Every edge samples the same ring sizes, so the trigonometry is done once per call.
		mutable std::unordered_map<int, std::vector<Eigen::Vector2d>> m_rings;
		mutable std::size_t m_cachedDirections = 0;
		mutable std::vector<Eigen::Vector2d> m_scratch;
	};

	/// Measures every edge (RadiusEstimator, diameter = 2 radius) into the edge feature "diameter",
	/// created with default 0 when missing; with averageZeroEdges, then fills edges left at exactly
	/// 0 from their neighbourhood (fillZeroEdgesWithNeighborAverage); an edge still at 0 is
	/// measured at its two ends (MeasuringFrame::measureZeroEdgesAtTheirEnds). Returns the feature index, or
	/// -1, writing nothing, when the image has no CPU memory of element type T.
	///
	/// A label image whose geometry cannot be searched (spacing not finite and positive, absurdly
	/// uneven spacing, non-finite matrices, no pixels) gives every edge 0, and a warning is logged.
	template <typename T>
	int computeDiametersImpl(Graph& graph, const SharedImage& labels, bool averageZeroEdges, double threshold);

	extern template class RadiusEstimator<unsigned char>;
	extern template class RadiusEstimator<unsigned short>;
	extern template class RadiusEstimator<float>;
	extern template class RadiusEstimator<char>;
	extern template class RadiusEstimator<short>;
	extern template class RadiusEstimator<int>;
	extern template class RadiusEstimator<unsigned int>;
	extern template class RadiusEstimator<double>;
	extern template int computeDiametersImpl<unsigned char>(Graph&, const SharedImage&, bool, double);
	extern template int computeDiametersImpl<unsigned short>(Graph&, const SharedImage&, bool, double);
	extern template int computeDiametersImpl<float>(Graph&, const SharedImage&, bool, double);
	extern template int computeDiametersImpl<char>(Graph&, const SharedImage&, bool, double);
	extern template int computeDiametersImpl<short>(Graph&, const SharedImage&, bool, double);
	extern template int computeDiametersImpl<int>(Graph&, const SharedImage&, bool, double);
	extern template int computeDiametersImpl<unsigned int>(Graph&, const SharedImage&, bool, double);
	extern template int computeDiametersImpl<double>(Graph&, const SharedImage&, bool, double);

	namespace detail
	{
		/// Writes 0 into the feature of every edge and logs why the image could not be searched.
		void zeroDiametersOfUnsearchableImage(Graph& graph, int featureIndex, const std::string& problem);
	}
}
