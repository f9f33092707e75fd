// fuzz_graphml_reader.cpp - feeds arbitrary bytes to the GraphML reader; every graph it accepts
// must keep the storage rules.
#include "io/GraphMLReader.h"
#include "support/GraphInvariants.h"

#include "graph/Graph.h"
#include "sdk/core/Log.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	static const bool quiet = [] {
		Tervanix::Log::g_globalLevel = Tervanix::Log::Fatal;
		return true;
	}();
	(void)quiet;
	std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
	if (auto graph = Tervanix::GraphMLReader::read(in))
	{
		const std::string violations = Tervanix::graphInvariantViolations(*graph);
		if (!violations.empty())
		{
			std::fprintf(stderr, "graph invariants broken:\n%s\n", violations.c_str());
			std::abort();
		}
	}
	return 0;
}
