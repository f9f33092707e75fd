// GraphMLReader.cpp - parses GraphML with Boost's XML reader (the rapidxml parser of
// property_tree, flags as read_xml uses them without options) and walks the document directly.
//
// Features are named by a key's attr.name when it has one, else by its id, so files of other
// GraphML writers (keys "d0", "d1", ... or "v_x") keep their positions and names. Keys of a
// non-numeric attr.type are skipped with a warning; boolean values read as 0 and 1. Numbers are
// read in the classic locale, and "nan", "inf", "infinity" in any case are accepted.
#include "io/GraphMLReader.h"

#include "graph/Graph.h"
#include "plugin/frame/PluginLog.h"

#include <boost/property_tree/detail/rapidxml.hpp>
#include <boost/property_tree/detail/xml_parser_error.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <istream>
#include <map>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <sys/mman.h>

namespace Tervanix
{
	namespace
	{
		namespace rx = boost::property_tree::detail::rapidxml;
		using Node = rx::xml_node<char>;
		using boost::property_tree::xml_parser::xml_parser_error;

		constexpr int parseFlags = rx::parse_comment_nodes;

		/// Memory for the parser's node pool, cut from large regions that the kernel may back with
		/// huge pages. A large document has nodes and attributes of several times its own size;
		/// touched 4 KiB at a time, their page faults took most of the parse. Blocks are not
		/// returned one by one: the regions go with the arena, after the document.
		class PoolArena
		{
		public:
			PoolArena() = default;
			PoolArena(const PoolArena&) = delete;
			PoolArena& operator=(const PoolArena&) = delete;
			~PoolArena()
			{
				for (const auto& [start, size] : m_regions)
					::munmap(start, size);
			}

			void* allocate(std::size_t size)
			{
				size = (size + 15) & ~std::size_t(15);
				if (static_cast<std::size_t>(m_end - m_next) < size)
				{
					constexpr std::size_t hugePage = std::size_t(2) << 20;
					const std::size_t regionSize = std::max(std::size_t(32) << 20, (size + hugePage - 1) & ~(hugePage - 1));
					// One huge page more, to start the usable part on a huge page boundary.
					void* start = ::mmap(nullptr, regionSize + hugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
					if (start == MAP_FAILED)
						throw std::bad_alloc();
					m_regions.emplace_back(start, regionSize + hugePage);
					const auto address = reinterpret_cast<std::uintptr_t>(start);
					m_next = reinterpret_cast<char*>((address + hugePage - 1) & ~(hugePage - 1));
					m_end = m_next + regionSize;
#ifdef MADV_HUGEPAGE
					::madvise(m_next, regionSize, MADV_HUGEPAGE);
#endif
				}
				void* block = m_next;
				m_next += size;
				return block;
			}

		private:
			std::vector<std::pair<void*, std::size_t>> m_regions;
			char* m_next = nullptr;
			char* m_end = nullptr;
		};

		/// The parser's pool takes plain functions: they reach the arena of the parse on this thread.
		thread_local PoolArena* t_arena = nullptr;

		void* arenaAllocate(std::size_t size)
		{
			return t_arena->allocate(size);
		}

		void arenaFree(void*)
		{
		}

		long lineOf(const std::vector<char>& text, const char* where)
		{
			return static_cast<long>(std::count(text.data(), where, '\n') + 1);
		}

