// CenterlineAxisRefinement.cpp - each node to the centroid of its vessel's cross-section in the
// label at the label's own resolution.
//
// Computes: node positions on the vessels' axes; nodes whose section is no clean vessel section
//   (junctions and the nodes beside them among them) follow the moves of their neighbours.
// Inputs: the centerline graph, the 8-bit label it was extracted from, the working spacing.
// Result: positions changed in place; ids, edges and features unchanged.
// Cost: per node up to kRounds rings of kRays rays, each stepped at half the image's finest spacing
//   out to the section's boundary; O(nodes * rays * radius / step) samples, on all threads for
//   large graphs; per junction three rings and a walk along its chains; the following passes
//   O(kFollowPasses * nodes not centred).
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
		/// Rounds in which the nodes without a section of their own take their neighbours' moves, and
		/// the change (in image voxels) below which those moves have settled.
		constexpr int kFollowPasses = 200;
		constexpr double kSettled = 1e-3;

		/// A vessel's section around a node: its centre and its radius (the median ray from there).
		struct Section
		{
			Eigen::Vector3d centre;
			double radius;
		};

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
			std::optional<Section> crossSection(const Eigen::Vector3d& p, const Eigen::Vector3d& t) const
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
				const double median = radii[kRays / 2];
				if (longest > kLongestRay * median)
					return std::nullopt;
				return Section{c, median};
			}

			/// The middle of the line across a vessel in a single slice, through p along the unit
			/// direction `across`.
			std::optional<Section> lineAcross(const Eigen::Vector3d& p, const Eigen::Vector3d& across) const
			{
				const double ahead = reach(p, across);
				const double behind = reach(p, -across);
				if (!std::isfinite(ahead) || !std::isfinite(behind))
					return std::nullopt;
				return Section{p + 0.5 * (ahead - behind) * across, 0.5 * (ahead + behind)};
			}

			/// About the radius of the largest ball around p inside the vessel: the shortest of the
			/// rays in the planes normal to the given axes; 0 when p lies outside.
			double ballRadius(const Eigen::Vector3d& p, const std::vector<Eigen::Vector3d>& axes) const
			{
				if (!isInside(p))
					return 0.0;
				double shortest = std::numeric_limits<double>::infinity();
				for (const Eigen::Vector3d& axis : axes)
				{
					Eigen::Vector3d u, w;
					Frame::inPlaneAxes(axis, u, w);
					for (int i = 0; i < kRays; ++i)
					{
						const double angle = 2.0 * std::numbers::pi * i / kRays;
						shortest = std::min(shortest, reach(p, std::cos(angle) * u + std::sin(angle) * w));
					}
				}
				return std::isfinite(shortest) ? shortest : 0.0;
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

		// Every section is taken at the positions before any node moved.
		std::vector<std::optional<Section>> sections(n);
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
			if (!flat)
				sections[i] = probe.crossSection(p, *tangent);
			else if (const auto across = direction(frame.acrossInSlice(*tangent)))
				sections[i] = probe.lineAcross(p, *across);
		}

		// Near a junction in a volume a node's section cuts into the junction's widest vessel, whose
		// body reaches as far as the largest ball there: the nodes along each chain out of a junction
		// whose section would reach into that ball are not centred on their own. (The line across a
		// vessel in a slice runs into another vessel only where it is no clean line anyway.)
		const std::vector<Eigen::Vector3d> ballAxes = {Eigen::Vector3d::UnitX(), Eigen::Vector3d::UnitY(), Eigen::Vector3d::UnitZ()};
		std::vector<char> nearJunction(n, 0);
		for (std::size_t j = 0; j < n; ++j)
		{
			if (flat || degree(j) < 3)
				continue;
			const double ball = probe.ballRadius(positions[j], ballAxes);
			for (std::size_t k = 0; k < degree(j); ++k)
			{
				std::size_t previous = j, at = neighbour(j, k);
				for (std::size_t steps = 0; steps < n && degree(at) <= 2; ++steps)
				{
					const double reachOfSection = sections[at] ? sections[at]->radius : ball;
					if ((positions[at] - positions[j]).norm() >= ball + reachOfSection)
						break;
					nearJunction[at] = 1;
					if (degree(at) == 1)
						break;
					const std::size_t next = neighbour(at, 0) == previous ? neighbour(at, 1) : neighbour(at, 0);
					previous = at;
					at = next;
				}
			}
		}

		std::vector<Eigen::Vector3d> moves(n, Eigen::Vector3d::Zero());
		std::vector<char> moved(n, 0);
		for (std::size_t i = 0; i < n; ++i)
		{
			if (!sections[i] || nearJunction[i])
				continue;
			Eigen::Vector3d move = sections[i]->centre - positions[i];
			if (graph.dimension() == Graph::Dimension::TwoD)
				move.z() = 0.0;
			if (move.norm() <= m_workingSpacing && probe.isInside(positions[i] + move))
			{
				moves[i] = move;
				moved[i] = 1;
			}
		}

		// Nodes whose own section told nothing (junctions, and the nodes near them whose sections
		// run into the other vessels) follow the nodes around them that moved: each takes the mean
		// of its neighbours' moves, over and over until the moves settle, so that the chains bend
		// smoothly into the junctions instead of kinking beside them. Nodes with no moved node in
		// reach keep a move of zero.
		std::vector<std::size_t> open;
		for (std::size_t i = 0; i < n; ++i)
			if (!moved[i] && degree(i) > 0)
				open.push_back(i);
		for (int pass = 0; pass < kFollowPasses && !open.empty(); ++pass)
		{
			double change = 0.0;
			for (const std::size_t i : open)
			{
				Eigen::Vector3d sum = Eigen::Vector3d::Zero();
				for (std::size_t k = 0; k < degree(i); ++k)
					sum += moves[neighbour(i, k)];
				const Eigen::Vector3d mean = sum / static_cast<double>(degree(i));
				change = std::max(change, (mean - moves[i]).norm());
				moves[i] = mean;
			}
			if (change < kSettled * finest)
				break;
		}
		std::vector<char> follows(n, 0);
		for (const std::size_t i : open)
			follows[i] = moves[i] != Eigen::Vector3d::Zero() && probe.isInside(positions[i] + moves[i]);

		std::size_t changed = 0;
		std::size_t i = 0;
		graph.editEachNode([&](unsigned long, Graph::NodeInfo& node) {
			if (moved[i] || follows[i])
			{
				node.position = positions[i] + moves[i];
				++changed;
			}
			++i;
		});
		return changed;
	}
}
