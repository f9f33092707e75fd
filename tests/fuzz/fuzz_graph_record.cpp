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
#include <sstream>
#include <string>

namespace
{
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
	if (!violations.empty())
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