		/// Finds the deepest element nesting the way the parser will see it, and throws once it
		/// exceeds the limit, so the recursive parser never gets such a document.
		void checkDepth(const std::vector<char>& text)
		{
			const char* p = text.data();
			const char* end = p + text.size() - 1; // the terminating zero
			auto skipPast = [&](const char* what) {
				const char* found = std::search(p, end, what, what + std::strlen(what));
				p = found == end ? end : found + std::strlen(what);
			};
			int depth = 0;
			while (p < end)
			{
				p = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
				if (!p)
					return;
				const std::size_t left = static_cast<std::size_t>(end - p);
				if (left >= 4 && std::memcmp(p, "<!--", 4) == 0)
					skipPast("-->");
				else if (left >= 9 && std::memcmp(p, "<![CDATA[", 9) == 0)
					skipPast("]]>");
				else if (left >= 2 && p[1] == '?')
					skipPast("?>");
				else if (left >= 2 && p[1] == '!')
				{
					// Declarations, with bracketed internal subsets as the parser skips them.
					int brackets = 0;
					for (++p; p < end; ++p)
					{
						if (*p == '[')
							++brackets;
						else if (*p == ']')
							--brackets;
						else if (*p == '>' && brackets <= 0)
							break;
					}
					if (p < end)
						++p;
				}
				else if (left >= 2 && p[1] == '/')
				{
					--depth;
					skipPast(">");
				}
				else
				{
					if (++depth > GraphMLReader::maxDepth)
						throw xml_parser_error("elements nested deeper than " + std::to_string(GraphMLReader::maxDepth) + " levels", "", lineOf(text, p));
					// The start tag, with quoted attribute values that may hold '>'.
					char quote = 0;
					const char* q = p + 1;
					for (; q < end; ++q)
					{
						if (quote)
						{
							if (*q == quote)
								quote = 0;
						}
						else if (*q == '"' || *q == '\'')
							quote = *q;
						else if (*q == '>')
							break;
					}
					if (q < end && q[-1] == '/')
						--depth;
					p = q < end ? q + 1 : end;
				}
			}
		}

		std::string_view name(const Node* n)
		{
			return {n->name(), n->name_size()};
		}

		/// The attribute's value, or null when the element has no such attribute.
		const rx::xml_attribute<char>* findAttribute(const Node* n, const char* attribute)
		{
			return n->first_attribute(attribute, std::strlen(attribute));
		}

		std::string attributeOr(const Node* n, const char* attribute, const std::string& fallback)
		{
			const auto* a = findAttribute(n, attribute);
			return a ? std::string(a->value(), a->value_size()) : fallback;
		}

		/// The attribute's text, pointing into the parsed document; empty when it is missing.
		std::string_view attributeView(const Node* n, const char* attribute)
		{
			const auto* a = findAttribute(n, attribute);
			return a ? std::string_view(a->value(), a->value_size()) : std::string_view();
		}

		std::string_view requiredView(const Node* n, const char* attribute)
		{
			const auto* a = findAttribute(n, attribute);
			if (!a)
				throw std::runtime_error(std::string("No such node (<xmlattr>.") + attribute + ") in <" + std::string(name(n)) + ">");
			return {a->value(), a->value_size()};
		}

		/// A required attribute; missing, the load fails naming the path as the tree library would.
		std::string requiredAttribute(const Node* n, const char* attribute)
		{
			const auto* a = findAttribute(n, attribute);
			if (!a)
				throw std::runtime_error(std::string("No such node (<xmlattr>.") + attribute + ") in <" + std::string(name(n)) + ">");
			return std::string(a->value(), a->value_size());
		}

		/// The element's text: its text and CDATA children joined, as the tree library keeps it.
		/// `buffer` holds a joined text; a single piece is returned in place.
		std::string_view textOf(const Node* n, std::string& buffer)
		{
			const Node* first = nullptr;
			int pieces = 0;
			for (const Node* c = n->first_node(); c; c = c->next_sibling())
				if (c->type() == rx::node_data || c->type() == rx::node_cdata)
				{
					if (pieces++ == 0)
						first = c;
				}
			if (pieces == 0)
				return {};
			if (pieces == 1)
				return {first->value(), first->value_size()};
			buffer.clear();
			for (const Node* c = n->first_node(); c; c = c->next_sibling())
				if (c->type() == rx::node_data || c->type() == rx::node_cdata)
					buffer.append(c->value(), c->value_size());
			return buffer;
		}

