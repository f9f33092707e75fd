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
		/// Cuts off the hooks that a skeleton's kept end points leave where a vessel ends flat (or is
		/// cut by the image's face) or round: a path from the axis sideways to the rim of the end.
		/// Judged by shape alone: from the end point E, a node P of the terminal path, no junction,
		/// is where a hook turns off the axis when E lies within the distance values (radii) of P
		/// and E plus allowance, E lies shallower than P by more than grain, and E - P leaves the
		/// course that the path keeps beyond P (fitted over two to four times P's radius, at least
		/// 4 grain) sideways, by more than grain and by at least half its length along it. The nodes
		/// before the deepest such P go. The new end: where the hook's radius reaches the vessel's
		/// (a round cap's centre); where the vessel ends flat (its last slab holds at least 0.7
		/// times the voxels of a slab behind P) from there along the course as far as E reached
		/// along it, in the middle of the section there (the hook's nodes next to P move onto the
		/// axis about grain apart, the others go; no new ids): no flat end
		/// ends shorter than its hook reached. A real end, a branch, a taper, a sac or a widening
		/// vessel runs on along its course and stays; so does a hook whose course a junction
		/// stops. A walk goes up to six times (the largest radius met + allowance + grain); all
		/// walks run on the unchanged graph. Graph coordinates; nothing changes without a float
		/// distance image.
		/// Where hooks of one end meet at a junction that is still one when walked again: when all
		/// entries of the junction but the vessel's are terminal paths, and each of them, walked on
		/// through the junction along the vessel, is a hook (its end within the ball of its turn
		/// beyond the junction, plus allowance and a grain) they go together, the one that reached
		/// furthest along the axis cut as above.
		/// Returns the walks to take again once the graph has changed, as (end point, junction that
		/// stopped the walk, or 0 for an end that was cut back); given such a list, only those
		/// ends are walked again, those stopped by a junction once it has become a node of a path.
		using StoppedWalks = std::vector<std::pair<unsigned long, unsigned long>>;
		static StoppedWalks trimEndHooks(Graph& graph, SharedImageSet* distance, double grain, double allowance, const StoppedWalks* again = nullptr);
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
