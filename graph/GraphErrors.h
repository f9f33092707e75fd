// GraphErrors.h - the exceptions the graph's operations report with fixed texts, thrown from one
// place each.
#pragma once

#include <string>

namespace Tervanix
{
	class Graph;

	/// std::out_of_range("map::at"): a node or entry that an operation needs is missing.
	[[noreturn]] void throwMissingEntry();

	/// The index of the edge feature; std::bad_optional_access when the graph has none of that name.
	int requireEdgeFeatureIdx(const Graph& graph, const std::string& name);
}
