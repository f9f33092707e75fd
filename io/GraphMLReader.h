// GraphMLReader.h - reads a GraphML document into a graph: positions, numeric features, edges.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace Tervanix
{
	class Graph;

	class GraphMLReader
	{
	public:
		/// Documents whose elements nest deeper than this are refused.
		static constexpr int maxDepth = 256;

		/// The graph of one GraphML document, or null (with an error logged) when the document
		/// cannot be read. Never a partly read graph. The document is parsed as a stream: memory
		/// holds the graph being built, not the document.
		static std::unique_ptr<Graph> read(std::istream& stream);

		/// A name from a file as a message shows it: control bytes, backslashes and invalid UTF-8
		/// as \xNN, and cut after 200 bytes.
		static std::string printable(std::string_view text);
	};
}
