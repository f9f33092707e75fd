// GraphMLWriter.cpp - writes graphs as GraphML text, world positions and features.
#include "io/GraphMLWriter.h"

#include "graph/Graph.h"

#include <charconv>
#include <cmath>
#include <set>

namespace Tervanix
{
	namespace
	{
		const char* const namespaceUri = "http://graphml.graphdrawing.org/xmlns";

		/// Valid UTF-8 without the control characters XML 1.0 forbids (tab, line feed and carriage
		/// return are allowed: they are written as character references).
		bool isXmlText(const std::string& text)
		{
			const auto* p = reinterpret_cast<const unsigned char*>(text.data());
			const auto* end = p + text.size();
			while (p < end)
			{
				const unsigned char c = *p;
				if (c < 0x80)
				{
					if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
						return false;
					++p;
					continue;
				}
				int extra = 0;
				std::uint32_t cp = 0;
				if ((c & 0xE0) == 0xC0)
				{
					extra = 1;
					cp = c & 0x1F;
				}
				else if ((c & 0xF0) == 0xE0)
				{
					extra = 2;
					cp = c & 0x0F;
				}
				else if ((c & 0xF8) == 0xF0)
				{
					extra = 3;
					cp = c & 0x07;
				}
				else
					return false;
				if (end - p <= extra)
					return false;
				for (int i = 1; i <= extra; ++i)
				{
					if ((p[i] & 0xC0) != 0x80)
						return false;
					cp = (cp << 6) | (p[i] & 0x3F);
				}
				const std::uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
				if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF)
					return false;
				p += extra + 1;
			}
			return true;
		}

		void appendKey(std::string& out, const std::string& id, const char* forWhat)
		{
			out += "    <key id=\"";
			GraphMLWriter::appendEscaped(out, id);
			out += "\" for=\"";
			out += forWhat;
			out += "\" attr.name=\"";
			GraphMLWriter::appendEscaped(out, id);
			out += "\" attr.type=\"double\"/>\n";
		}

		void appendData(std::string& out, const char* escapedKey, double value)
		{
			out += "            <data key=\"";
			out += escapedKey;
			out += "\">";
			GraphMLWriter::appendNumber(out, value);
			out += "</data>\n";
		}

