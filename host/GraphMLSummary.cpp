// GraphMLSummary.cpp - one streaming pass over the GraphML elements, then degrees and a union-find
// over the node indices.
#include "host/GraphMLSummary.h"

#include <Eigen/Core>
#include <expat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <numeric>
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
		/// positions, its edges by end ids, and their numeric data by attribute name.
		struct Collector
		{
			struct Edge
			{
				std::string source, target;
				std::unordered_map<std::string, double> values;
			};

			// Key ids to attribute names: data elements name their key by id.
			std::unordered_map<std::string, std::string> keyNames;
			std::unordered_map<std::string, std::size_t> index;
			std::vector<Eigen::Vector3d> positions;
			std::vector<Edge> edges;
			bool sawGraph = false;

			/// Element depth: 1 graphml, 2 its key and (the first) graph, 3 node and edge, 4 data.
			int depth = 0;
			bool inGraph = false;
			enum class Element { None, Node, Edge } element = Element::None;
			std::string id;
			std::unordered_map<std::string, double> values;
			bool inData = false;
			std::string dataKey;
			std::string text;

			static std::string attribute(const XML_Char** attributes, const char* name)
			{
				for (int i = 0; attributes[i]; i += 2)
					if (std::strcmp(attributes[i], name) == 0)
						return attributes[i + 1];
				return {};
			}

			void start(const char* tag, const XML_Char** attributes)
			{
				++depth;
				if (depth == 2 && std::strcmp(tag, "key") == 0)
					keyNames[attribute(attributes, "id")] = attribute(attributes, "attr.name");
				else if (depth == 2 && std::strcmp(tag, "graph") == 0 && !sawGraph)
					sawGraph = inGraph = true;
				else if (depth == 3 && inGraph && std::strcmp(tag, "node") == 0)
				{
					element = Element::Node;
					id = attribute(attributes, "id");
					values.clear();
				}
				else if (depth == 3 && inGraph && std::strcmp(tag, "edge") == 0)
				{
					element = Element::Edge;
					edges.push_back({attribute(attributes, "source"), attribute(attributes, "target"), {}});
					values.clear();
				}
				else if (depth == 4 && element != Element::None && std::strcmp(tag, "data") == 0)
				{
					inData = true;
					dataKey = attribute(attributes, "key");
					text.clear();
				}
			}

			void end()
			{
				if (depth == 4 && inData)
				{
					inData = false;
					const auto name = keyNames.find(dataKey);
					try
					{
						values[name == keyNames.end() ? dataKey : name->second] = std::stod(text);
					}
					catch (const std::exception&)
					{
						// Values that are no number play no part in the summary.
					}
				}
				else if (depth == 3 && element == Element::Node)
				{
					auto get = [&](const char* name) {
						const auto it = values.find(name);
						return it == values.end() ? 0.0 : it->second;
					};
					index.emplace(id, positions.size());
					positions.emplace_back(get("x"), get("y"), get("z"));
					element = Element::None;
				}
				else if (depth == 3 && element == Element::Edge)
				{
					edges.back().values = std::move(values);
					values.clear();
					element = Element::None;
				}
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
		std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(XML_ParserCreate(nullptr), &XML_ParserFree);
		if (!parser)
			throw std::bad_alloc();
		XML_SetUserData(parser.get(), &collector);
		XML_SetElementHandler(
			parser.get(), [](void* data, const XML_Char* tag, const XML_Char** attributes) { static_cast<Collector*>(data)->start(tag, attributes); },
			[](void* data, const XML_Char*) { static_cast<Collector*>(data)->end(); });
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
			++degree[a->second];
			++degree[b->second];
			const auto length = edge.values.find("length");
			s.totalLength += length != edge.values.end() ? length->second : (positions[a->second] - positions[b->second]).norm();
			if (const auto d = edge.values.find("diameter"); d != edge.values.end() && std::isfinite(d->second))
			{
				s.minDiameter = std::min(s.minDiameter.value_or(d->second), d->second);
				s.maxDiameter = std::max(s.maxDiameter.value_or(d->second), d->second);
			}
		}

		std::vector<std::size_t> parent(positions.size());
		std::iota(parent.begin(), parent.end(), std::size_t(0));
		auto root = [&](std::size_t i) {
			while (parent[i] != i)
				i = parent[i] = parent[parent[i]];
			return i;
		};
		s.components = static_cast<long>(positions.size());
		for (const Edge& e : edges)
			if (const std::size_t ra = root(e.a), rb = root(e.b); ra != rb)
			{
				parent[ra] = rb;
				--s.components;
			}
		s.nodes = static_cast<long>(positions.size());
		s.edges = static_cast<long>(edges.size());
		s.cycles = s.edges - s.nodes + s.components;
		for (long d : degree)
		{
			s.branchPoints += d >= 3;
			s.endPoints += d == 1;
		}
		return s;
	}

	void GraphMLSummary::print(std::ostream& out) const
	{
		out << "  nodes " << nodes << ", edges " << edges << ", components " << components << ", cycles " << cycles << "\n";
		out << "  branch points " << branchPoints << ", end points " << endPoints << "\n";
		out << "  total length " << totalLength << " mm";
		if (minDiameter)
			out << ", diameter " << *minDiameter << " to " << *maxDiameter << " mm";
		out << "\n";
	}
}
