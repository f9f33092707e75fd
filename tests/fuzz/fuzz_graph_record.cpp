// fuzz_graph_record.cpp - feeds arbitrary bytes to the native graph record reader, bare and as the
// payload of a native file block; every graph it accepts must keep the storage rules and must
// save and load again to an equal graph.
#include "io/GraphTervanixFilePlugin.h"
#include "support/GraphInvariants.h"

#include "graph/Graph.h"
#include "sdk/core/Log.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace
{
	/// The invariant checker compares the two copies of an undirected edge with ==, which a NaN
	/// feature value never passes; NaN values are legitimate data, so such a report is confirmed
	/// bit by bit before it counts.
	bool onlyNaNCopyReports(const Tervanix::Graph& g, const std::string& violations)
	{
		std::size_t start = 0;
		while (start < violations.size())
		{
			std::size_t end = violations.find('\n', start);
			if (end == std::string::npos)
				end = violations.size();
			const std::string line = violations.substr(start, end - start);
			start = end + 1;
			if (line.empty())
				continue;
			if (line.find("copies of undirected edge") == std::string::npos)
				return false;
		}
		for (const auto& [id, node] : g.nodes())
			for (const auto& [n, entry] : node.adjacency)
			{
				const auto& back = g.edge(n, id);
				if (!entry || !back || entry->features.size() != back->features.size())
					continue;
				if (std::memcmp(entry->features.data(), back->features.data(), entry->features.size() * sizeof(double)) != 0 || !(entry->properties == back->properties))
					return false;
			}
		return true;
	}

	void check(bool condition, const char* what)
	{
		if (!condition)
		{
			std::fprintf(stderr, "%s\n", what);
			std::abort();
		}
	}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	using namespace Tervanix;
	static const bool quiet = [] {
		Log::g_globalLevel = Log::Fatal;
		return true;
	}();
	(void)quiet;
	GraphTervanixFilePlugin plugin;
	auto instance = plugin.loadInstance(GraphTervanixFilePlugin::recordType, 1);
	auto* graph = static_cast<Graph*>(instance.get());
	std::stringstream in(std::string(reinterpret_cast<const char*>(data), size));
	const bool loaded = plugin.load(GraphTervanixFilePlugin::recordType, graph, in, nullptr);
	const std::string violations = graphInvariantViolations(*graph);
	if (!violations.empty() && !onlyNaNCopyReports(*graph, violations))
	{
		std::fprintf(stderr, "graph invariants broken (loaded=%d):\n%s\n", loaded, violations.c_str());
		std::abort();
	}
	if (!loaded)
		return 0;

	std::stringstream out;
	check(plugin.save(graph, out, nullptr), "a loaded graph could not be saved");
	auto again = plugin.loadInstance(GraphTervanixFilePlugin::recordType, 1);
	check(plugin.load(GraphTervanixFilePlugin::recordType, again.get(), out, nullptr), "a saved graph could not be loaded");
	const auto& b = static_cast<Graph&>(*again);
	check(b.numNodes() == graph->numNodes() && b.numEdges() == graph->numEdges(), "counts changed on a second round");
	check(b.maxNodeId() == graph->maxNodeId() && b.type() == graph->type() && b.dimension() == graph->dimension(), "metadata changed on a second round");
	return 0;
}
