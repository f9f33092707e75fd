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
//   after round. trimEndHooks cuts off the hook that runs from a vessel's axis sideways to the rim
//   of its flat end, within the ball where it turns off, and moves the end onto the axis; hooks of
//   one end that meet at a junction go together.
// Inputs: one graph; an optional float distance image set (DistanceBased only).
// Result: the input graph changed in place ("inPlace"), or a pruned copy from takeOutput().
// Cost: O(V + E) for the walks (each walk is as long as its spur), plus O(removed * log V).
// Statuses: 0 success (also for an unknown mode value); 2 DistanceBased without a distance image,
//   or with one whose current image has no float pixels in CPU memory, or a threshold or
//   sensitivity that is NaN or negative, or a node position that is not finite (refused with a
//   message; nothing changes).
#include "algorithms/PruneTerminalPathsAlgorithm.h"

#include "algorithms/RadiusAt.h"
#include "algorithms/VesselSection.h"
#include "graph/GraphErrors.h"
#include "graph/GraphInputs.h"
#include "frame/ParameterRange.h"
#include "frame/PluginLog.h"
#include "graph/GraphUtils.h"
#include "sdk/lib/SharedImageSet.h"

#include <Eigen/Core>
#include <Eigen/Eigenvalues>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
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
			if (!RadiusAt::floatImage(m_distance))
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
		const TypedImage<float>* image = RadiusAt::floatImage(distance);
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
		const TypedImage<float>* image = RadiusAt::floatImage(distance);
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

	PruneTerminalPathsAlgorithm::StoppedWalks PruneTerminalPathsAlgorithm::trimEndHooks(Graph& graph, SharedImageSet* distance, double grain, double allowance, const StoppedWalks* again)
	{
		StoppedWalks stopped;
		const TypedImage<float>* image = RadiusAt::floatImage(distance);
		if (!image)
			return stopped;
		// Walked again: only an end that was cut back, or whose walk a junction stopped when that
		// junction has lost what made it one (a spur); every other walk would end as it did.
		std::set<unsigned long> starts, junctions;
		if (again)
			for (const auto& [end, junction] : *again)
			{
				if (graph.hasNode(end) && graph.entryCount(end) == 1 && (junction == 0 || !graph.hasNode(junction) || graph.entryCount(junction) <= 2))
					starts.insert(end);
				else if (graph.hasNode(junction) && graph.entryCount(junction) == 1)
					starts.insert(junction);	// all its other branches went: an end of its own
				else if (graph.hasNode(end) && graph.entryCount(end) == 1 && graph.hasNode(junction))
					junctions.insert(junction);	// still stopped: hooks meeting there go together
			}
		const RadiusAt radiusAt(graph, *distance, *image);
		struct Step
		{
			unsigned long id;
			Eigen::Vector3d position;
			double length;	// along the path from the end point
			double radius;
		};
		std::vector<Step> walk;
		// A hook's nodes go, or move onto the axis (id, new position).
		std::set<unsigned long> doomed;
		std::vector<std::pair<unsigned long, Eigen::Vector3d>> moved;
		const Eigen::Matrix4d& graphToPixel = radiusAt.graphToPixel();
		// The turn of a hook along a walk (from its end point on): the deepest node k, from
		// firstTurn on and before cuttable, whose ball (and a bump) holds the end point, off the
		// course that the path keeps beyond it, sideways by more than a voxel and at least half as
		// much as along it. A real end, a branch, a taper, a sac and a widening vessel run on along
		// their course; a flat end's hook runs off it to the rim. None where the path beyond a
		// candidate runs out before its course does.
		struct Turn
		{
			std::size_t at = 0, course = 0;	// the turn and the last node of its course
			Eigen::Vector3d middle, axis;	// the course's line: through middle, along axis (unit)
		};
		auto findTurn = [&](const std::vector<Step>& walk, std::size_t firstTurn, std::size_t cuttable, double slack) {
			std::optional<Turn> turn;
			const Eigen::Vector3d end = walk.front().position;
			for (std::size_t k = firstTurn; k < cuttable; ++k)
			{
				const Step& p = walk[k];
				const Eigen::Vector3d v = end - p.position;
				if (v.norm() > p.radius + walk.front().radius + allowance + slack || walk.front().radius > p.radius - grain)
					continue;
				// The course over two radii: a rough vessel's axis wobbles by a voxel.
				const double course = std::max(2.0 * p.radius, 4.0 * grain);
				std::size_t q = k + 1;
				while (q < walk.size() && walk[q].length - p.length < course)
					++q;
				if (q == walk.size())
					return std::optional<Turn>();	// the path beyond runs out: no course to leave
				// The line that fits the course best, over up to twice that length: through its
				// middle, along its main direction.
				while (q + 1 < walk.size() && walk[q + 1].length - p.length <= 2.0 * course)
					++q;
				Eigen::Vector3d centre = Eigen::Vector3d::Zero();
				for (std::size_t i = k; i <= q; ++i)
					centre += walk[i].position;
				centre /= static_cast<double>(q - k + 1);
				Eigen::Matrix3d spread = Eigen::Matrix3d::Zero();
				for (std::size_t i = k; i <= q; ++i)
					spread += (walk[i].position - centre) * (walk[i].position - centre).transpose();
				Eigen::Vector3d direction = Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d>(spread).eigenvectors().col(2);
				if (direction.dot(p.position - walk[q].position) < 0.0)
					direction = -direction;
				const double along = v.dot(direction);
				const double lateral = (v - along * direction).norm();
				if (lateral > grain && lateral >= 0.5 * along)
					turn = Turn{k, q, centre, direction};
			}
			return turn;
		};
		// Cuts a walk's hook off at its turn; returns the new end point.
		auto cutAt = [&](const std::vector<Step>& walk, const Turn& turn) {
			double widest = 0.0;
			for (std::size_t i = turn.at; i <= turn.course; ++i)
				widest = std::max(widest, walk[i].radius);
			const Step& p = walk[turn.at];
			const Eigen::Vector3d end = walk.front().position;
			// The axis begins where the hook's radius is the vessel's: a round cap's centre. A flat
			// end goes on from there along the axis as far as its hook reached, no shorter than that
			// nor beyond its face, to the middle of the vessel's section there.
			Eigen::Vector3d onAxis = p.position;
			for (std::size_t i = 0; i < turn.at; ++i)
				if (walk[i].radius >= widest - grain)
				{
					onAxis = walk[i].position;
					break;
				}
			const double face = flatEndReach(*image, graphToPixel, turn.middle, turn.axis, (p.position - turn.middle).dot(turn.axis), widest + allowance + grain, std::max(0.5 * p.radius, 2.0 * grain), grain);
			if (const double from = (onAxis - turn.middle).dot(turn.axis), to = std::min(face, (end - turn.middle).dot(turn.axis)); to > from)
			{
				onAxis += (to - from) * turn.axis;
				onAxis = sectionCentre(*image, graphToPixel, onAxis, turn.axis, widest + allowance + grain, 2.0 * grain);
			}
			// The hook's own nodes next to the turn move onto the axis, about grain apart (no new
			// ids: the graph's id table would grow), the rest go.
			const std::size_t kept = std::min(turn.at, static_cast<std::size_t>(std::ceil((onAxis - p.position).norm() / grain - 0.5)));
			for (std::size_t i = 1; i <= kept; ++i)
				moved.emplace_back(walk[turn.at - i].id, Eigen::Vector3d(p.position + (onAxis - p.position) * (static_cast<double>(i) / kept)));
			for (std::size_t k = 0; k + kept < turn.at; ++k)
				doomed.insert(walk[k].id);
			return walk[turn.at - kept].id;
		};
		auto trim = [&](unsigned long start) {
			walk.clear();
			double length = 0.0, deepest = 0.0;
			// Junctions never reach the step: the walk ends there.
			const unsigned long last = walkTerminalPath(graph, start, [&](unsigned long id, const Graph::NodeInfo& node, const Graph::NodeInfo& next) {
				const double radius = radiusAt(node);
				deepest = std::max(deepest, radius);
				walk.push_back({id, node.position, length, radius});
				length += (next.position - node.position).norm();
				// A hook lies within its turn's ball, and the course beyond it is four radii long.
				return length <= 6.0 * (deepest + allowance + grain);
			});
			const bool atJunction = last != start && graph.entryCount(last) > 2;
			if (walk.empty())
				return;
			// The node that stopped the walk (a junction, a chain's far end) still shows the course.
			const std::size_t cuttable = walk.size();
			if (walk.back().id != last)
				walk.push_back({last, graph.nodeInfo(last).position, length, 0.0});
			const std::optional<Turn> turn = findTurn(walk, 1, cuttable, 0.0);
			if (!turn)
			{
				// Where a junction ends the path, the walk is taken again once that junction has
				// lost a spur.
				if (atJunction)
					stopped.emplace_back(start, last);
				return;
			}
			// Cut back, the end is walked again from its new place (junction 0: always).
			stopped.emplace_back(cutAt(walk, *turn), atJunction ? last : 0);
		};
		// Where two hooks of one end meet (a rough flat end can thin to a fork), their junction
		// stops both walks. They go together when every entry of the junction J but one, the
		// vessel, is a short terminal path (as long as a walk goes), and each of them, walked on
		// through J along the vessel, is a hook whose turn lies beyond J. The hook whose
		// end reached furthest along the axis is cut as a single hook would be; the others go.
		std::vector<std::vector<Step>> hooks;
		// The neighbour of a node of two entries that is not `from`.
		auto onward = [&](unsigned long at, unsigned long from) {
			const auto& next = graph.neighborhood(at);
			return next.begin()->first != from ? next.begin()->first : std::next(next.begin())->first;
		};
		auto trimHooksAt = [&](unsigned long junction) {
			const Eigen::Vector3d centre = graph.nodeInfo(junction).position;
			const double ball = radiusAt(centre) + allowance + grain;
			hooks.clear();
			std::optional<unsigned long> vessel;
			for (const auto& entry : graph.neighborhood(junction))
			{
				// The chain from the junction through nodes of two entries.
				std::vector<Step> chain;
				unsigned long previous = junction, at = entry.first;
				double length = (graph.nodeInfo(at).position - centre).norm();
				while (graph.entryCount(at) == 2 && length <= 6.0 * ball)
				{
					chain.push_back({at, graph.nodeInfo(at).position, 0.0, 0.0});
					const unsigned long following = onward(at, previous);
					length += (graph.nodeInfo(following).position - graph.nodeInfo(at).position).norm();
					previous = at;
					at = following;
				}
				if (graph.entryCount(at) == 1 && at != junction)
				{
					chain.push_back({at, graph.nodeInfo(at).position, length, 0.0});
					hooks.emplace_back(chain.rbegin(), chain.rend());
				}
				else if (vessel)
					return;	// two ways on: a vessel runs through J
				else
					vessel = entry.first;
			}
			// A short piece of vessel ends at J too: the longest of its paths.
			if (!vessel && !hooks.empty())
			{
				const auto longest = std::max_element(hooks.begin(), hooks.end(), [](const std::vector<Step>& a, const std::vector<Step>& b) {
					return a.front().length < b.front().length;
				});
				vessel = longest->back().id;
				hooks.erase(longest);
			}
			if (!vessel || hooks.size() < 2)
				return;
			// Along the vessel from J, as a single end's walk goes on.
			std::vector<Step> beyond;
			{
				unsigned long previous = junction, at = *vessel;
				double length = 0.0, deepest = 0.0;
				while (true)
				{
					beyond.push_back({at, graph.nodeInfo(at).position, 0.0, radiusAt(graph.nodeInfo(at))});
					length += (beyond.back().position - (beyond.size() > 1 ? beyond[beyond.size() - 2].position : centre)).norm();
					deepest = std::max(deepest, beyond.back().radius);
					if (graph.entryCount(at) != 2 || length > 6.0 * (deepest + allowance + grain))
						break;
					const unsigned long following = onward(at, previous);
					previous = at;
					at = following;
				}
			}
			std::vector<Turn> turns;
			for (std::vector<Step>& hook : hooks)
			{
				hook.push_back({junction, centre, 0.0, 0.0});
				const std::size_t atJunction = hook.size() - 1;
				double length = 0.0, deepest = 0.0;
				for (std::size_t i = 0; i < hook.size(); ++i)
				{
					hook[i].length = length;
					hook[i].radius = radiusAt(hook[i].position);
					deepest = std::max(deepest, hook[i].radius);
					const Eigen::Vector3d& next = i + 1 < hook.size() ? hook[i + 1].position : beyond.front().position;
					length += (next - hook[i].position).norm();
				}
				std::size_t cuttable = hook.size();
				for (std::size_t i = 0; i < beyond.size(); ++i)
				{
					Step step = beyond[i];
					step.length = length;
					hook.push_back(step);
					deepest = std::max(deepest, step.radius);
					if (i + 1 < beyond.size())
						length += (beyond[i + 1].position - step.position).norm();
					if (graph.entryCount(step.id) == 2)
						cuttable = hook.size();
					if (length > 6.0 * (deepest + allowance + grain))
						break;
				}
				const std::optional<Turn> turn = findTurn(hook, atJunction + 1, cuttable, grain);
				if (!turn)
					return;
				turns.push_back(*turn);
			}
			std::size_t furthest = 0;
			for (std::size_t h = 1; h < hooks.size(); ++h)
				if ((hooks[h].front().position - turns[h].middle).dot(turns[h].axis) > (hooks[furthest].front().position - turns[furthest].middle).dot(turns[furthest].axis))
					furthest = h;
			for (std::size_t h = 0; h < hooks.size(); ++h)
				if (h != furthest)
					for (std::size_t i = 0; hooks[h][i].id != junction; ++i)
						doomed.insert(hooks[h][i].id);
			stopped.emplace_back(cutAt(hooks[furthest], turns[furthest]), 0);
		};
		if (again)
		{
			for (unsigned long start : starts)
				trim(start);
			for (unsigned long junction : junctions)
				trimHooksAt(junction);
		}
		else
			graph.forEachNode([&](unsigned long start, const Graph::NodeInfo&, const Graph::Adjacency& adjacency) {
				if (adjacency.size() == 1)
					trim(start);
			});
		for (unsigned long id : doomed)
			graph.removeNode(id);
		// Another walk (of a short chain) may have taken a node along.
		for (const auto& [id, position] : moved)
			if (graph.hasNode(id))
				graph.editNode(id, [&to = position](Graph::NodeInfo& node) { node.position = to; });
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
