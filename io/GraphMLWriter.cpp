// GraphMLWriter.cpp - writes graphs as GraphML text, world positions and features.
#include "io/GraphMLWriter.h"

#include "graph/Graph.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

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

		constexpr auto powersOfFive = [] {
			std::array<std::uint64_t, 28> powers{};
			powers[0] = 1;
			for (std::size_t i = 1; i < powers.size(); ++i)
				powers[i] = powers[i - 1] * 5;
			return powers;
		}();

		constexpr char digitPairs[] =
			"00010203040506070809101112131415161718192021222324252627282930313233343536373839"
			"40414243444546474849505152535455565758596061626364656667686970717273747576777879"
			"8081828384858687888990919293949596979899";

		/// The value as 2 * pairs digits, leading zeros included.
		void writeDigitPairs(char* out, std::uint32_t value, int pairs)
		{
			for (int i = pairs - 1; i >= 0; --i)
			{
				std::memcpy(out + 2 * i, digitPairs + 2 * (value % 100), 2);
				value /= 100;
			}
		}

		/// %.17g of a finite, normal, positive value between about 1e-11 and 1e16 by exact integer
		/// arithmetic: the value is M * 2^k, so value * 10^p = M * 5^p * 2^(p+k) is rounded half to
		/// even as printf rounds. Null when the value is outside that range.
		char* seventeenDigits(char* out, double value)
		{
			std::uint64_t bits;
			std::memcpy(&bits, &value, sizeof(bits));
			const int biased = static_cast<int>((bits >> 52) & 0x7FF);
			if (biased == 0 || biased == 0x7FF || (bits >> 63) != 0)
				return nullptr;
			const std::uint64_t mantissa = (bits & ((std::uint64_t(1) << 52) - 1)) | (std::uint64_t(1) << 52);
			const int k = biased - 1075;
			// log10(2) * the binary exponent is the decimal one or one below; a wrong guess costs a retry.
			int e = ((biased - 1023) * 78913) >> 18;
			constexpr std::uint64_t low = 10000000000000000ull, high = 100000000000000000ull;
			std::uint64_t digits = 0;
			for (int attempt = 0;; ++attempt)
			{
				const int p = 16 - e;
				if (attempt == 3 || p < 0 || p > 27)
					return nullptr;
				const unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * powersOfFive[p];
				const int shift = -(p + k);
				if (shift > 0)
				{
					if (shift >= 127)
						return nullptr;
					const unsigned __int128 one = 1;
					const unsigned __int128 rest = scaled & ((one << shift) - 1);
					const unsigned __int128 half = one << (shift - 1);
					unsigned __int128 q = scaled >> shift;
					// Below 10^16 before rounding, the value is below 10^e: the exponent is one less.
					if (q < low)
					{
						--e;
						continue;
					}
					if (rest > half || (rest == half && (q & 1)))
						++q;
					if (q >= high)
					{
						++e;
						continue;
					}
					digits = static_cast<std::uint64_t>(q);
				}
				else
				{
					if (-shift > 60)
						return nullptr;
					const unsigned __int128 q = scaled << -shift;
					if (q >= high)
					{
						++e;
						continue;
					}
					digits = static_cast<std::uint64_t>(q);
				}
				if (digits < low)
				{
					--e;
					continue;
				}
				break;
			}
			char d[18];
			writeDigitPairs(d, static_cast<std::uint32_t>(digits / 100000000), 5);
			writeDigitPairs(d + 10, static_cast<std::uint32_t>(digits % 100000000), 4);
			std::memmove(d, d + 1, 17); // the upper half is nine digits, written as ten
			int last = 16; // the last digit kept once trailing zeros go
			while (last > 0 && d[last] == '0')
				--last;
			if (e >= 0) // e <= 16 here, so always fixed notation
			{
				std::memcpy(out, d, static_cast<std::size_t>(e) + 1);
				out += e + 1;
				if (last > e)
				{
					*out++ = '.';
					std::memcpy(out, d + e + 1, static_cast<std::size_t>(last - e));
					out += last - e;
				}
				return out;
			}
			if (e >= -4)
			{
				*out++ = '0';
				*out++ = '.';
				for (int i = 0; i < -e - 1; ++i)
					*out++ = '0';
				std::memcpy(out, d, static_cast<std::size_t>(last) + 1);
				return out + last + 1;
			}
			*out++ = d[0];
			if (last > 0)
			{
				*out++ = '.';
				std::memcpy(out, d + 1, static_cast<std::size_t>(last));
				out += last;
			}
			*out++ = 'e';
			*out++ = '-';
			*out++ = static_cast<char>('0' + (-e) / 10);
			*out++ = static_cast<char>('0' + (-e) % 10);
			return out;
		}

		void appendKey(std::string& out, const std::string& id, const std::string& name, const char* forWhat)
		{
			out += "    <key id=\"";
			GraphMLWriter::appendEscaped(out, id);
			out += "\" for=\"";
			out += forWhat;
			out += "\" attr.name=\"";
			GraphMLWriter::appendEscaped(out, name);
			out += "\" attr.type=\"double\"/>\n";
		}

		/// Key ids: a feature's name, except that a node feature named like an edge feature (one
		/// key for="all" in the file it came from) gets an id of its own; readers name features
		/// by attr.name, so both come back under the shared name.
		std::vector<std::string> nodeKeyIds(const Graph& graph)
		{
			std::set<std::string> edgeNames;
			for (const auto& d : graph.edgeFeatureDescriptors())
				edgeNames.insert(d.name);
			std::set<std::string> used = edgeNames;
			used.insert({"x", "y", "z"});
			for (const auto& d : graph.nodeFeatureDescriptors())
				used.insert(d.name);
			std::vector<std::string> ids;
			for (const auto& d : graph.nodeFeatureDescriptors())
			{
				if (!edgeNames.count(d.name))
				{
					ids.push_back(d.name);
					continue;
				}
				std::string id = d.name + "_node";
				for (int n = 2; used.count(id); ++n)
					id = d.name + "_node" + std::to_string(n);
				used.insert(id);
				ids.push_back(id);
			}
			return ids;
		}

		template <std::size_t N>
		void appendLiteral(std::string& out, const char (&text)[N])
		{
			out.append(text, N - 1);
		}

		void appendData(std::string& out, const std::string& escapedKey, double value)
		{
			appendLiteral(out, "            <data key=\"");
			out += escapedKey;
			appendLiteral(out, "\">");
			GraphMLWriter::appendNumber(out, value);
			appendLiteral(out, "</data>\n");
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
		char buf[40];
		// Rounding half to even is symmetric: a negative value is its magnitude with a sign.
		const bool negative = std::signbit(value);
		if (negative)
			buf[0] = '-';
		if (char* end = seventeenDigits(buf + (negative ? 1 : 0), negative ? -value : value))
		{
			out.append(buf, end);
			return;
		}
		// to_chars with a precision is printf's %.17g in the "C" locale, independent of the global one.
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
		}
		return std::nullopt;
	}

	std::string GraphMLWriter::toText(const Graph& graph, bool exportFeatures)
	{
		std::string text;
		write(graph, exportFeatures, [&](std::string_view piece) {
			text += piece;
			return true;
		});
		return text;
	}

	bool GraphMLWriter::write(const Graph& graph, bool exportFeatures, const std::function<bool(std::string_view)>& sink)
	{
		const bool is3D = graph.dimension() == Graph::Dimension::ThreeD;
		const Eigen::Matrix4d m = graph.matrixToWorld();
		const auto& nodeFeatures = graph.nodeFeatureDescriptors();
		const auto& edgeFeatures = graph.edgeFeatureDescriptors();

		std::vector<std::string> nodeIds, nodeKeys, edgeKeys;
		if (exportFeatures)
		{
			nodeIds = nodeKeyIds(graph);
			for (const std::string& id : nodeIds)
			{
				nodeKeys.emplace_back();
				appendEscaped(nodeKeys.back(), id);
			}
			for (const auto& d : edgeFeatures)
			{
				edgeKeys.emplace_back();
				appendEscaped(edgeKeys.back(), d.name);
			}
		}

		// One buffer, handed on whenever it holds a piece: the document is never whole in memory.
		constexpr std::size_t pieceSize = 1 << 20;
		std::string out;
		out.reserve(pieceSize + 4096);
		auto flushIfFull = [&] {
			if (out.size() < pieceSize)
				return true;
			const bool written = sink(out);
			out.clear();
			return written;
		};
		out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<graphml xmlns=\"";
		out += namespaceUri;
		out += "\">\n";
		appendKey(out, "x", "x", "node");
		appendKey(out, "y", "y", "node");
		if (is3D)
			appendKey(out, "z", "z", "node");
		if (exportFeatures)
		{
			for (const auto& d : edgeFeatures)
				appendKey(out, d.name, d.name, "edge");
			for (std::size_t i = 0; i < nodeFeatures.size(); ++i)
				appendKey(out, nodeIds[i], nodeFeatures[i].name, "node");
		}
		out += "    <graph id=\"G\" edgedefault=\"";
		out += graph.type() == Graph::Type::Directed ? "directed" : "undirected";
		if (graph.numNodes() == 0)
		{
			out += "\"/>\n</graphml>\n";
			return sink(out);
		}
		out += "\">\n";

		// Once the sink refuses a piece, the rest of the walk writes nothing.
		bool sinking = true;
		const std::string coordinateKeys[] = {"x", "y", "z"};
		graph.forEachNode([&](unsigned long id, const Graph::NodeInfo& node) {
			if (!sinking)
				return;
			appendLiteral(out, "        <node id=\"");
			appendId(out, id);
			appendLiteral(out, "\">\n");
			const Eigen::Vector3d& p = node.position;
			const bool finite = std::isfinite(p.x()) && std::isfinite(p.y()) && std::isfinite(p.z());
			for (int row = 0; row < (is3D ? 3 : 2); ++row)
			{
				// A zero entry times a coordinate that is not finite contributes nothing: 0 * inf
				// would turn the other coordinates into NaN. Finite ones add up as they always did.
				auto term = [&](int column) { return m(row, column) == 0.0 && !std::isfinite(p[column]) ? 0.0 : m(row, column) * p[column]; };
				const double world = finite ? m(row, 0) * p.x() + m(row, 1) * p.y() + m(row, 2) * p.z() + m(row, 3) : term(0) + term(1) + term(2) + m(row, 3);
				appendData(out, coordinateKeys[row], world);
			}
			for (std::size_t i = 0; i < nodeKeys.size() && i < node.features.size(); ++i)
				appendData(out, nodeKeys[i], node.features[i]);
			appendLiteral(out, "        </node>\n");
			sinking = flushIfFull();
		});

		// Every edge once: directed from its source, undirected from its lower id.
		graph.forEachEdgeReadingFeatures([&](const Graph::EdgeInfo& edge, unsigned long a, unsigned long b) {
			if (!sinking)
				return;
			appendLiteral(out, "        <edge source=\"");
			appendId(out, a);
			appendLiteral(out, "\" target=\"");
			appendId(out, b);
			if (edgeKeys.empty())
				appendLiteral(out, "\"/>\n");
			else
			{
				appendLiteral(out, "\">\n");
				for (std::size_t i = 0; i < edgeKeys.size() && i < edge.features.size(); ++i)
					appendData(out, edgeKeys[i], edge.features[i]);
				appendLiteral(out, "        </edge>\n");
			}
			sinking = flushIfFull();
		});
		if (!sinking)
			return false;
		out += "    </graph>\n</graphml>\n";
		return sink(out);
	}
}
