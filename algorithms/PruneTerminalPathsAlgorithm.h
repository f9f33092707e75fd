// PruneTerminalPathsAlgorithm.h - removes short side branches (terminal paths) from a graph, against
// a fixed length or against the local vessel radius read from a distance image.
#pragma once

#include <utility>
#include <vector>

#include "graph/Graph.h"
#include "frame/Parameter.h"
#include "sdk/lib/Algorithm.h"

#include <memory>

namespace Tervanix
{
	class SharedImageSet;

	class PruneTerminalPathsAlgorithm : public Algorithm
	{
	public:
		enum class Mode : int
		{
			GlobalThreshold = 0,
			DistanceBased = 1,
		};

		/// The graph stays the caller's; distance may be null (then only GlobalThreshold is offered).
		PruneTerminalPathsAlgorithm(Graph& graph, SharedImageSet* distance);
		~PruneTerminalPathsAlgorithm() override;

		/// Exactly one graph, at most one image set, nothing else.
		static bool createCompatible(const DataList& data, Algorithm** out);

		void compute() override;
		/// The pruned copy of the last compute() when "inPlace" is off (once); otherwise empty.
		OwningDataList takeOutput() override;

		/// Deletes every terminal path shorter than threshold (graph coordinates); a path of exactly
		/// that length stays, and so does the junction a path ends at.
		static void removeShortTerminalPaths(Graph& graph, double threshold);
		/// Deletes every terminal path shorter than sensitivity times the largest distance value met
		/// along it (sampled at the midpoints of its edges, in world space). The set's current image
		/// must hold float pixels in CPU memory; otherwise nothing changes.
		static void removePathsDistanceBased(Graph& graph, SharedImageSet* distance, double sensitivity);
		/// Deletes the spurs that bumps of a surface leave on a skeleton's graph: a terminal path
		/// from an end point to a junction (three or more entries) whose end lies no further from
		/// the junction, in a straight line, than the distance value there (the vessel's radius)
		/// plus allowance, all in graph coordinates. A path that meets no junction stays, and where
		/// every entry of a junction leads to such a spur the longest stays. A junction left as an
		/// end point is judged again, from the end of the longest spur it lost, until no spur is
		/// left. Meant for undirected graphs; nothing changes without a float distance image.
		static void removeSurfaceSpurs(Graph& graph, SharedImageSet* distance, double allowance);
		/// Cuts back the ends that a skeleton's kept end points leave on a thick body: the hook from
		/// a vessel's axis to the rim of its flat end, and the arms of a blob. From an end point the
		/// distance value (radius) there grows at least a third as fast as the straight reach toward
		/// them; a vessel's own end keeps its radius. Each terminal path loses its nodes before the
		/// first node P, no junction, whose radius grows by a third of the reach from the end point,
		/// 3 (r(P) - r(end)) >= |P - end|, and lies within grain of the largest radius of such
		/// nodes: the end lands on the axis. A walk goes up to twice (the largest radius met +
		/// grain) beyond the last node whose radius is no more than the end's, that node within
		/// twice (the end's radius + grain) of the end point. All walks run on the
		/// unchanged graph. Graph coordinates; nothing changes without a float distance image.
		/// Returns the walks to take again once the graph has changed, as (end point, junction that
		/// stopped the walk, or 0 for an end that was cut back); given such a list, only those
		/// ends are walked again, those stopped by a junction once it has become a node of a path.
		using StoppedWalks = std::vector<std::pair<unsigned long, unsigned long>>;
		static StoppedWalks trimTaperingEnds(Graph& graph, SharedImageSet* distance, double grain, const StoppedWalks* again = nullptr);
		/// Along every terminal path, deletes the node before each edge whose "diameter" is below
		/// threshold. Throws std::bad_optional_access, deleting nothing, when the graph has no
		/// "diameter" feature and a path has an edge.
		static void removeThinTerminalEdges(Graph& graph, double threshold);

		Parameter<Mode> m_mode{"mode", Mode::GlobalThreshold};
		Parameter<double> m_pruningThreshold{"pruningThreshold", 1.0};
		Parameter<double> m_sensitivity{"sensitivity", 1.0};
		Parameter<bool> m_inPlace{"inPlace", false};

	private:
		/// The graph to prune: the input itself, or a fresh copy that replaces any held output.
		Graph& target();

		Graph& m_graph;
		SharedImageSet* m_distance;
		std::unique_ptr<Graph> m_output;
	};
}
