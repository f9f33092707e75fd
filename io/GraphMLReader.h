// GraphMLReader.h - reads a GraphML document into a graph: positions, numeric features, edges.
#pragma once

#include <iosfwd>
#include <memory>

namespace Tervanix
{
	class Graph;

	class GraphMLReader
	{
	public:
		/// Elements nested deeper than this are refused before the XML parser sees them: its
		/// recursion would otherwise exhaust the stack on a hostile document.
		static constexpr int maxDepth = 256;

		/// The graph of one GraphML document, or null (with an error logged) when the document
		/// cannot be read. Never a partly read graph.
		static std::unique_ptr<Graph> read(std::istream& stream);
	};
}