		bool isBlank(char c)
		{
			return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
		}

		bool equalsNoCase(std::string_view a, std::string_view b)
		{
			if (a.size() != b.size())
				return false;
			for (std::size_t i = 0; i < a.size(); ++i)
				if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
					return false;
			return true;
		}

		/// A number as written in the classic locale, white space around it allowed; nan and
		/// inf[inity] in any case with an optional sign; true/false for boolean keys.
		double toNumber(std::string_view text, bool boolean, std::string_view key)
		{
			std::string_view v(text);
			while (!v.empty() && isBlank(v.front()))
				v.remove_prefix(1);
			while (!v.empty() && isBlank(v.back()))
				v.remove_suffix(1);
			if (boolean)
			{
				if (equalsNoCase(v, "true"))
					return 1.0;
				if (equalsNoCase(v, "false"))
					return 0.0;
			}
			std::string_view digits = v;
			if (!digits.empty() && digits.front() == '+' && digits.size() > 1 && digits[1] != '-')
				digits.remove_prefix(1);
			double value = 0.0;
			const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), value);
			if (digits.empty() || res.ec != std::errc() || res.ptr != digits.data() + digits.size())
				throw std::runtime_error("the value \"" + std::string(v.substr(0, 64)) + "\" of key \"" + std::string(key) + "\" is not a number");
			return value;
		}

		bool isNumericType(const std::string& type)
		{
			return type == "double" || type == "float" || type == "int" || type == "long" || type == "boolean";
		}

		/// What a declared key means for one kind of element.
		struct KeyUse
		{
			int coordinate = -1; ///< 0, 1, 2 for x, y, z; -1 for a feature
			int feature = -1;	 ///< index of the feature, when it is one
			bool boolean = false;
			double defaultValue = 0.0;
		};

