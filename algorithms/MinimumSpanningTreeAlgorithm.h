// MinimumSpanningTreeAlgorithm.h - spanning forest of an undirected graph that keeps its strongest
// edges (by length, diameter, both, or a named feature), optionally cutting whole segments.
#pragma once

#include "graph/Graph.h"
#include "frame/Parameter.h"
#include "sdk/lib/Algorithm.h"

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace Tervanix
{
	class SharedImageSet;

	/// One edge for the Kruskal core: (first node index, second node index, key).
	using MstEdge = std::tuple<int, int, double>;
	using MstEdgeList = std::vector<MstEdge>;

	/// Kruskal over an edge list already in processing order: (kept, rejected), each in the order met.
	/// Node indices are 0 .. n-1; a negative index throws std::out_of_range.
	std::pair<MstEdgeList, MstEdgeList> getMinimumSpanningTree(const MstEdgeList& edges);
	/// Root of i's set, halving the path on the way (parent[i] itself is not rewritten); the
	/// operation of DisjointSets on the caller's array.
	int findParent(std::vector<int>& parent, int i);
	/// Joins the sets of a and b by rank; on equal ranks a's root stays root. DisjointSets's union.
	void unionSets(std::vector<int>& parent, std::vector<int>& rank, int a, int b);
	/// Puts the list in the order Kruskal takes it: ascending key, every NaN key after every number.
	/// Entries of equal key keep no particular order.
	void sortMstEdges(MstEdgeList& edges);

	class MinimumSpanningTreeAlgorithm : public Algorithm
	{
	public:
		/// Which weight the key is the inverse of.
		enum class WeightMode : int
		{
			EdgeLength = 0,
			Diameter = 1,
			WeightedDiameterEdgeLength = 2,
			UserDefined = 3,
		};

		/// The graph stays the caller's and is never changed; labels may be null.
		MinimumSpanningTreeAlgorithm(Graph& graph, SharedImageSet* labels);
		~MinimumSpanningTreeAlgorithm() override;

		/// Exactly one graph, at most one image set, nothing else.
		static bool createCompatible(const DataList& data, Algorithm** out);

		void compute() override;
		OwningDataList takeOutput() override;

		/// Fills feature k ("mstSortKey") of the output graph; false, with status 3 and a message,
		/// when a feature the mode needs is missing (false alone when there is no output graph yet).
		bool buildMstSortKey(int k);
		/// Removes every edge Kruskal rejects (and with pruneBySegment the chains they leave) from
		/// the output graph; status 0. Nothing when there is no output graph yet.
		void applyKruskalAndSegmentPrune(int k);

		/// The output held until takeOutput(), or null.
		const Graph* output() const { return m_output.get(); }

		Parameter<WeightMode> m_weightMode{"weightMode", WeightMode::EdgeLength};
		/// Mode UserDefined: the feature to weigh by; mode EdgeLength: a length feature to use
		/// instead of computing lengths.
		Parameter<std::string> m_edgeFeatureName{"edgeFeatureName", ""};
		Parameter<bool> m_pruneBySegment{"pruneBySegment", false};

	private:
		/// Index of a usable "diameter" feature, measuring it from the labels when it is missing or
		/// all 0; no value (status 3, logged) when that is impossible.
		std::optional<int> findDiameters(WeightMode mode);
		/// compute() for mode EdgeLength without segment pruning: Kruskal on keys taken from the
		/// input, then a copy of the kept edges only, keyed. False (nothing done) for other settings.
		bool computeLengthForest();

		Graph& m_graph;
		SharedImageSet* m_labels;
		std::unique_ptr<Graph> m_output;
		std::function<double(const std::vector<double>&)> m_segmentReduction;
	};
}
