// FeatureCircles.cpp - ring placement, scaling of the feature values and the chain reduction.
#include "gui/FeatureCircles.h"

#include "gui/GlGraph.h"
#include "graph/Graph.h"
#include "graph/GraphUtils.h"
#include "frame/PluginLog.h"

#include <Eigen/Geometry>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace Tervanix::detail
{
	namespace
	{
		Eigen::Vector3d unit(const Eigen::Vector3d& v)
		{
			const double n = v.norm();
			// A zero vector is returned unchanged instead of being divided by a zero norm.
			return n > 0.0 ? Eigen::Vector3d(v / n) : v;
		}

		// A vector perpendicular to d, picked by the first nonzero component from z down.
		Eigen::Vector3d perpendicular(const Eigen::Vector3d& d)
		{
			Eigen::Vector3d u = Eigen::Vector3d::Zero();
			// In each branch the dot product with d cancels to zero: for d = (0,0,1), u =
			// (1,-1,0). A zero d leaves u zero.
			if (d.z() != 0.0)
				u = Eigen::Vector3d(1, -1, (d.y() - d.x()) / d.z());
			else if (d.y() != 0.0)
				u = Eigen::Vector3d(-1, (d.z() + d.x()) / d.y(), -1);
			else if (d.x() != 0.0)
				u = Eigen::Vector3d((d.y() + d.z()) / d.x(), -1, -1);
			const double n = u.norm();
			return n > 0.0 ? Eigen::Vector3d(u / n) : u;
		}

		// Typical spacing of the graph's nodes: the edge share of the bounds' volume, area or
		// length, whichever the graph spans, so flat and straight graphs get a size too.
		double spacingReference(const Graph& graph)
		{
			const Eigen::Vector3d extent = graph.bounds().extent();
			// Counting at least one edge keeps the division defined for a graph with no edges.
			const int edges = std::max(graph.numEdges(), 1);
			double measure = 1.0;
			int dims = 0;
			// Only the axes the bounds actually span count: an extent of (10, 20, 0) with 5 edges
			// gives measure 200 and dims 2, so (200/5)^(1/2) ≈ 6.32.
			for (int i = 0; i < 3; ++i)
				if (extent[i] > 0.0)
				{
					measure *= extent[i];
					++dims;
				}
			if (dims == 0)
				return 1.0;
			return std::pow(measure / edges, 1.0 / dims);
		}

		unsigned long walkParent(const Graph& graph, unsigned long id, const Graph::EdgeInfo* edge)
		{
			// The parent is the neighbour whose own adjacency entry for id holds this very edge
			// object, compared by address; id itself is returned when no neighbour does.
			for (const auto& entry : graph.neighborhood(id))
			{
				const auto& back = graph.neighborhood(entry.first);
				const auto it = back.find(id);
				if (it != back.end() && it->second && &*it->second == edge)
					return entry.first;
			}
			return id;
		}
	}

	std::vector<ChainRecord> accumulateFeatureAndMidpoints(const Graph* graph, const std::function<double(const std::vector<double>&)>& reduce, int k)
	{
		std::vector<ChainRecord> records;
		if (!graph)
			return records;
		std::vector<Eigen::Vector3d> points;
		std::vector<double> values;
		std::unordered_set<unsigned long> visited;
		unsigned long lastPointId = 0;
		bool anyVisited = false;

		auto closeChain = [&] {
			// An odd count centres the ring on the middle point, with the direction taken from
			// that point's two neighbours: for c = 5, h = 2, that is points[3] - points[1]. An
			// even count centres it between the two middle points: for c = 4, between points[1]
			// and points[2].
			const std::size_t c = points.size();
			const std::size_t h = c / 2;
			ChainRecord r{Eigen::Vector3d::Zero(), reduce(values), Eigen::Vector3d::Zero()};
			if (c % 2 == 1)
			{
				r.centre = points[h];
				// A chain of a single point has no neighbours to give a direction, so its
				// direction stays zero.
				r.direction = c >= 3 ? unit(points[h + 1] - points[h - 1]) : Eigen::Vector3d::Zero();
			}
			else
			{
				r.centre = 0.5 * (points[h - 1] + points[h]);
				r.direction = unit(points[h] - points[h - 1]);
			}
			records.push_back(r);
			values.clear();
		};

		// Each node not yet visited starts a new depth-first walk, so every connected part of the
		// graph is walked once.
		graph->forEachNode([&](unsigned long startId, const Graph::NodeInfo&) {
			if (visited.count(startId))
				return;
			// A new walk shares nothing with the chains of the previous one.
			points.clear();
			values.clear();
			graph->forEachNode(
				[&](unsigned long id, const Graph::NodeInfo& node, const Graph::EdgeInfo* edge) {
					if (edge)
					{
						const unsigned long parent = walkParent(*graph, id, edge);
						// A parent other than the last node pushed means the walk has jumped back
						// to an earlier branch.
						if (points.empty() || lastPointId != parent)
						{
							// After a branch the walk continues elsewhere: the chain starts at the
							// node it comes from, not where the previous chain ended.
							points.assign(1, graph->nodeInfo(parent).position);
							values.clear();
						}
					}
					points.push_back(node.position);
					lastPointId = id;
					const std::size_t degree = graph->entryCount(id);
					// The value is feature k of the edge the walk came in by; it is 0 for a walk's
					// root and for an index out of range.
					const double value = edge && k >= 0 && static_cast<std::size_t>(k) < edge->features.size() ? edge->features[static_cast<std::size_t>(k)] : 0.0;
					// A node with two entries that was reached by an edge extends the chain. A
					// root with two entries, and the very first node of the whole run, add
					// nothing.
					if (degree == 2 && edge)
						values.push_back(value);
					else if (degree == 2 || !anyVisited)
					{
					}
					else
					{
						// Every other node is an end or a branch. It adds its incoming edge's
						// value and then closes the chain.
						if (edge)
							values.push_back(value);
						if (!values.empty())
							closeChain();
						// Only this node is kept, so the next chain starts where this one ended.
						points.erase(points.begin(), points.end() - 1);
					}
					visited.insert(id);
					anyVisited = true;
				},
				startId, Graph::TraversalStrategy::DepthFirst);
		});
		return records;
	}

	void gatherDiameters(const Graph* graph, std::vector<Eigen::Matrix4d>& matrices, std::vector<double>* valuesOut)
	{
		if (!graph)
			return;
		// Without display options, or without a feature name that the graph still has, no rings
		// are drawn.
		const auto* options = graph->components().get<GlGraph::DisplayOptions>();
		if (!options)
			return;
		const auto& circles = options->featureCircleOptions.value();
		if (!circles.featureName.value() || graph->edgeFeatureDescriptors().empty())
			return;
		// A name that the graph no longer has draws no rings.
		const std::optional<int> index = graph->getEdgeFeatureIdx(*circles.featureName.value());
		if (!index)
			return;
		const int k = *index;
		const bool flat = graph->dimension() == Graph::Dimension::TwoD;

		std::vector<Eigen::Vector3d> centres;
		std::vector<double> values;
		std::vector<Eigen::Vector3d> directions;
		// Unsimplified, each edge gets a ring at its midpoint, oriented along the edge; self-loops
		// have no direction and are skipped.
		if (!circles.simplifyLinearChains.value())
		{
			graph->forEachEdge([&](const Graph::EdgeInfo& edge, unsigned long a, const Graph::NodeInfo& na, unsigned long b, const Graph::NodeInfo& nb) {
				if (a == b)
					return;
				Eigen::Vector3d centre = 0.5 * (na.position + nb.position);
				// A flat graph is drawn at z = 0, so its rings are moved there too.
				if (flat)
					centre.z() = 0.0;
				const Eigen::Vector3d d = nb.position - na.position;
				centres.push_back(centre);
				values.push_back(edge.features[static_cast<std::size_t>(k)]);
				directions.push_back(d.squaredNorm() > 0.0 ? Eigen::Vector3d(d / d.norm()) : d);
			});
		}
		else
		{
			// Simplified, each linear chain gets one ring carrying the average of its edge values.
			for (const ChainRecord& r : accumulateFeatureAndMidpoints(graph, GraphUtils::avgReduction, k))
			{
				directions.push_back(r.direction);
				values.push_back(r.value);
				centres.push_back(r.centre);
			}
		}
		if (values.empty())
			return;
		if (directions.size() != centres.size() || directions.size() != values.size())
		{
			logLazy(Log::Error, "", [] { return std::string("Mismatching diameters, normals,points"); });
			return;
		}

		const double vmax = *std::max_element(values.begin(), values.end());
		double ref = 0.0;
		// With a "diameter" feature, the reference size is half the largest diameter, i.e. the
		// largest radius. Otherwise it is the typical node spacing.
		if (const std::optional<int> diameter = graph->getEdgeFeatureIdx("diameter"))
		{
			graph->forEachEdge([&](const Graph::EdgeInfo& edge, unsigned long, unsigned long) { ref = std::max(ref, edge.features[static_cast<std::size_t>(*diameter)]); });
			ref *= 0.5;
		}
		else
			ref = spacingReference(*graph);

		using Mode = GlGraph::DisplayOptions::FeatureCircleOptions::ScalingMode;
		const Mode mode = circles.scalingMode.value();
		for (std::size_t i = 0; i < values.size(); ++i)
		{
			const double x = values[i];
			double scaled = x;
			// RescaledMax maps the largest value to ref: with values 2 and 4 and ref 1, the
			// results are 0.5 and 1. Raw keeps x as it is.
			if (mode == Mode::RescaledMax && vmax != 0.0)
				scaled = x * ref / vmax;
			else if (mode == Mode::Logarithmic && vmax > 0.0)
				// Values at or below 0 get no ring rather than a NaN one.
				scaled = ref * std::log1p(std::max(x, 0.0)) / std::log1p(vmax);
			// The ring's radius is half the scaled value, rounded through float precision.
			const double s = 0.5 * static_cast<double>(static_cast<float>(scaled));
			const Eigen::Vector3d& d = directions[i];
			const Eigen::Vector3d u = perpendicular(d);
			Eigen::Matrix4d m = Eigen::Matrix4d::Zero();
			// Columns 0 and 1 are two axes of length s across the ring's direction, and column 3
			// is the centre. The unit circle in the xy plane therefore becomes a ring of radius s
			// around the edge.
			m.block<3, 1>(0, 0) = s * u;
			m.block<3, 1>(0, 1) = s * u.cross(d);
			m.block<3, 1>(0, 3) = centres[i];
			m(3, 3) = 1.0;
			matrices.push_back(m);
		}
		// The values handed out are the unscaled ones, in the same order as the matrices.
		if (valuesOut)
			*valuesOut = std::move(values);
	}

	std::pair<Eigen::Vector3d, std::string> circleLabel(const Eigen::Matrix4d& circle, const double* value, const std::string& suffix)
	{
		const Eigen::Vector3d c0 = circle.block<3, 1>(0, 0);
		const Eigen::Vector3d c3 = circle.block<3, 1>(0, 3);
		const double r = c0.norm();
		// The first column has the ring's radius as its length, so the point lies on the ring
		// along that axis.
		const Eigen::Vector3d point = r > 0.0 ? Eigen::Vector3d(c3 + r * (c0 / r)) : c3;
		// Without a value, the label shows the ring's diameter: a radius of 1.5 gives "3 "
		// followed by the suffix.
		const double shown = value ? *value : 2.0 * r;
		return {point, fmt::format("{:.3g} {}", shown, suffix)};
	}
}
