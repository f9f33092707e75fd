// GraphMLSummary.cpp - one streaming pass over the GraphML elements, then degrees and a union-find
// over the node indices.
#include "host/GraphMLSummary.h"

#include <Eigen/Core>
#include <expat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <numeric>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace Tervanix::Host
{
	namespace
	{
		/// What one pass of the streaming parser collects: the nodes of the file's graph with their
		/// positions, its edges by end ids, and the numbers the summary uses. Other data is skipped
		/// unparsed.
		struct Collector
		{
			/// The attributes the summary reads.
			enum class Role { Other, X, Y, Z, Length, Diameter };

			// An edge as the file gives it: its ends by node id, turned into indices only after
			// the whole file is read, so an edge may come before the nodes it joins; length and
			// diameter stay empty when the data is absent or is no number.
			struct Edge
			{
				std::string source, target;
				std::optional<double> length, diameter;
			};

			// Key ids to attribute names: data elements name their key by id.
			std::unordered_map<std::string, std::string> keyNames;
			// Key ids to what they hold, as far as looked up since the last key was declared.
			std::unordered_map<std::string, Role> keyRoles;
			// Node id to its place in positions; with a repeated id the first node's index stays
			// here, while every node element still adds a position.
			std::unordered_map<std::string, std::size_t> index;
			std::vector<Eigen::Vector3d> positions;
			std::vector<Edge> edges;
			// Set by the first graph element under the root only; any later graph is skipped, and
			// read() throws when none was seen.
			bool sawGraph = false;

			/// Element depth: 1 graphml, 2 its key and (the first) graph, 3 node and edge, 4 data.
			int depth = 0;
			// True only between the first graph's start and end tags, so nodes and edges elsewhere
			// are ignored.
			bool inGraph = false;
			enum class Element { None, Node, Edge } element = Element::None;
			std::string id;
			Eigen::Vector3d position = Eigen::Vector3d::Zero();
			bool inData = false;
			Role dataRole = Role::Other;
			std::string text;

			// Expat passes attributes as a null-terminated array of name, value pairs; an absent
			// attribute reads as empty text, so a node without an id is stored under the empty id.
			static const char* attribute(const XML_Char** attributes, const char* name)
			{
				for (int i = 0; attributes[i]; i += 2)
					if (std::strcmp(attributes[i], name) == 0)
						return attributes[i + 1];
				return "";
			}

			// A key id that was never declared is matched by its own text, so a data element with
			// key "x" sets the x coordinate without a key element; with a key of id "d0" named
			// "x", "d0" maps to X.
			Role roleOf(const char* key)
			{
				auto [it, added] = keyRoles.try_emplace(key, Role::Other);
				if (added)
				{
					const auto name = keyNames.find(it->first);
					const std::string& n = name == keyNames.end() ? it->first : name->second;
					it->second = n == "x" ? Role::X : n == "y" ? Role::Y : n == "z" ? Role::Z : n == "length" ? Role::Length : n == "diameter" ? Role::Diameter : Role::Other;
				}
				return it->second;
			}

			/// The text as std::stod reads it; nothing when it would throw.
			static std::optional<double> number(const std::string& text)
			{
				// strtod sets errno only on a range error, so a stale ERANGE from earlier would
				// otherwise reject a good number. Leading spaces are skipped and trailing text
				// ignored: "3.5 mm" reads as 3.5.
				errno = 0;
				char* end = nullptr;
				const double value = std::strtod(text.c_str(), &end);
				if (end == text.c_str() || errno == ERANGE)
					return std::nullopt;	// values that are no number play no part in the summary
				return value;
			}

			void start(const char* tag, const XML_Char** attributes)
			{
				// Raised for every element, matched or not, and lowered for every one in end(), so
				// skipped elements keep the depths of the rest in step.
				++depth;
				if (depth == 2 && std::strcmp(tag, "key") == 0)
				{
					keyNames[attribute(attributes, "id")] = attribute(attributes, "attr.name");
					// A new key can change what an id means, so every cached role is worked out
					// again on its next use.
					keyRoles.clear();
				}
				else if (depth == 2 && std::strcmp(tag, "graph") == 0 && !sawGraph)
					sawGraph = inGraph = true;
				else if (depth == 3 && inGraph && std::strcmp(tag, "node") == 0)
				{
					element = Element::Node;
					id = attribute(attributes, "id");
					position.setZero();
				}
				else if (depth == 3 && inGraph && std::strcmp(tag, "edge") == 0)
				{
					element = Element::Edge;
					// Added at its start tag so that its data children, closed before it, fill
					// edges.back().
					edges.push_back({attribute(attributes, "source"), attribute(attributes, "target"), {}, {}});
				}
				else if (depth == 4 && element != Element::None && std::strcmp(tag, "data") == 0)
				{
					dataRole = roleOf(attribute(attributes, "key"));
					// Text is collected only for the roles its parent uses: coordinates on nodes,
					// length and diameter on edges; any other data is passed over.
					inData = element == Element::Node ? (dataRole == Role::X || dataRole == Role::Y || dataRole == Role::Z)
													  : (dataRole == Role::Length || dataRole == Role::Diameter);
					text.clear();
				}
			}

			void end()
			{
				// On a closing tag depth still holds the level of the element being closed; it is
				// lowered last.
				if (depth == 4 && inData)
				{
					inData = false;
					if (const std::optional<double> value = number(text))
						switch (dataRole)
						{
						case Role::X: position.x() = *value; break;
						case Role::Y: position.y() = *value; break;
						case Role::Z: position.z() = *value; break;
						// edges.back() is the edge whose start tag opened this data, since element
						// is Edge only between that edge's start and end tags.
						case Role::Length: edges.back().length = value; break;
						case Role::Diameter: edges.back().diameter = value; break;
						case Role::Other: break;
						}
				}
				else if (depth == 3 && element == Element::Node)
				{
					// Stored at the node's end tag, once all its data is read; a coordinate it
					// does not give stays 0, as position was cleared at its start.
					index.emplace(id, positions.size());
					positions.push_back(position);
					element = Element::None;
				}
				else if (depth == 3 && element == Element::Edge)
					element = Element::None;
				else if (depth == 2)
					inGraph = false;
				--depth;
			}
		};
	}

	GraphMLSummary GraphMLSummary::read(const std::string& path)
	{
		// A streaming parse: a DOM of a large graph's file takes many times the file's size.
		std::ifstream file(path, std::ios::binary);
		if (!file)
			throw std::runtime_error("cannot read '" + path + "': the file cannot be opened");
		Collector collector;
		// Owned with XML_ParserFree as deleter, so the parser is freed on every throw below too.
		std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(XML_ParserCreate(nullptr), &XML_ParserFree);
		if (!parser)
			throw std::bad_alloc();
		XML_SetUserData(parser.get(), &collector);
		// Capture-less lambdas convert to the C function pointers Expat takes; the collector comes
		// back through the user data.
		XML_SetElementHandler(
			parser.get(), [](void* data, const XML_Char* tag, const XML_Char** attributes) { static_cast<Collector*>(data)->start(tag, attributes); },
			[](void* data, const XML_Char*) { static_cast<Collector*>(data)->end(); });
		// Expat may hand one element's text over in several pieces, for instance across two read
		// buffers, so the pieces are appended.
		XML_SetCharacterDataHandler(parser.get(), [](void* data, const XML_Char* s, int length) {
			auto* c = static_cast<Collector*>(data);
			if (c->inData)
				c->text.append(s, static_cast<std::size_t>(length));
		});
		std::vector<char> buffer(1 << 16);
		bool done = false;
		while (!done)
		{
			file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
			const std::streamsize got = file.gcount();
			// A short read marks the last chunk. A file of exactly 131072 bytes reads 65536, 65536
			// and then 0 bytes; that empty final call still tells Expat the document has ended, so
			// an unclosed element is reported.
			done = got < static_cast<std::streamsize>(buffer.size());
			if (XML_Parse(parser.get(), buffer.data(), static_cast<int>(got), done) == XML_STATUS_ERROR)
				throw std::runtime_error("cannot read '" + path + "': " + XML_ErrorString(XML_GetErrorCode(parser.get())) + " at line " +
					std::to_string(XML_GetCurrentLineNumber(parser.get())));
		}
		if (!collector.sawGraph)
			throw std::runtime_error("'" + path + "' holds no GraphML graph");

		GraphMLSummary s;
		const std::vector<Eigen::Vector3d>& positions = collector.positions;
		std::vector<long> degree(positions.size(), 0);
		struct Edge
		{
			std::size_t a, b;
		};
		std::vector<Edge> edges;
		edges.reserve(collector.edges.size());
		for (const Collector::Edge& edge : collector.edges)
		{
			const auto a = collector.index.find(edge.source);
			const auto b = collector.index.find(edge.target);
			if (a == collector.index.end() || b == collector.index.end())
				throw std::runtime_error("'" + path + "' has an edge between nodes it does not define");
			edges.push_back({a->second, b->second});
			// A self-loop adds 2 to its one node's degree.
			++degree[a->second];
			++degree[b->second];
			// The given length when there is one, otherwise the straight distance of the ends:
			// (0,0,0) to (3,4,0) adds 5.
			s.totalLength += edge.length ? *edge.length : (positions[a->second] - positions[b->second]).norm();
			// Only finite diameters count, and min and max are always set together, so print() can
			// read the maximum whenever the minimum is set.
			if (const auto d = edge.diameter; d && std::isfinite(*d))
			{
				s.minDiameter = std::min(s.minDiameter.value_or(*d), *d);
				s.maxDiameter = std::max(s.maxDiameter.value_or(*d), *d);
			}
		}

		std::vector<std::size_t> parent(positions.size());
		std::iota(parent.begin(), parent.end(), std::size_t(0));
		// Path halving: each step points i at its grandparent, so later lookups along the same
		// path are shorter.
		auto root = [&](std::size_t i) {
			while (parent[i] != i)
				i = parent[i] = parent[parent[i]];
			return i;
		};
		// Every node starts as its own component and each edge joining two different roots merges
		// two: 4 nodes with edges 0-1, 1-2, 2-0 give 2 components.
		s.components = static_cast<long>(positions.size());
		for (const Edge& e : edges)
			if (const std::size_t ra = root(e.a), rb = root(e.b); ra != rb)
			{
				parent[ra] = rb;
				--s.components;
			}
		s.nodes = static_cast<long>(positions.size());
		s.edges = static_cast<long>(edges.size());
		// For that example, 3 edges - 4 nodes + 2 components = 1 cycle, the triangle.
		s.cycles = s.edges - s.nodes + s.components;
		for (long d : degree)
		{
			// An isolated node (degree 0) counts as neither, and a node with only a self-loop has
			// degree 2.
			s.branchPoints += d >= 3;
			s.endPoints += d == 1;
		}
		return s;
	}

	void GraphMLSummary::print(std::ostream& out) const
	{
		out << "  nodes " << nodes << ", edges " << edges << ", components " << components << ", cycles " << cycles << "\n";
		out << "  branch points " << branchPoints << ", end points " << endPoints << "\n";
		// Printed with the stream's precision at the time, six significant digits by default.
		out << "  total length " << totalLength << " mm";
		if (minDiameter)
			out << ", diameter " << *minDiameter << " to " << *maxDiameter << " mm";
		out << "\n";
	}
}