		std::unique_ptr<Graph> build(const Node* root)
		{
			const Node* graphml = root->first_node("graphml");
			if (!graphml)
				throw std::runtime_error("No such node (graphml)");

			auto graph = std::make_unique<Graph>(Graph::Type::Undirected, Graph::Dimension::ThreeD);
			graph->clearFeatureDescriptors();

			// Keys. A key is named by attr.name when present, else by its id.
			std::map<std::string, KeyUse, std::less<>> nodeKeys, edgeKeys;
			std::string textBuffer;
			std::set<std::string> declaredNodeKeys;
			int edgeFeatureCount = 0, nodeFeatureCount = 0;
			bool is3D = false;
			for (const Node* key = graphml->first_node("key"); key; key = key->next_sibling("key"))
			{
				const std::string forWhat = requiredAttribute(key, "for");
				const std::string id = attributeOr(key, "id", "");
				if (id == "z")
					is3D = true;
				if (forWhat != "node" && forWhat != "edge")
					continue;
				if (!findAttribute(key, "id"))
					requiredAttribute(key, "id");
				const bool forNode = forWhat == "node";
				if (forNode)
					declaredNodeKeys.insert(id);
				const std::string featureName = attributeOr(key, "attr.name", id);
				const std::string type = attributeOr(key, "attr.type", "double");
				if (!isNumericType(type))
				{
					logLazy(Log::Warning, "", [&] { return "GraphML " + forWhat + " key \"" + featureName + "\" (id \"" + id + "\") holds values of type \"" + type + "\"; it is skipped."; });
					continue;
				}
				KeyUse use;
				use.boolean = type == "boolean";
				if (const Node* d = key->first_node("default"))
					use.defaultValue = toNumber(textOf(d, textBuffer), use.boolean, id);
				if (forNode && (featureName == "x" || featureName == "y" || featureName == "z"))
				{
					use.coordinate = featureName[0] - 'x';
					if (use.coordinate == 2)
						is3D = true;
				}
				else if (forNode)
				{
					use.feature = graph->getOrCreateNodeFeatureIdx(featureName, use.defaultValue);
					++nodeFeatureCount;
				}
				else
				{
					use.feature = graph->getOrCreateEdgeFeatureIdx(featureName, use.defaultValue);
					++edgeFeatureCount;
				}
				(forNode ? nodeKeys : edgeKeys)[id] = use;
			}
			// Data keys x, y and z set coordinates also where no key declares them.
			for (int c = 0; c < 3; ++c)
				if (const std::string id(1, static_cast<char>('x' + c)); !declaredNodeKeys.count(id))
				{
					KeyUse use;
					use.coordinate = c;
					nodeKeys[id] = use;
				}

			if (!is3D)
			{
				// Without a declared z, the first node decides; a document without nodes is an empty 2-D graph.
				if (const Node* g = graphml->first_node("graph"))
					if (const Node* n = g->first_node("node"))
						for (const Node* d = n->first_node("data"); d; d = d->next_sibling("data"))
							if (auto it = nodeKeys.find(attributeView(d, "key")); it != nodeKeys.end() && it->second.coordinate == 2)
								is3D = true;
			}
			graph->setDimension(is3D ? Graph::Dimension::ThreeD : Graph::Dimension::TwoD);

			const std::size_t nodeFeatures = graph->nodeFeatureDescriptors().size();
			const std::size_t edgeFeatures = graph->edgeFeatureDescriptors().size();
			std::vector<double> nodeDefaults(nodeFeatures), edgeDefaults(edgeFeatures);
			for (std::size_t i = 0; i < nodeFeatures; ++i)
				nodeDefaults[i] = graph->nodeFeatureDescriptors()[i].defaultValue;
			for (std::size_t i = 0; i < edgeFeatures; ++i)
				edgeDefaults[i] = graph->edgeFeatureDescriptors()[i].defaultValue;
			Eigen::Vector3d positionDefault = Eigen::Vector3d::Zero();
			for (const auto& [id, use] : nodeKeys)
				if (use.coordinate >= 0 && use.defaultValue != 0.0)
					positionDefault[use.coordinate] = use.defaultValue;

			// Node ids point into the parsed document, which outlives this table.
			std::unordered_map<std::string_view, unsigned long> nodeIds;
			std::size_t nodeElements = 0, edgeElements = 0;
			for (const Node* g = graphml->first_node("graph"); g; g = g->next_sibling("graph"))
				for (const Node* c = g->first_node(); c; c = c->next_sibling())
				{
					if (c->type() != rx::node_element)
						continue;
					if (name(c) == "node")
						++nodeElements;
					else if (name(c) == "edge")
						++edgeElements;
				}
			nodeIds.reserve(nodeElements);
			// A graph element's edges are added together once all are read: one ordered pass finds their ends.
			std::vector<Graph::EdgeToAdd> edges;
			edges.reserve(edgeElements);
			for (const Node* g = graphml->first_node("graph"); g; g = g->next_sibling("graph"))
			{
				if (attributeOr(g, "edgedefault", "directed") == "directed")
					graph->setType(Graph::Type::Directed);

				for (const Node* n = g->first_node("node"); n; n = n->next_sibling("node"))
				{
					const std::string_view id = requiredView(n, "id");
					Graph::NodeInfo info(positionDefault, nodeDefaults);
					for (const Node* d = n->first_node("data"); d; d = d->next_sibling("data"))
					{
						const std::string_view key = attributeView(d, "key");
						auto it = nodeKeys.find(key);
						if (it == nodeKeys.end() || (it->second.coordinate == 2 && !is3D))
							continue;
						const double value = toNumber(textOf(d, textBuffer), it->second.boolean, key);
						if (it->second.coordinate >= 0)
							info.position[it->second.coordinate] = value;
						else
							info.features[static_cast<std::size_t>(it->second.feature)] = value;
					}
					const unsigned long newId = graph->addNode(std::move(info));
					nodeIds.emplace(id, newId);
				}

				for (const Node* e = g->first_node("edge"); e; e = e->next_sibling("edge"))
				{
					const std::string_view source = requiredView(e, "source");
					const std::string_view target = requiredView(e, "target");
					auto a = nodeIds.find(source);
					auto b = nodeIds.find(target);
					if (a == nodeIds.end() || b == nodeIds.end())
						throw std::runtime_error("Edge refers to undefined node: " + std::string(source) + " or " + std::string(target));
					Graph::EdgeToAdd& edge = edges.emplace_back();
					edge.a = a->second;
					edge.b = b->second;
					edge.info.features = edgeDefaults;
					for (const Node* d = e->first_node("data"); d; d = d->next_sibling("data"))
					{
						auto it = edgeKeys.find(attributeView(d, "key"));
						if (it != edgeKeys.end())
							edge.info.features[static_cast<std::size_t>(it->second.feature)] = toNumber(textOf(d, textBuffer), it->second.boolean, it->first);
					}
				}
				graph->addEdges(std::move(edges));
				edges.clear();
			}

			logLazy(Log::Info, "", [&] {
				return "Imported " + std::to_string(is3D ? 3 : 2) + "D graph with " + std::to_string(graph->numNodes()) + " nodes, " + std::to_string(graph->numEdges()) + " edges, " + std::to_string(edgeFeatureCount) + " edge feature(s) and " + std::to_string(nodeFeatureCount) + " node feature(s).";
			});
			return graph;
		}
	}

	std::unique_ptr<Graph> GraphMLReader::read(std::istream& stream)
	{
		std::vector<char> text;
		// Declared before the document, which hands its blocks back (to nothing) when it goes.
		PoolArena arena;
		rx::xml_document<char> doc;
		doc.set_allocator(arenaAllocate, arenaFree);
		PoolArena* const previousArena = t_arena;
		t_arena = &arena;
		struct RestoreArena
		{
			PoolArena* previous;
			~RestoreArena() { t_arena = previous; }
		} restoreArena{previousArena};
		try
		{
			// The whole stream, zero-terminated: the parser works in place. A stream that knows its
			// size is read in one piece; others in chunks.
			const auto start = stream.tellg();
			if (start != std::streampos(-1) && stream.seekg(0, std::ios::end))
			{
				const auto end = stream.tellg();
				stream.seekg(start);
				if (end != std::streampos(-1) && end >= start)
					text.reserve(static_cast<std::size_t>(end - start) + 1);
			}
			stream.clear(stream.rdstate() & ~std::ios::failbit);
			char buffer[1 << 16];
			while (stream.read(buffer, sizeof(buffer)) || stream.gcount() > 0)
				text.insert(text.end(), buffer, buffer + stream.gcount());
			if (stream.bad())
				throw xml_parser_error("read error", "", 0);
			text.push_back(0);
			checkDepth(text);
			try
			{
				doc.parse<parseFlags>(text.data());
			}
			catch (const rx::parse_error& e)
			{
				throw xml_parser_error(e.what(), "", lineOf(text, e.where<char>()));
			}
		}
		catch (const std::exception& e)
		{
			logLazy(Log::Error, "", [&] { return std::string("Could not parse GraphML input: ") + e.what(); });
			return nullptr;
		}

		bool hasContent = false;
		for (const Node* n = doc.first_node(); n; n = n->next_sibling())
			if (n->type() == rx::node_element || n->type() == rx::node_comment)
				hasContent = true;
		if (!hasContent)
		{
			logLazy(Log::Error, "", [] { return std::string("Parsed GraphML tree is empty"); });
			return nullptr;
		}

		try
		{
			return build(&doc);
		}
		catch (const std::exception& e)
		{
			logLazy(Log::Error, "", [&] { return std::string("Error during parsing of file: ") + e.what(); });
			return nullptr;
		}
	}
}
