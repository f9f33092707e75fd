// DiameterMeasurement.cpp - ring search of the vessel radius around each edge. Per edge the cost is
// about (3 pi / 2) (radius / step)^2 samples, each a few multiply-adds and one voxel read.
#include "graph/DiameterMeasurement.h"

#include "graph/ZeroDiameterFill.h"
#include "frame/PluginLog.h"

#include <algorithm>
#include <cmath>

namespace Tervanix
{
	namespace
	{
		/// At most this many ray directions are kept between rings (16 bytes each).
		constexpr std::size_t maxCachedDirections = std::size_t(1) << 20;
		/// Rings searched before whole rings may be skipped through solid regions.
		constexpr int s_ringsBeforeSkipping = 16;
	}

	template <typename T>
	const std::vector<Eigen::Vector2d>& RadiusEstimator<T>::ringDirections(int n) const
	{
		if (auto it = m_rings.find(n); it != m_rings.end())
			return it->second;
		const bool keep = m_cachedDirections + static_cast<std::size_t>(n) <= maxCachedDirections;
		std::vector<Eigen::Vector2d>& table = keep ? m_rings[n] : m_scratch;
		table.resize(static_cast<std::size_t>(n));
		for (int i = 0; i < n; ++i)
		{
			const double angle = i * 6.283185307179586 / n;
			table[static_cast<std::size_t>(i)] = Eigen::Vector2d(std::cos(angle), std::sin(angle));
		}
		if (keep)
			m_cachedDirections += static_cast<std::size_t>(n);
		return table;
	}

	template <typename T>
	double RadiusEstimator<T>::operator()(const Eigen::Vector3d& m, const Eigen::Vector3d& d) const
	{
		using Sample = typename MeasuringFrame<T>::Sample;
		// Without a direction every ray would sample the centre itself, and the "rings" would grow
		// to the image's diagonal: there is no cross-section to measure.
		if (!(d.squaredNorm() > 0.0))
			return 0.0;
		Eigen::Vector3d u, w;
		MeasuringFrame<T>::inPlaneAxes(d, u, w);
		const double step = m_frame.step();
		const double maxRadius = m_frame.maxRadius();
		if (!(maxRadius > step))
			return 0.0;

		// Sampling is affine, so the ring is laid out directly in pixel coordinates.
		const Eigen::Vector3d centre = m_frame.toPixel(m);
		const Eigen::Vector3d pu = m_frame.linear() * u;
		const Eigen::Vector3d pw = m_frame.linear() * w;

		// Half-extent per pixel axis of a ring of radius 1.
		const Eigen::Vector3d extent = (pu.array().square() + pw.array().square()).sqrt();

		double previous = 0.0;
		double r = step;
		for (int ring = 0;; ++ring)
		{
			// Deep inside a solid region (a vessel wider than the rings so far, or an image that is
			// foreground everywhere) whole rings can be passed without sampling: the outcome is the
			// same, every ray would pass. Small searches never ask.
			if (ring >= s_ringsBeforeSkipping)
			{
				const Eigen::Vector3d reach = r * extent + Eigen::Vector3d::Constant(1e-9 * (1.0 + r));
				if (m_frame.isSolid(centre - reach, centre + reach))
				{
					previous = r;
					r += step;
					if (maxRadius <= r)
						return previous;
					continue;
				}
			}
			// 3 pi r / step rays: about two thirds of a step apart along the ring. The ratio is
			// bounded by the frame, so the count fits an int.
			const int n = std::max(20, static_cast<int>(std::floor(9.42477796076938 * r / step)));
			const std::vector<Eigen::Vector2d>& directions = ringDirections(n);
			for (const Eigen::Vector2d& cs : directions)
			{
				const Eigen::Vector3d e = cs.x() * pu + cs.y() * pw;
				const Sample s = m_frame.classifyPixel(centre + r * e);
				if (s == Sample::Above)
					continue;
				if (s == Sample::Outside)
					return previous;
				// The ray crossed the boundary between the last ring and this one: bisect.
				double lo = previous;
				double hi = r;
				for (int k = 0; k < 5; ++k)
				{
					const double mid = (lo + hi) * 0.5;
					// A bisection sample outside the image counts as outside the vessel.
					if (m_frame.classifyPixel(centre + mid * e) == Sample::Above)
						lo = mid;
					else
						hi = mid;
				}
				return lo;
			}
			previous = r;
			r += step;
			if (maxRadius <= r)
				return previous;
		}
	}

	namespace detail
	{
		void zeroDiametersOfUnsearchableImage(Graph& graph, int featureIndex, const std::string& problem)
		{
			logFormat(Log::Warning, "", "Cannot measure diameters in the label image: {}. Every edge gets the diameter 0.", problem);
			graph.editEachEdge([featureIndex](Graph::EdgeInfo& edge, unsigned long, unsigned long) { edge.features[static_cast<std::size_t>(featureIndex)] = 0.0; });
		}
	}

	template <typename T>
	int computeDiametersImpl(Graph& graph, const SharedImage& labels, bool averageZeroEdges, double threshold)
	{
		const MeasuringFrame<T> frame(labels, graph, threshold);
		if (!frame.hasImage())
			return -1;
		const int index = graph.getOrCreateEdgeFeatureIdx("diameter", 0.0);
		if (!frame.isUsable())
		{
			detail::zeroDiametersOfUnsearchableImage(graph, index, frame.problem());
			return index;
		}

		const RadiusEstimator<T> estimateRadius(frame);
		graph.editEachEdge([&](Graph::EdgeInfo& edge, const Graph::NodeInfo& a, const Graph::NodeInfo& b) {
			Eigen::Vector3d d, m;
			MeasuringFrame<T>::edgeFrame(a.position, b.position, d, m);
			edge.features[static_cast<std::size_t>(index)] = 2.0 * estimateRadius(m, d);
		});
		if (averageZeroEdges)
			fillZeroEdgesWithNeighborAverage(graph, index);
		frame.measureZeroEdgesAtTheirEnds(graph, index, estimateRadius, [](double diameter) { return diameter; });
		return index;
	}

	template class RadiusEstimator<unsigned char>;
	template class RadiusEstimator<unsigned short>;
	template class RadiusEstimator<float>;
	template class RadiusEstimator<char>;
	template class RadiusEstimator<short>;
	template class RadiusEstimator<int>;
	template class RadiusEstimator<unsigned int>;
	template class RadiusEstimator<double>;
	template int computeDiametersImpl<unsigned char>(Graph&, const SharedImage&, bool, double);
	template int computeDiametersImpl<unsigned short>(Graph&, const SharedImage&, bool, double);
	template int computeDiametersImpl<float>(Graph&, const SharedImage&, bool, double);
	template int computeDiametersImpl<char>(Graph&, const SharedImage&, bool, double);
	template int computeDiametersImpl<short>(Graph&, const SharedImage&, bool, double);
	template int computeDiametersImpl<int>(Graph&, const SharedImage&, bool, double);
	template int computeDiametersImpl<unsigned int>(Graph&, const SharedImage&, bool, double);
	template int computeDiametersImpl<double>(Graph&, const SharedImage&, bool, double);
}
