// PruneTerminalPathsAlgorithm.cpp - removal of short terminal paths.
//
// Computes: the graph without its short spurs. A terminal path starts at a node with exactly one
//   adjacency entry and runs through nodes of at most two entries up to a junction (three or more
//   entries, never deleted) or its far end. GlobalThreshold deletes a path shorter than
//   "pruningThreshold"; DistanceBased one shorter than "sensitivity" times the largest value of the
//   distance image met at the midpoints of its edges. All walks run on the unchanged graph; the
//   nodes they collect are deleted afterwards, so the result does not depend on the walk order.
//   removeSurfaceSpurs, for skeletons, deletes a terminal path ending at a junction when its end
//   lies no further from that junction than the distance value there plus an allowance, round
//   after round. trimTaperingEnds cuts each terminal path back to the first node on its axis when
//   the radius grows toward it as fast as a cone's (a flat end's hook to the rim, a blob's arm).
// Inputs: one graph; an optional float distance image set (DistanceBased only).
// Result: the input graph changed in place ("inPlace"), or a pruned copy from takeOutput().
// Cost: O(V + E) for the walks (each walk is as long as its spur), plus O(removed * log V).
// Statuses: 0 success (also for an unknown mode value); 2 DistanceBased without a distance image,
//   or with one whose current image has no float pixels in CPU memory, or a threshold or
//   sensitivity that is NaN or negative, or a node position that is not finite (refused with a
//   message; nothing changes).
#include "algorithms/PruneTerminalPathsAlgorithm.h"

#include "graph/GraphErrors.h"
#include "graph/GraphInputs.h"
#include "frame/ParameterRange.h"
#include "frame/PluginLog.h"
#include "graph/GraphUtils.h"
#include "sdk/lib/SharedImageSet.h"

