// CenterlineAxisRefinement.cpp - each node to the centroid of its vessel's cross-section in the
// label at the label's own resolution.
//
// Computes: node positions on the vessels' axes; nodes whose section is no clean vessel section
//   stay, junctions follow their neighbours.
// Inputs: the centerline graph, the 8-bit label it was extracted from, the working spacing.
// Result: positions changed in place; ids, edges and features unchanged.
// Cost: per node up to kRounds rings of kRays rays, each stepped at half the image's finest spacing
//   out to the section's boundary; O(nodes * rays * radius / step) samples, on all threads for
//   large graphs.
#include "extraction/CenterlineAxisRefinement.h"

#include "graph/Graph.h"
#include "graph/MeasuringFrame.h"
#include "graph/NodeNumbering.h"
#include "sdk/lib/Parallel.h"
#include "sdk/lib/SharedImage.h"

#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

namespace Tervanix::detail
{
	namespace
	{
		using Frame = MeasuringFrame<unsigned char>;

		/// Rays around a node: enough for the centroid of a round section within a few hundredths of
		/// the sampling step.
		constexpr int kRays = 32;
		/// Each round starts from the previous centre; rays from near the centre cross the
		/// boundary at right angles and find it best.
		constexpr int kRounds = 3;
		/// Halvings of the step in which a ray left the vessel.
		constexpr int kBisections = 6;
		/// A ray longer than this many times the rays' median has run out of the node's own section.
		constexpr double kLongestRay = 2.0;

		/// The boundary of a vessel's section around points of the graph, in graph coordinates.
		class SectionProbe
		{
		public:
			SectionProbe(const Frame& frame, double step)
				: m_frame(frame)
				, m_step(step)
				, m_cap(frame.maxRadius())
			{
			}

			bool isInside(const Eigen::Vector3d& p) const { return m_frame.classify(p) == Frame::Sample::Above; }

			/// The distance from c, inside the vessel, along the unit direction e to the vessel's
			/// boundary; infinity when the ray leaves neither the vessel nor the image.
			double reach(const Eigen::Vector3d& c, const Eigen::Vector3d& e) const
			{
				for (double r = 0.0; r < m_cap; r += m_step)
					if (!isInside(c + (r + m_step) * e))
					{
						double lo = r, hi = r + m_step;
						for (int i = 0; i < kBisections; ++i)
						{
							const double mid = 0.5 * (lo + hi);
							(isInside(c + mid * e) ? lo : hi) = mid;
						}
						return 0.5 * (lo + hi);
					}
				return std::numeric_limits<double>::infinity();
			}

			/// The centroid of the section through p normal to the unit tangent t, when the section
			/// is a clean one: every ray ends, and seen from the centre none far beyond the others
			/// (from a point off the centre rays differ widely anyway).
			std::optional<Eigen::Vector3d> sectionCentre(const Eigen::Vector3d& p, const Eigen::Vector3d& t) const
			{
				Eigen::Vector3d u, w;
				Frame::inPlaneAxes(t, u, w);
				Eigen::Vector3d c = p;
				std::array<double, kRays> radii;
				for (int round = 0; round < kRounds; ++round)
				{
					Eigen::Vector3d moment = Eigen::Vector3d::Zero();
					double area = 0.0;
					for (int i = 0; i < kRays; ++i)
					{
						const double angle = 2.0 * std::numbers::pi * i / kRays;
						const Eigen::Vector3d e = std::cos(angle) * u + std::sin(angle) * w;
						const double r = reach(c, e);
						if (!std::isfinite(r))
							return std::nullopt;
						radii[static_cast<std::size_t>(i)] = r;
						// The section as a fan of thin triangles: area r^2 / 2, centroid 2/3 r out.
						area += r * r;
						moment += r * r * r * e;
					}
					if (!(area > 0.0))
						return std::nullopt;
					const Eigen::Vector3d next = c + (2.0 / 3.0) * moment / area;
					const bool settled = (next - c).norm() < 0.05 * m_step;
					c = next;
					if (settled || !isInside(c))
						break;
				}
				const double longest = *std::max_element(radii.begin(), radii.end());
				std::nth_element(radii.begin(), radii.begin() + kRays / 2, radii.end());
				if (longest > kLongestRay * radii[kRays / 2])
					return std::nullopt;
				return c;
			}

			/// The middle of the line across a vessel in a single slice, through p along the unit
			/// direction `across`.
			std::optional<Eigen::Vector3d> lineCentre(const Eigen::Vector3d& p, const Eigen::Vector3d& across) const
			{
				const double ahead = reach(p, across);
				const double behind = reach(p, -across);
				if (!std::isfinite(ahead) || !std::isfinite(behind))
					return std::nullopt;
				return Eigen::Vector3d(p + 0.5 * (ahead - behind) * across);
			}

