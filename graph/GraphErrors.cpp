// GraphErrors.cpp - the exceptions the graph's operations report with fixed texts.
#include "graph/GraphErrors.h"

#include "graph/Graph.h"

#include <optional>
#include <stdexcept>

namespace Tervanix
{
	void throwMissingEntry()
	{
		throw std::out_of_range("map::at");
	}

	int requireEdgeFeatureIdx(const Graph& graph, const std::string& name)
	{
		if (const std::optional<int> index = graph.getEdgeFeatureIdx(name))
			return *index;
		throw std::bad_optional_access();
	}
}
