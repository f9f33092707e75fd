// GraphMLWriter.h - the GraphML text of a graph: world positions and feature values, one number per data element.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Tervanix
{
	class Graph;

	class GraphMLWriter
	{
	public:
		/// Empty when the graph can be written so that it reads back as it is; otherwise why not,
		/// naming the feature: a node feature named x, y or z (it would become a coordinate), an
		/// edge feature named like a position key, a name shared by two features of one kind
		/// (their values would merge), or a name that XML cannot carry. A node and an edge feature
		/// may share a name: the node key gets an id of its own and the shared attr.name.
		/// Features are only looked at when they are exported.
		static std::optional<std::string> collision(const Graph& graph, bool exportFeatures);

		/// The whole document, declaration first, every line ending in a line feed.
		static std::string toText(const Graph& graph, bool exportFeatures);
		/// The same document handed to `sink` in pieces of about a megabyte; stops and returns false
		/// as soon as the sink does.
		static bool write(const Graph& graph, bool exportFeatures, const std::function<bool(std::string_view)>& sink);

		/// %.17g in the classic locale, whatever the process's locale; "nan", "inf", "-inf".
		static void appendNumber(std::string& out, double value);
		/// An attribute value with & < > " ' as entities (and tab, line feed, carriage return as
		/// character references, which XML would otherwise turn into blanks).
		static void appendEscaped(std::string& out, const std::string& value);
	};
}
