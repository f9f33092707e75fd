// GraphMLSummary.cpp - one pass over the GraphML elements, then degrees and a union-find over the
// node indices.
#include "host/GraphMLSummary.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <ostream>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace Tervanix::Host
{
	GraphMLSummary GraphMLSummary::read(const std::string& path)
	{
		namespace pt = boost::property_tree;
		pt::ptree tree;
		try
		{
			pt::read_xml(path, tree);
		}
		catch (const pt::xml_parser_error& e)
		{
			throw std::runtime_error("cannot read '" + path + "': " + e.what());
		}
		const pt::ptree* graph = nullptr;
		if (auto root = tree.get_child_optional("graphml"))
			if (auto g = root->get_child_optional("graph"))
				graph = &*g;
		if (!graph)
			throw std::runtime_error("'" + path + "' holds no GraphML graph");

		// Key ids to attribute names: data elements name their key by id.
		std::unordered_map<std::string, std::string> keyNames;
		for (const auto& [tag, child] : tree.get_child("graphml"))
			if (tag == "key")
				// "attr.name" holds a dot, so this path separates by '/'.
				keyNames[child.get<std::string>("<xmlattr>.id", "")] = child.get<std::string>(pt::ptree::path_type("<xmlattr>/attr.name", '/'), "");
		auto dataOf = [&](const pt::ptree& element) {
			std::unordered_map<std::string, double> values;
			for (const auto& [tag, data] : element)
				if (tag == "data")
				{
					const std::string key = data.get<std::string>("<xmlattr>.key", "");
					const auto name = keyNames.find(key);
					try
					{
						values[name == keyNames.end() ? key : name->second] = std::stod(data.data());
					}
					catch (const std::exception&)
					{
						// Values that are no number play no part in the summary.
					}
				}
			return values;
		};

		GraphMLSummary s;
		std::unordered_map<std::string, std::size_t> index;
		std::vector<Eigen::Vector3d> positions;
		std::vector<long> degree;
		struct Edge
		{
			std::size_t a, b;
		};
		std::vector<Edge> edges;
		for (const auto& [tag, node] : *graph)
			if (tag == "node")
			{
				const auto values = dataOf(node);
				auto get = [&](const char* name) {
					const auto it = values.find(name);
					return it == values.end() ? 0.0 : it->second;
				};
				index.emplace(node.get<std::string>("<xmlattr>.id", ""), positions.size());
				positions.emplace_back(get("x"), get("y"), get("z"));
			}
		degree.assign(positions.size(), 0);
		for (const auto& [tag, edge] : *graph)
			if (tag == "edge")
			{
				const auto a = index.find(edge.get<std::string>("<xmlattr>.source", ""));
				const auto b = index.find(edge.get<std::string>("<xmlattr>.target", ""));
				if (a == index.end() || b == index.end())
					throw std::runtime_error("'" + path + "' has an edge between nodes it does not define");
				edges.push_back({a->second, b->second});
				++degree[a->second];
				++degree[b->second];
				const auto values = dataOf(edge);
				const auto length = values.find("length");
				s.totalLength += length != values.end() ? length->second : (positions[a->second] - positions[b->second]).norm();
				if (const auto d = values.find("diameter"); d != values.end() && std::isfinite(d->second))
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
