// GraphInputs.h - the input rule that several graph algorithms share: exactly one graph, at most
// one image set, and nothing else in the data list.
#pragma once

#include "graph/Graph.h"
#include "sdk/lib/DataList.h"
#include "sdk/lib/SharedImageSet.h"

#include <optional>

namespace Tervanix
{
	struct GraphWithImageSet
	{
		Graph* graph;
		SharedImageSet* imageSet;	///< null when the list holds none
	};

	/// The graph and the optional image set, or nothing when the list breaks the rule.
	inline std::optional<GraphWithImageSet> oneGraphAndOptionalImageSet(const DataList& data)
	{
		const std::vector<Graph*> graphs = data.getAll<Graph>();
		const std::vector<SharedImageSet*> images = data.getAll<SharedImageSet>();
		if (graphs.size() != 1 || images.size() > 1 || graphs.size() + images.size() != data.size())
			return std::nullopt;
		return GraphWithImageSet{graphs.front(), images.empty() ? nullptr : images.front()};
	}
}