#include <Eigen/Core>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace Tervanix
{
	namespace
	{
		/// The walk along a terminal path from start: at each node of at most two entries that has
		/// an unvisited neighbour, step(id, node, next) is called with the first one and returns
		/// whether to move on to it. Returns the id of the node where the walk stopped: a junction
		/// (three or more entries), the far end of a chain, or the node step declined to leave.
		template <typename Step>
		unsigned long walkTerminalPath(const Graph& graph, unsigned long start, Step&& step)
		{
			unsigned long last = start;
			graph.traverse(start,
				[&](unsigned long id, const Graph::NodeInfo& node, const std::vector<const Graph::NodeInfo*>& candidates,
					const std::vector<unsigned long>&) -> const Graph::NodeInfo* {
					last = id;
					if (graph.entryCount(id) > 2 || candidates.empty())
						return nullptr;
					return step(id, node, *candidates.front()) ? candidates.front() : nullptr;
				});
			return last;
		}

		/// Walks every terminal path of the unchanged graph and then deletes what the walks chose.
		/// At each node X with first candidate N, bound(X, N) is called once; it adds the edge to
		/// the walk's length and returns the length the walk must stay below. X joins the walk's
		/// nodes while length <= bound; a walk whose length ends below its bound is deleted.
		template <typename MakeBound>
		void pruneWalks(Graph& graph, MakeBound makeBound)
		{
			std::set<unsigned long> doomed;
			std::vector<unsigned long> walked;
			graph.forEachNode([&](unsigned long start, const Graph::NodeInfo&, const Graph::Adjacency& adjacency) {
				if (adjacency.size() != 1)
					return;
				walked.clear();
				double length = 0.0;
				double limit = 0.0;
				auto bound = makeBound();
				walkTerminalPath(graph, start, [&](unsigned long id, const Graph::NodeInfo& node, const Graph::NodeInfo& next) {
					length += (next.position - node.position).norm();
					limit = bound(node, next);
					if (length > limit)
						return false;
					walked.push_back(id);
					return true;
				});
				if (limit > length)
					doomed.insert(walked.begin(), walked.end());
			});
			for (unsigned long id : doomed)
				graph.removeNode(id);
		}

		Eigen::Vector3d affine(const Eigen::Matrix4d& m, const Eigen::Vector3d& p)
		{
			return m.topLeftCorner<3, 3>() * p + m.topRightCorner<3, 1>();
		}

		/// The distance image of the set: its current image's float CPU memory, or null.
		const TypedImage<float>* floatDistanceImage(const SharedImageSet* distance)
		{
			const SharedImage* image = distance ? distance->get(-1) : nullptr;
			if (!image || image->descriptor().pixelType != ImageDescriptor::Float)
				return nullptr;
			return image->typedMem<float>();
		}

		/// The distance value at a node, sampled linearly in the distance image.
		class RadiusAt
		{
		public:
			RadiusAt(const Graph& graph, const SharedImageSet& distance, const TypedImage<float>& image)
				: m_graphToPixel(distance.get(-1)->worldToPixelMatrix() * graph.matrixToWorld())
				, m_image(image)
			{
			}
			double operator()(const Graph::NodeInfo& node) const
			{
				const Eigen::Vector3d pixel = affine(m_graphToPixel, node.position);
				return m_image.sample(pixel.x(), pixel.y(), pixel.z(), 0, MemImage::Linear, MemImage::ClampToEdge);
			}

		private:
			Eigen::Matrix4d m_graphToPixel;
			const TypedImage<float>& m_image;
		};
	}

	PruneTerminalPathsAlgorithm::PruneTerminalPathsAlgorithm(Graph& graph, SharedImageSet* distance)
		: m_graph(graph)
		, m_distance(distance)
	{
		m_mode.setParamType(ParamTypeHint::Enumeration);
		m_pruningThreshold.setAttribute("min", "0.0");
		registerParameter(&m_mode);
		registerParameter(&m_pruningThreshold);
		registerParameter(&m_sensitivity);
		registerParameter(&m_inPlace);
		if (m_distance)
		{
			m_mode.setAttribute("values", "GlobalThreshold, DistanceBased");
			m_sensitivity.setAttribute("min", "0.0");
			// The recorded default stays GlobalThreshold.
			m_mode.setValue(Mode::DistanceBased);
		}
		else
		{
			m_mode.setAttribute("values", "GlobalThreshold");
			m_sensitivity.setAttribute("hidden", "true");
		}
	}

	PruneTerminalPathsAlgorithm::~PruneTerminalPathsAlgorithm() = default;

	bool PruneTerminalPathsAlgorithm::createCompatible(const DataList& data, Algorithm** out)
	{
		const auto inputs = oneGraphAndOptionalImageSet(data);
		if (!inputs)
			return false;
		if (out)
			*out = new PruneTerminalPathsAlgorithm(*inputs->graph, inputs->imageSet);
		return true;
	}

	Graph& PruneTerminalPathsAlgorithm::target()
	{
		if (m_inPlace)
			return m_graph;
		m_output = std::make_unique<Graph>(m_graph);
		return *m_output;
	}

	void PruneTerminalPathsAlgorithm::compute()
	{
		// Whatever happens below, a result of an earlier run must not be handed out as this one's.
		m_output.reset();
		m_status = Unknown;
		if (const auto bad = GraphUtils::nonFinitePosition(m_graph))
		{
			logFormat(Log::Error, "", "Pruning terminal paths needs finite node positions, but {}; the graph is unchanged.", *bad);
			m_status = InvalidInput;
			return;
		}

		switch (m_mode.value())
		{
		case Mode::GlobalThreshold:
			if (!valueInDeclaredRange(m_pruningThreshold, m_pruningThreshold))
			{
				m_status = InvalidInput;
				return;
			}
			removeShortTerminalPaths(target(), m_pruningThreshold);
			m_status = Success;
			return;
		case Mode::DistanceBased:
			if (!m_distance || m_distance->empty())
			{
				logLazy(Log::Error, "", [] { return "Distance image not set."; });
				m_status = InvalidInput;
				return;
			}
			if (!floatDistanceImage(m_distance))
			{
				logLazy(Log::Error, "", [] { return "No valid distance image: require PixelType::Float."; });
				m_status = InvalidInput;
				return;
			}
			if (!valueInDeclaredRange(m_sensitivity, m_sensitivity, 0.0))
			{
				m_status = InvalidInput;
				return;
			}
			removePathsDistanceBased(target(), m_distance, m_sensitivity);
			m_status = Success;
			return;
		}
		m_status = Success;
	}

	OwningDataList PruneTerminalPathsAlgorithm::takeOutput()
	{
		OwningDataList list;
		if (!m_inPlace && m_output)
			list.add(std::move(m_output));
		return list;
	}

	void PruneTerminalPathsAlgorithm::removeShortTerminalPaths(Graph& graph, double threshold)
	{
		pruneWalks(graph, [threshold] { return [threshold](const Graph::NodeInfo&, const Graph::NodeInfo&) { return threshold; }; });
	}

	void PruneTerminalPathsAlgorithm::removePathsDistanceBased(Graph& graph, SharedImageSet* distance, double sensitivity)
	{
		const TypedImage<float>* image = floatDistanceImage(distance);
		if (!image)
			return;
		const Eigen::Matrix4d graphToWorld = graph.matrixToWorld();
		const Eigen::Matrix4d worldToPixel = distance->get(-1)->worldToPixelMatrix();
		pruneWalks(graph, [&] {
			// The largest distance met so far along this walk; NaN samples never raise it.
			return [&, maxDistance = 0.0](const Graph::NodeInfo& x, const Graph::NodeInfo& n) mutable {
				const Eigen::Vector3d mid = 0.5 * (affine(graphToWorld, x.position) + affine(graphToWorld, n.position));
				const Eigen::Vector3d pixel = affine(worldToPixel, mid);
				const double sample = image->sample(pixel.x(), pixel.y(), pixel.z(), 0, MemImage::Linear, MemImage::ClampToEdge);
				maxDistance = std::max(maxDistance, sample);
				return sensitivity * maxDistance;
			};
		});
	}

	void PruneTerminalPathsAlgorithm::removeSurfaceSpurs(Graph& graph, SharedImageSet* distance, double allowance)
	{
		const TypedImage<float>* image = floatDistanceImage(distance);
		if (!image)
			return;
		const RadiusAt radiusAt(graph, *distance, *image);
		struct Spur
		{
			unsigned long junction;
			Eigen::Vector3d tip;				// where the spur ends, away from its junction
			double reach;						// straight from the tip to the junction
			std::vector<unsigned long> nodes;	// from the end point on, without the junction
		};
		// A node that the removal of spurs left as an end point carries the tip of the longest of
		// them: the rest of its path is judged by the reach from that tip.
		std::map<unsigned long, Eigen::Vector3d> carried;
		std::vector<unsigned long> starts;
		graph.forEachNode([&](unsigned long id, const Graph::NodeInfo&, const Graph::Adjacency& adjacency) {
			if (adjacency.size() == 1)
				starts.push_back(id);
		});
		std::vector<Spur> spurs;
		while (!starts.empty())
		{
			// All walks of a round run on the unchanged graph: the result does not depend on their order.
			spurs.clear();
			for (unsigned long start : starts)
			{
				const auto it = carried.find(start);
				Spur spur{0, it == carried.end() ? graph.nodeInfo(start).position : it->second, 0.0, {}};
				double pathLength = 0.0;
				bool tooLong = false;
				spur.junction = walkTerminalPath(graph, start, [&](unsigned long id, const Graph::NodeInfo& node, const Graph::NodeInfo& next) {
					pathLength += (next.position - node.position).norm();
					spur.nodes.push_back(id);
					// A bump's spur runs nearly straight out of its vessel, where the distance only
					// grows: a walk twice as long as the value here and the allowance is a vessel.
					tooLong = pathLength > 2.0 * (radiusAt(next) + allowance);
					return !tooLong;
				});
				if (tooLong || graph.entryCount(spur.junction) <= 2)
					continue;	// a path without a junction is a whole piece of vessel, however short
				// The straight reach, not the path: the voxel steps of a skeleton lengthen a path by
				// up to a third, and a knob's spur runs to the knob's centre, inside the vessel's radius.
				spur.reach = (spur.tip - graph.nodeInfo(spur.junction).position).norm();
				if (spur.reach <= radiusAt(graph.nodeInfo(spur.junction)) + allowance)
					spurs.push_back(std::move(spur));
			}
			// Spurs in order of their junction, the longest first: where every entry of a junction
			// leads to a spur, the longest stays, so that the piece keeps a line.
			std::sort(spurs.begin(), spurs.end(), [](const Spur& a, const Spur& b) {
				if (a.junction != b.junction)
					return a.junction < b.junction;
				return a.reach != b.reach ? a.reach > b.reach : a.nodes.front() < b.nodes.front();
			});
			starts.clear();
			for (std::size_t first = 0; first < spurs.size();)
			{
				std::size_t last = first + 1;
				while (last < spurs.size() && spurs[last].junction == spurs[first].junction)
					++last;
				const unsigned long junction = spurs[first].junction;
				const bool keepLongest = last - first == graph.entryCount(junction);
				for (std::size_t k = keepLongest ? first + 1 : first; k < last; ++k)
					for (unsigned long id : spurs[k].nodes)
						graph.removeNode(id);
				if (!keepLongest && graph.entryCount(junction) == 1)
				{
					carried[junction] = spurs[first].tip;
					starts.push_back(junction);
				}
				first = last;
			}
		}
	}

	PruneTerminalPathsAlgorithm::StoppedWalks PruneTerminalPathsAlgorithm::trimTaperingEnds(Graph& graph, SharedImageSet* distance, double grain, const StoppedWalks* again)
	{
		StoppedWalks stopped;
		const TypedImage<float>* image = floatDistanceImage(distance);
		if (!image)
			return stopped;
		// Walked again: only an end that was cut back, or whose walk a junction stopped when that
		// junction has lost what made it one (a spur); every other walk would end as it did.
		std::set<unsigned long> starts;
		if (again)
			for (const auto& [end, junction] : *again)
			{
				if (graph.hasNode(end) && graph.entryCount(end) == 1 && (junction == 0 || !graph.hasNode(junction) || graph.entryCount(junction) <= 2))
					starts.insert(end);
				else if (graph.hasNode(junction) && graph.entryCount(junction) == 1)
					starts.insert(junction);	// all its other branches went: an end of its own
			}
		const RadiusAt radiusAt(graph, *distance, *image);
		std::set<unsigned long> doomed;
		std::vector<unsigned long> walked;
		struct Candidate
		{
			std::size_t before;	// nodes of the walk ahead of it
			double radius;
		};
		std::vector<Candidate> candidates;
		auto trim = [&](unsigned long start, const Graph::NodeInfo& end) {
			walked.clear();
			candidates.clear();
			const double endRadius = radiusAt(end);
			double pathLength = 0.0, deepest = 0.0, flat = 0.0;
			// Junctions never reach the step: the walk ends there.
			const unsigned long last = walkTerminalPath(graph, start, [&](unsigned long id, const Graph::NodeInfo& node, const Graph::NodeInfo& next) {
				const double radius = radiusAt(node);
				deepest = std::max(deepest, radius);
				// A hook to the rim of a face that the image cuts runs along the face first, where
				// the radius does not grow: the cone starts where the radius leaves the end's, within
				// the reach of such a run, so that a thin vessel is not walked to its far end.
				if (radius <= endRadius && pathLength <= 2.0 * (endRadius + grain))
					flat = pathLength;
				if (id != start && 3.0 * (radius - endRadius) >= (node.position - end.position).norm())
					candidates.push_back({walked.size(), radius});
				walked.push_back(id);
				pathLength += (next.position - node.position).norm();
				// A cone's arm keeps its slope; beyond twice the deepest radius seen the path runs
				// along a vessel, where no end of a cone lies any more.
				return pathLength - flat <= 2.0 * (deepest + grain);
			});
			// The end as it stays after this walk's cut, and the junction that stopped the walk.
			const bool atJunction = last != start && graph.entryCount(last) > 2;
			if (candidates.empty())
			{
				if (atJunction)
					stopped.emplace_back(start, last);
				return;
			}
			double widest = 0.0;
			for (const Candidate& c : candidates)
				widest = std::max(widest, c.radius);
			// The first that is as deep as the deepest, within the grain of the distance image: on
			// the axis, without the part of the axis that a cone's reach would cut as well.
			for (const Candidate& c : candidates)
				if (c.radius >= widest - grain)
				{
					doomed.insert(walked.begin(), walked.begin() + static_cast<std::ptrdiff_t>(c.before));
					// Cut back, the end is walked again from its new place (junction 0: always).
					stopped.emplace_back(walked[c.before], atJunction ? last : 0);
					break;
				}
		};
		if (again)
			for (unsigned long start : starts)
				trim(start, graph.nodeInfo(start));
		else
			graph.forEachNode([&](unsigned long start, const Graph::NodeInfo& end, const Graph::Adjacency& adjacency) {
				if (adjacency.size() == 1)
					trim(start, end);
			});
		for (unsigned long id : doomed)
			graph.removeNode(id);
		return stopped;
	}

	void PruneTerminalPathsAlgorithm::removeThinTerminalEdges(Graph& graph, double threshold)
	{
		std::set<unsigned long> doomed;
		// Shared by all walks and never cleared: the last id is the node the walk came from.
		std::vector<unsigned long> visited;
		graph.forEachNode([&](unsigned long start, const Graph::NodeInfo&, const Graph::Adjacency& adjacency) {
			if (adjacency.size() != 1)
				return;
			visited.push_back(start);
			graph.traverse(start,
				[&](unsigned long id, const Graph::NodeInfo&, const std::vector<const Graph::NodeInfo*>& candidates,
					const std::vector<unsigned long>&) -> const Graph::NodeInfo* {
					if (id != start)
					{
						const unsigned long previous = visited.back();
						const int diameter = requireEdgeFeatureIdx(graph, "diameter");
						if (threshold > graph.edge(previous, id)->features[static_cast<std::size_t>(diameter)])
							doomed.insert(previous);
						visited.push_back(id);
						const std::size_t entries = graph.entryCount(id);
						if (entries > 2 || entries == 1)
							return nullptr;
					}
					return candidates.empty() ? nullptr : candidates.front();
				});
		});
		for (unsigned long id : doomed)
			graph.removeNode(id);
	}
}