		void appendId(std::string& out, unsigned long id)
		{
			char buf[24];
			auto res = std::to_chars(buf, buf + sizeof(buf), id);
			out += 'n';
			out.append(buf, res.ptr);
		}
	}

	void GraphMLWriter::appendNumber(std::string& out, double value)
	{
		if (std::isnan(value))
		{
			out += "nan";
			return;
		}
		if (std::isinf(value))
		{
			out += value < 0 ? "-inf" : "inf";
			return;
		}
		// to_chars with a precision is printf's %.17g in the "C" locale, independent of the global one.
		char buf[40];
		auto res = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::general, 17);
		out.append(buf, res.ptr);
	}

	void GraphMLWriter::appendEscaped(std::string& out, const std::string& value)
	{
		bool onlyBlanks = !value.empty();
		for (char c : value)
			if (c != ' ')
			{
				onlyBlanks = false;
				break;
			}
		for (std::size_t i = 0; i < value.size(); ++i)
		{
			const char c = value[i];
			switch (c)
			{
			case '&': out += "&amp;"; break;
			case '<': out += "&lt;"; break;
			case '>': out += "&gt;"; break;
			case '"': out += "&quot;"; break;
			case '\'': out += "&apos;"; break;
			case '\t': out += "&#9;"; break;
			case '\n': out += "&#10;"; break;
			case '\r': out += "&#13;"; break;
			case ' ':
				// A value of blanks only would be read back as empty by a reader that trims.
				out += (onlyBlanks && i == 0) ? "&#32;" : " ";
				break;
			default: out += c;
			}
		}
	}

	std::optional<std::string> GraphMLWriter::collision(const Graph& graph, bool exportFeatures)
	{
		if (!exportFeatures)
			return std::nullopt;
		// Key ids must be unique in a document: the position keys, then every feature.
		std::set<std::string> edgeNames;
		for (const auto& d : graph.edgeFeatureDescriptors())
		{
			if (!isXmlText(d.name))
				return "edge feature \"" + d.name + "\" has a name that is not valid XML text";
			if (d.name == "x" || d.name == "y" || d.name == "z")
				return "edge feature \"" + d.name + "\" has the name of a position key";
			if (!edgeNames.insert(d.name).second)
				return "two edge features are named \"" + d.name + "\"; their values would merge";
		}
		std::set<std::string> nodeNames;
		for (const auto& d : graph.nodeFeatureDescriptors())
		{
			if (!isXmlText(d.name))
				return "node feature \"" + d.name + "\" has a name that is not valid XML text";
			if (d.name == "x" || d.name == "y" || d.name == "z")
				return "node feature \"" + d.name + "\" would be read back as the node position";
			if (!nodeNames.insert(d.name).second)
				return "two node features are named \"" + d.name + "\"; their values would merge";
			if (edgeNames.count(d.name))
				return "node feature \"" + d.name + "\" has the name of an edge feature; key ids must be unique";
		}
		return std::nullopt;
	}

	std::string GraphMLWriter::toText(const Graph& graph, bool exportFeatures)
	{
		const bool is3D = graph.dimension() == Graph::Dimension::ThreeD;
		const Eigen::Matrix4d m = graph.matrixToWorld();
		const auto& nodeFeatures = graph.nodeFeatureDescriptors();
		const auto& edgeFeatures = graph.edgeFeatureDescriptors();

		std::vector<std::string> nodeKeys, edgeKeys;
		if (exportFeatures)
		{
			for (const auto& d : nodeFeatures)
			{
				nodeKeys.emplace_back();
				appendEscaped(nodeKeys.back(), d.name);
			}
			for (const auto& d : edgeFeatures)
			{
				edgeKeys.emplace_back();
				appendEscaped(edgeKeys.back(), d.name);
			}
		}

		std::string out;
		// Up to about 50 bytes per data line (a 17-digit number and the tags); reserving enough
		// keeps a large document from being copied as it grows.
		std::size_t nodeKeyBytes = 0, edgeKeyBytes = 0;
		for (const auto& k : nodeKeys)
			nodeKeyBytes += k.size();
		for (const auto& k : edgeKeys)
			edgeKeyBytes += k.size();
		out.reserve(1024 + static_cast<std::size_t>(graph.numNodes()) * (60 + 50 * (3 + nodeKeys.size()) + nodeKeyBytes) + static_cast<std::size_t>(graph.numEdges()) * (80 + 50 * edgeKeys.size() + edgeKeyBytes));
		out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<graphml xmlns=\"";
		out += namespaceUri;
		out += "\">\n";
		appendKey(out, "x", "node");
		appendKey(out, "y", "node");
		if (is3D)
			appendKey(out, "z", "node");
		if (exportFeatures)
		{
			for (const auto& d : edgeFeatures)
				appendKey(out, d.name, "edge");
			for (const auto& d : nodeFeatures)
				appendKey(out, d.name, "node");
		}
		out += "    <graph id=\"G\" edgedefault=\"";
		out += graph.type() == Graph::Type::Directed ? "directed" : "undirected";
		if (graph.numNodes() == 0)
		{
			out += "\"/>\n</graphml>\n";
			return out;
		}
		out += "\">\n";

		graph.forEachNode([&](unsigned long id, const Graph::NodeInfo& node) {
			out += "        <node id=\"";
			appendId(out, id);
			out += "\">\n";
			const Eigen::Vector3d& p = node.position;
			for (int row = 0; row < (is3D ? 3 : 2); ++row)
			{
				const double world = m(row, 0) * p.x() + m(row, 1) * p.y() + m(row, 2) * p.z() + m(row, 3);
				appendData(out, row == 0 ? "x" : row == 1 ? "y" : "z", world);
			}
			for (std::size_t i = 0; i < nodeKeys.size() && i < node.features.size(); ++i)
				appendData(out, nodeKeys[i].c_str(), node.features[i]);
			out += "        </node>\n";
		});

		graph.forEachEdge([&](const Graph::EdgeInfo& edge, unsigned long a, unsigned long b) {
			out += "        <edge source=\"";
			appendId(out, a);
			out += "\" target=\"";
			appendId(out, b);
			if (edgeKeys.empty())
			{
				out += "\"/>\n";
				return;
			}
			out += "\">\n";
			for (std::size_t i = 0; i < edgeKeys.size() && i < edge.features.size(); ++i)
				appendData(out, edgeKeys[i].c_str(), edge.features[i]);
			out += "        </edge>\n";
		});
		out += "    </graph>\n</graphml>\n";
		return out;
	}
}