		private:
			const Frame& m_frame;
			double m_step;
			double m_cap;
		};

		/// The direction of v, or none for a zero or non-finite vector.
		std::optional<Eigen::Vector3d> direction(const Eigen::Vector3d& v)
		{
			const double length = v.norm();
			if (!(length > 0.0) || !std::isfinite(length))
				return std::nullopt;
			return Eigen::Vector3d(v / length);
		}
	}

	CenterlineAxisRefinement::CenterlineAxisRefinement(const SharedImage& label, double workingSpacing)
		: m_label(label)
		, m_workingSpacing(workingSpacing)
	{
	}

	std::size_t CenterlineAxisRefinement::apply(Graph& graph) const
	{
		const Frame frame(m_label, graph, 0.0);
		if (!frame.hasImage() || !frame.isUsable() || !(m_workingSpacing > 0.0))
			return 0;
		const ImageDescriptor& d = m_label.descriptor();
		const bool flat = d.slices == 1;
		const double finest = flat ? std::min(d.spacing.x(), d.spacing.y()) : d.spacing.minCoeff();
		const SectionProbe probe(frame, 0.5 * finest);

		const NodeNumbering numbering(graph);
		const std::size_t n = numbering.size();
		std::vector<Eigen::Vector3d> positions(n);
		std::vector<std::size_t> firstNeighbour(n + 1, 0);
		std::vector<std::size_t> neighbours;
		{
			std::size_t i = 0;
			graph.forEachNode([&](unsigned long, const Graph::NodeInfo& node, const Graph::Adjacency& adjacency) {
				positions[i] = node.position;
				for (const auto& entry : adjacency)
					neighbours.push_back(numbering.index(entry.first));
				firstNeighbour[++i] = neighbours.size();
			});
		}
		auto degree = [&](std::size_t i) { return firstNeighbour[i + 1] - firstNeighbour[i]; };
		auto neighbour = [&](std::size_t i, std::size_t k) { return neighbours[firstNeighbour[i] + k]; };

		// Every node is centred from the positions before any moved.
		std::vector<Eigen::Vector3d> moves(n, Eigen::Vector3d::Zero());
		std::vector<char> moved(n, 0);
		const auto count = static_cast<std::int64_t>(n);
#pragma omp parallel for schedule(dynamic, 16) num_threads(threadsFor(count * kRays * 64))
		for (std::int64_t k = 0; k < count; ++k)
		{
			const auto i = static_cast<std::size_t>(k);
			const Eigen::Vector3d& p = positions[i];
			std::optional<Eigen::Vector3d> tangent;
			if (degree(i) == 2)
				tangent = direction(positions[neighbour(i, 1)] - positions[neighbour(i, 0)]);
			else if (degree(i) == 1)
				tangent = direction(positions[neighbour(i, 0)] - p);
			if (!tangent || !probe.isInside(p))
				continue;
			std::optional<Eigen::Vector3d> centre;
			if (flat)
			{
				if (const auto across = direction(frame.acrossInSlice(*tangent)))
					centre = probe.lineCentre(p, *across);
			}
			else
				centre = probe.sectionCentre(p, *tangent);
			if (!centre || !((*centre - p).norm() <= m_workingSpacing) || !probe.isInside(*centre))
				continue;
			moves[i] = *centre - p;
			if (graph.dimension() == Graph::Dimension::TwoD)
				moves[i].z() = 0.0;
			moved[i] = 1;
		}

		// Junctions, and ends whose section was no clean one, follow the neighbours that moved.
		std::vector<Eigen::Vector3d> followed(n, Eigen::Vector3d::Zero());
		std::vector<char> follows(n, 0);
		for (std::size_t i = 0; i < n; ++i)
		{
			if (moved[i] || degree(i) == 0 || degree(i) == 2)
				continue;
			Eigen::Vector3d sum = Eigen::Vector3d::Zero();
			int from = 0;
			for (std::size_t k = 0; k < degree(i); ++k)
				if (moved[neighbour(i, k)])
				{
					sum += moves[neighbour(i, k)];
					++from;
				}
			if (from > 0 && probe.isInside(positions[i] + sum / from))
			{
				followed[i] = sum / from;
				follows[i] = 1;
			}
		}

		std::size_t changed = 0;
		std::size_t i = 0;
		graph.editEachNode([&](unsigned long, Graph::NodeInfo& node) {
			if (moved[i] || follows[i])
			{
				node.position = positions[i] + (moved[i] ? moves[i] : followed[i]);
				++changed;
			}
			++i;
		});
		return changed;
	}
}
