// GraphMLReader.cpp - streams GraphML through expat into a graph.
//
// Files of this system load as they always did. Files of other tools follow the GraphML schema:
// a key without attr.type holds strings, a key without for (or for="all") serves nodes and edges,
// an empty data element is a missing value. Keys are named by attr.name when they have one, else
// by their id. A key's feature is made when its first value is read, so keys that no element uses
// cost nothing. A string key whose every value is a number is read as numbers; any other key with
// non-numeric values is skipped with one warning. Whatever else cannot be kept (parallel edges,
// hyperedges, graph-level data, per-edge direction, missing values) is reported, once per kind.
// Nested graphs are flattened as NetworkX does: their nodes and edges join the graph, each node
// after the node that holds it. Nodes without x and y take the centre of their yEd box; a file
// that places no node at all loads with one warning, its nodes at the origin. Element
// names are matched without their namespace prefix. Entity declarations are refused: GraphML
// needs none, and their expansion is the one place where an XML parser recurses on input.
#include "io/GraphMLReader.h"

#include "graph/Graph.h"
#include "frame/PluginLog.h"
#include "sdk/core/SystemMemory.h"

#include <expat.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <istream>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Tervanix
{
	namespace
	{
		/// A fault of the document's content (not of its XML): "Error during parsing of file: ".
		struct ContentError : std::runtime_error
		{
			using std::runtime_error::runtime_error;
		};

		/// A fault of the XML itself: "Could not parse GraphML input: ".
		struct SyntaxError : std::runtime_error
		{
			using std::runtime_error::runtime_error;
		};

		std::string quoted(std::string_view text)
		{
			return "\"" + GraphMLReader::printable(text) + "\"";
		}

		/// Up to ten quoted names and how many more there were.
		std::string nameList(const std::vector<std::string>& names, std::size_t total)
		{
			std::string out;
			for (const auto& n : names)
				out += (out.empty() ? "" : ", ") + quoted(n);
			if (total > names.size())
				out += " and " + std::to_string(total - names.size()) + " more";
			return out;
		}

		void remember(std::vector<std::string>& names, std::size_t& total, std::string_view name)
		{
			if (names.size() < 10)
				names.emplace_back(name);
			++total;
		}

		bool isBlank(char c)
		{
			return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
		}

		std::string_view trimmed(std::string_view v)
		{
			while (!v.empty() && isBlank(v.front()))
				v.remove_prefix(1);
			while (!v.empty() && isBlank(v.back()))
				v.remove_suffix(1);
			return v;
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

		/// A number in the classic locale, white space around it allowed: decimal, hexadecimal
		/// ("0x1.8p+1", as graph-tool writes), nan and inf[inity] in any case with an optional sign;
		/// true and false when `boolean`. False when the text is none of these.
		bool parseNumber(std::string_view text, bool boolean, double& value)
		{
			std::string_view v = trimmed(text);
			if (boolean)
			{
				if (equalsNoCase(v, "true"))
					return value = 1.0, true;
				if (equalsNoCase(v, "false"))
					return value = 0.0, true;
			}
			bool negative = false;
			if (!v.empty() && (v.front() == '+' || v.front() == '-'))
			{
				negative = v.front() == '-';
				v.remove_prefix(1);
				if (!v.empty() && (v.front() == '+' || v.front() == '-'))
					return false;
			}
			if (v.empty())
				return false;
			auto format = std::chars_format::general;
			if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X'))
			{
				v.remove_prefix(2);
				format = std::chars_format::hex;
				if (v.empty() || v.front() == '+' || v.front() == '-')
					return false;
			}
			const auto res = std::from_chars(v.data(), v.data() + v.size(), value, format);
			if (res.ec != std::errc() || res.ptr != v.data() + v.size())
				return false;
			if (negative)
				value = -value;
			return true;
		}

		std::string_view localName(const XML_Char* name)
		{
			std::string_view n(name);
			const auto colon = n.rfind(':');
			return colon == std::string_view::npos ? n : n.substr(colon + 1);
		}

		const XML_Char* attribute(const XML_Char** atts, std::string_view name)
		{
			for (int i = 0; atts[i]; i += 2)
				if (localName(atts[i]) == name)
					return atts[i + 1];
			return nullptr;
		}

		/// Looks texts up without making a string of each.
		struct TextHash
		{
			using is_transparent = void;
			std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
		};
		template <typename T>
		using TextMap = std::unordered_map<std::string, T, TextHash, std::equal_to<>>;

		/// The node-id table: the graph's id for each node id text of the file. Texts that are a
		/// number, alone or after "n" (as this system, igraph and most others write them), are
		/// looked up by that number in an array while the numbers stay close to the node count;
		/// other texts go to a hash table.
		class NodeIdTable
		{
		public:
			/// False when the text is there already (its first node keeps it).
			bool insert(std::string_view text, unsigned long id)
			{
				if (unsigned long* slot = denseSlot(text, true))
				{
					if (*slot || (!m_other.empty() && m_other.find(text) != m_other.end()))
						return false;
					*slot = id;
					return true;
				}
				return m_other.emplace(std::string(text), id).second;
			}

			/// 0 when the text names no node.
			unsigned long find(std::string_view text)
			{
				if (const unsigned long* slot = denseSlot(text, false); slot && *slot)
					return *slot;
				if (m_other.empty())
					return 0;
				const auto it = m_other.find(text);
				return it == m_other.end() ? 0 : it->second;
			}

		private:
			/// The array slot of a canonical number text (no sign, no leading zero); null for other
			/// texts and for numbers beyond the array. Inserting grows the array only while the
			/// numbers stay within a few times the count of nodes so far, so that one large number
			/// cannot claim a large array.
			unsigned long* denseSlot(std::string_view text, bool insert)
			{
				const bool prefixed = !text.empty() && text.front() == 'n';
				const std::string_view digits = prefixed ? text.substr(1) : text;
				if (digits.empty() || digits.size() > 9 || (digits.size() > 1 && digits.front() == '0'))
					return nullptr;
				std::size_t number = 0;
				for (const char c : digits)
				{
					if (c < '0' || c > '9')
						return nullptr;
					number = number * 10 + static_cast<std::size_t>(c - '0');
				}
				std::vector<unsigned long>& slots = m_dense[prefixed];
				if (number >= slots.size())
				{
					if (!insert || number > 4 * (m_inserted + 1024))
						return nullptr;
					slots.resize(std::max(number + 1, slots.size() * 2), 0);
				}
				if (insert)
					++m_inserted;
				return &slots[number];
			}

			std::vector<unsigned long> m_dense[2]; ///< by number, without and with the "n"
			std::size_t m_inserted = 0;
			TextMap<unsigned long> m_other;
		};

		enum class ValueType
		{
			Number,
			Boolean,
			String,
			Skip, ///< yEd's graphics and resources: never numbers
		};

		/// What a key means for one kind of element (nodes or edges).
		struct KeyUse
		{
			bool declared = false;
			int coordinate = -1; ///< 0, 1, 2 for x, y, z
			int feature = -1;	 ///< the feature's index, once a value made it
			bool dropped = false;
			std::size_t valued = 0;		///< elements with a value
			std::size_t lastElement = 0; ///< the last element that counted (1-based)
			std::string badValue;		///< what made a string key non-numeric
		};

		struct Key
		{
			std::string id;
			std::string name;
			std::string typeText;
			ValueType type = ValueType::String;
			bool hasDefault = false;
			double defaultValue = 0.0;
			std::string defaultText;
			KeyUse node;
			KeyUse edge;
			std::size_t line = 0;
		};

		enum class Kind
		{
			GraphML,
			Key,
			KeyDefault,
			Graph,
			Node,
			Edge,
			Data,		///< data of a node or an edge
			DataChild,	///< an element inside such data
			GraphData,	///< data of a graph or of the document
			Skip,
		};

		struct Frame
		{
			Kind kind;
			std::size_t line;
		};

		struct NodeFrame
		{
			std::string id;
			std::size_t line = 0;
			Eigen::Vector3d position = Eigen::Vector3d::Zero();
			bool hasCoordinate[3] = {false, false, false};
			std::vector<std::pair<int, double>> values;
			bool hasGeometry = false;
			Eigen::Vector3d geometry = Eigen::Vector3d::Zero();
			unsigned long addedId = 0; ///< set once the node is in the graph
		};

		struct EdgeFrame
		{
			std::string source, target;
			std::size_t line = 0;
			std::vector<std::pair<int, double>> values;
		};

		struct DataFrame
		{
			Key* key = nullptr; ///< null when the data counts for no key
			KeyUse* use = nullptr;
			int coordinate = -1; ///< an undeclared x, y or z
			bool forNode = false;
			bool structured = false; ///< holds elements, so it is no number
			std::string firstChild;
			std::string text;
		};

		struct PendingEdge
		{
			std::size_t index;
			std::string source, target;
			std::size_t line;
		};

		class Reader
		{
		public:
			Reader()
				: m_graph(std::make_unique<Graph>(Graph::Type::Undirected, Graph::Dimension::ThreeD))
			{
				m_graph->clearFeatureDescriptors();
			}

			std::unique_ptr<Graph> run(std::istream& stream);

		private:
			static void XMLCALL onStart(void* self, const XML_Char* name, const XML_Char** atts) { static_cast<Reader*>(self)->guard([&] { static_cast<Reader*>(self)->start(name, atts); }); }
			static void XMLCALL onEnd(void* self, const XML_Char* name) { static_cast<Reader*>(self)->guard([&] { static_cast<Reader*>(self)->end(name); }); }
			static void XMLCALL onText(void* self, const XML_Char* text, int length) { static_cast<Reader*>(self)->guard([&] { static_cast<Reader*>(self)->characters(text, length); }); }
			static void XMLCALL onComment(void* self, const XML_Char*) { static_cast<Reader*>(self)->m_sawComment = true; }
			static void XMLCALL onEntityDeclaration(void* self, const XML_Char* name, int, const XML_Char*, int, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
			{
				// GraphML needs no entities; refusing them keeps expansion (and its recursion) out.
				auto* r = static_cast<Reader*>(self);
				r->guard([&] { throw SyntaxError(r->at() + "entity declarations are not accepted (found " + quoted(name) + ")"); });
			}

			/// Handlers run inside expat: an exception stops the parser and is raised again after it.
			template <typename Fn>
			void guard(Fn&& fn)
			{
				if (m_failed)
					return;
				try
				{
					fn();
				}
				catch (...)
				{
					m_failed = std::current_exception();
					XML_StopParser(m_parser, XML_FALSE);
				}
			}

			std::size_t line() const { return XML_GetCurrentLineNumber(m_parser); }
			std::string at() const { return "line " + std::to_string(line()) + ": "; }

			void start(const XML_Char* name, const XML_Char** atts);
			void end(const XML_Char* name);
			void characters(const XML_Char* text, int length);

			void declareKey(const XML_Char** atts);
			void finishKey();
			void startGraph(const XML_Char** atts, bool nested);
			void startNode(const XML_Char** atts);
			void addNode(NodeFrame& node);
			void finishNode();
			void startEdge(const XML_Char** atts);
			void finishEdge();
			void startData(const XML_Char** atts, bool forNode);
			void finishData();
			void finishTopGraph();
			void decideDimension(const NodeFrame* first);
			int makeFeature(Key& key, bool forNode);
			void dropKey(Key& key, bool forNode, std::string found);
			std::vector<double> nodeDefaults() const;
			void reportAndFinish();

			XML_Parser m_parser = nullptr;
			std::exception_ptr m_failed;
			std::unique_ptr<Graph> m_graph;
			std::vector<Frame> m_stack;
			std::vector<std::string> m_tags; ///< the open elements' names as written, by depth; kept for reuse
			bool m_sawElement = false;
			bool m_sawComment = false;

			// Keys: ids in declaration order; feature names shared by keys of one kind.
			std::vector<std::unique_ptr<Key>> m_keys;
			TextMap<Key*> m_nodeKeyById, m_edgeKeyById;
			std::unordered_map<std::string, int> m_nodeFeatureByName, m_edgeFeatureByName;
			KeyUse m_plainCoordinate[3]; ///< data keys x, y, z that no key declares
			double m_coordinateDefault[3] = {0.0, 0.0, 0.0};
			bool m_keyDeclaresZ = false;
			std::string m_keyText;

			// Dimension: decided by a key "z" or by the first node of the first graph.
			bool m_dimensionKnown = false;
			bool m_is3D = false;

			// Graphs, nodes and edges.
			int m_topGraphs = 0;
			std::vector<std::string> m_graphIds;
			std::vector<NodeFrame> m_nodes; ///< open nodes, innermost last
			std::vector<EdgeFrame> m_edges;
			DataFrame m_data;
			NodeIdTable m_nodeIds;
			std::vector<Graph::EdgeToAdd> m_batch;
			std::vector<PendingEdge> m_pending;
			std::size_t m_nodeElements = 0, m_edgeElements = 0;

			// What is reported at the end.
			std::size_t m_mergedEdges = 0;
			std::size_t m_duplicateIdCount = 0;
			std::vector<std::string> m_duplicateIds;
			std::size_t m_nestedNodes = 0;
			std::size_t m_hyperedges = 0, m_ports = 0;
			std::size_t m_directionMismatches = 0;
			std::size_t m_graphDataCount = 0;
			std::vector<std::string> m_graphDataKeys;
			std::size_t m_undeclaredCount = 0;
			std::vector<std::string> m_undeclaredKeys;
			TextMap<bool> m_undeclaredSeen;
			std::size_t m_duplicateKeyCount = 0;
			std::vector<std::string> m_duplicateKeys;
			std::size_t m_geometryNodes = 0;
			/// Nodes that got a position from the file: a coordinate, a key's default or a yEd box.
			std::size_t m_placedNodes = 0;
		};

		std::unique_ptr<Graph> Reader::run(std::istream& stream)
		{
			struct ParserHolder
			{
				XML_Parser p;
				~ParserHolder() { XML_ParserFree(p); }
			} holder{XML_ParserCreate(nullptr)};
			m_parser = holder.p;
			if (!m_parser)
				throw std::bad_alloc();
			XML_SetUserData(m_parser, this);
			XML_SetElementHandler(m_parser, onStart, onEnd);
			XML_SetCharacterDataHandler(m_parser, onText);
			XML_SetCommentHandler(m_parser, onComment);
			XML_SetEntityDeclHandler(m_parser, onEntityDeclaration);

			constexpr int chunk = 1 << 20;
			bool final = false;
			while (!final)
			{
				void* buffer = XML_GetBuffer(m_parser, chunk);
				if (!buffer)
					throw std::bad_alloc();
				stream.read(static_cast<char*>(buffer), chunk);
				const auto got = stream.gcount();
				if (stream.bad())
					throw SyntaxError("the input could not be read");
				final = got < chunk;
				if (XML_ParseBuffer(m_parser, static_cast<int>(got), final) != XML_STATUS_OK)
				{
					if (m_failed)
						std::rethrow_exception(m_failed);
					const XML_Error code = XML_GetErrorCode(m_parser);
					if (code == XML_ERROR_NO_ELEMENTS && !m_sawElement)
					{
						if (!m_sawComment)
							return nullptr; // nothing but white space and declarations
						throw ContentError("the document holds no element, expected <graphml>");
					}
					std::string text = "line " + std::to_string(XML_GetCurrentLineNumber(m_parser)) + ", column " + std::to_string(XML_GetCurrentColumnNumber(m_parser) + 1) + ": " + XML_ErrorString(code);
					if (code == XML_ERROR_TAG_MISMATCH && !m_stack.empty())
						text += ": expected </" + GraphMLReader::printable(m_tags[m_stack.size() - 1]) + "> (opened on line " + std::to_string(m_stack.back().line) + ")";
					throw SyntaxError(text);
				}
			}
			reportAndFinish();
			return std::move(m_graph);
		}

		void Reader::start(const XML_Char* name, const XML_Char** atts)
		{
			m_sawElement = true;
			if (static_cast<int>(m_stack.size()) >= GraphMLReader::maxDepth)
				throw SyntaxError(at() + "elements nested deeper than " + std::to_string(GraphMLReader::maxDepth) + " levels");
			const std::string_view local = localName(name);
			Kind kind = Kind::Skip;
			if (m_stack.empty())
			{
				if (local != "graphml")
					throw ContentError(at() + "the document element is <" + GraphMLReader::printable(name) + ">, expected <graphml>");
				kind = Kind::GraphML;
			}
			else
			{
				switch (m_stack.back().kind)
				{
				case Kind::GraphML:
					if (local == "key")
					{
						declareKey(atts);
						kind = Kind::Key;
					}
					else if (local == "graph")
					{
						startGraph(atts, false);
						kind = Kind::Graph;
					}
					else if (local == "data")
					{
						remember(m_graphDataKeys, m_graphDataCount, attribute(atts, "key") ? attribute(atts, "key") : "");
						kind = Kind::GraphData;
					}
					break;
				case Kind::Key:
					if (local == "default")
					{
						m_keyText.clear();
						kind = Kind::KeyDefault;
					}
					break;
				case Kind::Graph:
					if (local == "node")
					{
						startNode(atts);
						kind = Kind::Node;
					}
					else if (local == "edge")
					{
						startEdge(atts);
						kind = Kind::Edge;
					}
					else if (local == "hyperedge")
						++m_hyperedges;
					else if (local == "data")
					{
						remember(m_graphDataKeys, m_graphDataCount, attribute(atts, "key") ? attribute(atts, "key") : "");
						kind = Kind::GraphData;
					}
					break;
				case Kind::Node:
				case Kind::Edge:
					if (local == "data")
					{
						startData(atts, m_stack.back().kind == Kind::Node);
						kind = Kind::Data;
					}
					else if (local == "graph")
					{
						// Nested graphs are flattened: their nodes and edges join the graph. The
						// enclosing node goes in first, so that ids follow the document.
						if (m_stack.back().kind == Kind::Node && !m_nodes.back().addedId)
							addNode(m_nodes.back());
						startGraph(atts, true);
						kind = Kind::Graph;
					}
					else if (local == "port")
						++m_ports;
					break;
				case Kind::Data:
				case Kind::DataChild:
					if (m_stack.back().kind == Kind::Data && !m_data.structured)
					{
						m_data.structured = true;
						m_data.firstChild = name;
					}
					if (m_data.forNode && !m_nodes.empty() && !m_nodes.back().hasGeometry && (local == "Geometry" || local == "RectD"))
					{
						// yEd writes a node's box as Geometry x, y, width, height (yEd Live: RectD X, Y, Width, Height).
						const bool live = local == "RectD";
						double v[4] = {0, 0, 0, 0};
						const char* names[2][4] = {{"x", "y", "width", "height"}, {"X", "Y", "Width", "Height"}};
						bool ok = true;
						for (int i = 0; i < 4; ++i)
						{
							const XML_Char* a = attribute(atts, names[live][i]);
							ok = ok && a && parseNumber(a, false, v[i]);
						}
						if (ok)
						{
							m_nodes.back().hasGeometry = true;
							m_nodes.back().geometry = Eigen::Vector3d(v[0] + v[2] / 2, v[1] + v[3] / 2, 0.0);
						}
					}
					kind = Kind::DataChild;
					break;
				default:
					break;
				}
			}
			if (m_tags.size() <= m_stack.size())
				m_tags.emplace_back();
			m_tags[m_stack.size()].assign(name);
			m_stack.push_back(Frame{kind, line()});
		}

		void Reader::end(const XML_Char*)
		{
			const Kind kind = m_stack.back().kind;
			switch (kind)
			{
			case Kind::Key: finishKey(); break;
			case Kind::KeyDefault:
				if (!m_keys.empty())
					m_keys.back()->defaultText = m_keyText;
				break;
			case Kind::Graph:
				// A top-level graph is the one whose parent is the document element.
				if (m_stack.size() == 2)
					finishTopGraph();
				break;
			case Kind::Node: finishNode(); break;
			case Kind::Edge: finishEdge(); break;
			case Kind::Data: finishData(); break;
			default: break;
			}
			m_stack.pop_back();
		}

		void Reader::characters(const XML_Char* text, int length)
		{
			const Kind kind = m_stack.empty() ? Kind::Skip : m_stack.back().kind;
			if (kind == Kind::Data && m_data.key && !m_data.use->dropped)
				m_data.text.append(text, static_cast<std::size_t>(length));
			else if (kind == Kind::Data && m_data.coordinate >= 0)
				m_data.text.append(text, static_cast<std::size_t>(length));
			else if (kind == Kind::KeyDefault)
				m_keyText.append(text, static_cast<std::size_t>(length));
		}

		void Reader::declareKey(const XML_Char** atts)
		{
			auto key = std::make_unique<Key>();
			key->line = line();
			const XML_Char* id = attribute(atts, "id");
			const XML_Char* forWhat = attribute(atts, "for");
			const std::string forText = forWhat ? forWhat : "all";
			const bool node = forText == "node" || forText == "all";
			const bool edge = forText == "edge" || forText == "all";
			if (id && std::string_view(id) == "z")
				m_keyDeclaresZ = true;
			if ((node || edge) && !id)
				throw ContentError(at() + "<key for=" + quoted(forText) + "> has no attribute \"id\"");
			key->id = id ? id : "";
			const XML_Char* attrName = attribute(atts, "attr.name");
			key->name = attrName ? attrName : key->id;
			const XML_Char* type = attribute(atts, "attr.type");
			key->typeText = type ? type : "string";
			if (const XML_Char* yfiles = attribute(atts, "yfiles.type"))
			{
				key->type = ValueType::Skip;
				key->typeText = yfiles;
			}
			else if (key->typeText == "double" || key->typeText == "float" || key->typeText == "int" || key->typeText == "long")
				key->type = ValueType::Number;
			else if (key->typeText == "boolean")
				key->type = ValueType::Boolean;
			else
				key->type = ValueType::String;
			key->node.declared = node;
			key->edge.declared = edge;
			if (node && (key->name == "x" || key->name == "y" || key->name == "z"))
			{
				key->node.coordinate = key->name[0] - 'x';
				if (key->node.coordinate == 2)
					m_keyDeclaresZ = true;
			}
			m_keys.push_back(std::move(key));
		}

		void Reader::finishKey()
		{
			Key& key = *m_keys.back();
			if (!key.defaultText.empty() || key.type == ValueType::Number || key.type == ValueType::Boolean)
			{
				if (!trimmed(key.defaultText).empty())
				{
					if (parseNumber(key.defaultText, key.type == ValueType::Boolean, key.defaultValue))
						key.hasDefault = true;
					else if (key.type == ValueType::String || key.type == ValueType::Skip)
					{
						// A text default: the key holds texts.
						key.node.dropped = key.edge.dropped = true;
						key.node.badValue = key.edge.badValue = quoted(trimmed(key.defaultText).substr(0, 64));
					}
					else
						throw ContentError("line " + std::to_string(key.line) + ": the default " + quoted(trimmed(key.defaultText).substr(0, 64)) + " of key " + quoted(key.id) + " is not a number");
				}
			}
			if (key.hasDefault && key.node.coordinate >= 0 && !key.node.dropped)
				m_coordinateDefault[key.node.coordinate] = key.defaultValue;
			if (!key.node.declared && !key.edge.declared)
				return; // for the graph, the document, ports, hyperedges: no feature
			// Ids are looked up per kind, as node and edge data never share a key.
			bool duplicate = false;
			if (key.node.declared && !m_nodeKeyById.emplace(key.id, &key).second)
				key.node.declared = false, duplicate = true;
			if (key.edge.declared && !m_edgeKeyById.emplace(key.id, &key).second)
				key.edge.declared = false, duplicate = true;
			if (duplicate)
				remember(m_duplicateKeys, m_duplicateKeyCount, key.id);
		}

		void Reader::startGraph(const XML_Char** atts, bool nested)
		{
			if (nested)
				return;
			++m_topGraphs;
			const XML_Char* id = attribute(atts, "id");
			if (m_graphIds.size() < 10)
				m_graphIds.emplace_back(id ? id : "");
			const XML_Char* edgedefault = attribute(atts, "edgedefault");
			if (!edgedefault || std::string_view(edgedefault) == "directed")
				m_graph->setType(Graph::Type::Directed);
		}

		void Reader::startNode(const XML_Char** atts)
		{
			const XML_Char* id = attribute(atts, "id");
			if (!id)
				throw ContentError(at() + "<node> has no attribute \"id\"");
			NodeFrame& node = m_nodes.emplace_back();
			node.id = id;
			node.line = line();
			++m_nodeElements;
			if (m_stack.size() > 2)
				++m_nestedNodes;
		}

		std::vector<double> Reader::nodeDefaults() const
		{
			std::vector<double> values;
			values.reserve(m_graph->nodeFeatureDescriptors().size());
			for (const auto& d : m_graph->nodeFeatureDescriptors())
				values.push_back(d.defaultValue);
			return values;
		}

		void Reader::decideDimension(const NodeFrame* first)
		{
			if (m_dimensionKnown)
				return;
			m_dimensionKnown = true;
			m_is3D = m_keyDeclaresZ || (first && first->hasCoordinate[2]);
			m_graph->setDimension(m_is3D ? Graph::Dimension::ThreeD : Graph::Dimension::TwoD);
		}

		void Reader::addNode(NodeFrame& node)
		{
			decideDimension(&node);
			Eigen::Vector3d position = node.position;
			for (int c = 0; c < 3; ++c)
				if (!node.hasCoordinate[c])
					position[c] = m_coordinateDefault[c];
			if (!node.hasCoordinate[0] && !node.hasCoordinate[1] && node.hasGeometry)
			{
				position.x() = node.geometry.x();
				position.y() = node.geometry.y();
				++m_geometryNodes;
			}
			if (node.hasCoordinate[0] || node.hasCoordinate[1] || node.hasCoordinate[2] || node.hasGeometry || m_coordinateDefault[0] != 0.0 || m_coordinateDefault[1] != 0.0 || m_coordinateDefault[2] != 0.0)
				++m_placedNodes;
			if (!m_is3D)
				position.z() = 0.0;
			Graph::NodeInfo info(position, nodeDefaults());
			for (const auto& [feature, value] : node.values)
				info.features[static_cast<std::size_t>(feature)] = value;
			node.values.clear();
			node.addedId = m_graph->addNode(std::move(info));
			if (!m_nodeIds.insert(node.id, node.addedId))
				remember(m_duplicateIds, m_duplicateIdCount, node.id);
		}

		void Reader::finishNode()
		{
			NodeFrame& node = m_nodes.back();
			if (!node.addedId)
				addNode(node);
			else if (!node.values.empty())
			{
				// Data after a nested graph.
				m_graph->editNode(node.addedId, [&](Graph::NodeInfo& info) {
					for (const auto& [feature, value] : node.values)
						info.features[static_cast<std::size_t>(feature)] = value;
				});
			}
			m_nodes.pop_back();
		}

		void Reader::startEdge(const XML_Char** atts)
		{
			const XML_Char* source = attribute(atts, "source");
			const XML_Char* target = attribute(atts, "target");
			if (!source || !target)
				throw ContentError(at() + "<edge> has no attribute \"" + (source ? "target" : "source") + "\"");
			if (const XML_Char* directed = attribute(atts, "directed"))
			{
				const bool graphDirected = m_graph->type() == Graph::Type::Directed;
				if ((std::string_view(directed) == "true") != graphDirected)
					++m_directionMismatches;
			}
			EdgeFrame& edge = m_edges.emplace_back();
			edge.source = source;
			edge.target = target;
			edge.line = line();
			++m_edgeElements;
		}

		void Reader::finishEdge()
		{
			EdgeFrame& edge = m_edges.back();
			Graph::EdgeToAdd& add = m_batch.emplace_back();
			if (!edge.values.empty())
				add.info.features.reserve(m_graph->edgeFeatureDescriptors().size());
			for (const auto& [feature, value] : edge.values)
			{
				if (add.info.features.size() <= static_cast<std::size_t>(feature))
				{
					const auto& descriptors = m_graph->edgeFeatureDescriptors();
					for (std::size_t i = add.info.features.size(); i <= static_cast<std::size_t>(feature); ++i)
						add.info.features.push_back(descriptors[i].defaultValue);
				}
				add.info.features[static_cast<std::size_t>(feature)] = value;
			}
			const unsigned long a = m_nodeIds.find(edge.source);
			const unsigned long b = a ? m_nodeIds.find(edge.target) : 0;
			if (a && b)
			{
				add.a = a;
				add.b = b;
			}
			else
				m_pending.push_back(PendingEdge{m_batch.size() - 1, std::move(edge.source), std::move(edge.target), edge.line});
			m_edges.pop_back();
		}

		void Reader::finishTopGraph()
		{
			if (!m_dimensionKnown)
				decideDimension(nullptr); // no node in the first graph: an empty 2-D graph unless a key says z
			for (PendingEdge& p : m_pending)
			{
				const unsigned long a = m_nodeIds.find(p.source);
				const unsigned long b = m_nodeIds.find(p.target);
				if (!a || !b)
				{
					const std::string missing = !a && !b ? GraphMLReader::printable(p.source) + " and " + GraphMLReader::printable(p.target)
													   : GraphMLReader::printable(!a ? p.source : p.target);
					throw ContentError("Edge refers to undefined node: " + missing + " (the edge from " + quoted(p.source) + " to " + quoted(p.target) + " on line " + std::to_string(p.line) + ")");
				}
				m_batch[p.index].a = a;
				m_batch[p.index].b = b;
			}
			m_pending.clear();
			const std::size_t edgeFeatures = m_graph->edgeFeatureDescriptors().size();
			for (auto& e : m_batch)
				if (e.info.features.size() != edgeFeatures)
					m_graph->fixEdgeInfo(e.info);
			const auto before = static_cast<std::size_t>(m_graph->numEdges());
			const std::size_t count = m_batch.size();
			m_graph->addEdges(std::move(m_batch));
			m_batch.clear();
			m_mergedEdges += count - (static_cast<std::size_t>(m_graph->numEdges()) - before);
		}

		void Reader::startData(const XML_Char** atts, bool forNode)
		{
			// Reset in place: the text keeps its capacity from one data element to the next.
			m_data.key = nullptr;
			m_data.use = nullptr;
			m_data.coordinate = -1;
			m_data.structured = false;
			m_data.firstChild.clear();
			m_data.text.clear();
			m_data.forNode = forNode;
			const XML_Char* keyText = attribute(atts, "key");
			const std::string_view id = keyText ? keyText : "";
			auto& byId = forNode ? m_nodeKeyById : m_edgeKeyById;
			if (auto it = byId.find(id); it != byId.end())
			{
				m_data.key = it->second;
				m_data.use = forNode ? &it->second->node : &it->second->edge;
				return;
			}
			if (forNode && id.size() == 1 && id[0] >= 'x' && id[0] <= 'z')
			{
				m_data.coordinate = id[0] - 'x';
				m_data.use = &m_plainCoordinate[m_data.coordinate];
				return;
			}
			if (keyText && m_undeclaredSeen.emplace(std::string(id), true).second)
				remember(m_undeclaredKeys, m_undeclaredCount, id);
		}

		int Reader::makeFeature(Key& key, bool forNode)
		{
			auto& byName = forNode ? m_nodeFeatureByName : m_edgeFeatureByName;
			if (auto it = byName.find(key.name); it != byName.end())
				return it->second;
			const int index = static_cast<int>(forNode ? m_graph->nodeFeatureDescriptors().size() : m_graph->edgeFeatureDescriptors().size());
			std::vector<Graph::FeatureDescriptor> descriptor{{key.name, key.hasDefault ? key.defaultValue : 0.0}};
			if (forNode)
				m_graph->addNodeFeatureDescriptors(std::move(descriptor));
			else
				m_graph->addEdgeFeatureDescriptors(std::move(descriptor));
			byName.emplace(key.name, index);
			return index;
		}

		/// A string key turned out to hold texts: its values so far are taken back.
		void Reader::dropKey(Key& key, bool forNode, std::string found)
		{
			KeyUse& use = forNode ? key.node : key.edge;
			use.dropped = true;
			use.badValue = std::move(found);
			if (use.coordinate >= 0)
			{
				const int c = use.coordinate;
				m_graph->editEachNode([&](unsigned long, Graph::NodeInfo& info) { info.position[c] = 0.0; });
				for (auto& n : m_nodes)
					n.hasCoordinate[c] = false, n.position[c] = 0.0;
				return;
			}
			if (use.feature < 0)
				return;
			const int removed = use.feature;
			// Other keys of the same name share the feature: they lose it, too.
			for (auto& k : m_keys)
			{
				KeyUse& other = forNode ? k->node : k->edge;
				if (other.feature == removed)
				{
					other.feature = -1;
					if (&other != &use)
						other.dropped = true, other.badValue = "values of key " + quoted(key.id);
				}
				else if (other.feature > removed)
					--other.feature;
			}
			auto& byName = forNode ? m_nodeFeatureByName : m_edgeFeatureByName;
			byName.erase(key.name);
			for (auto& [name, index] : byName)
				if (index > removed)
					--index;
			auto shift = [removed](std::vector<std::pair<int, double>>& values) {
				values.erase(std::remove_if(values.begin(), values.end(), [&](const auto& v) { return v.first == removed; }), values.end());
				for (auto& v : values)
					if (v.first > removed)
						--v.first;
			};
			if (forNode)
			{
				m_graph->removeNodeFeatures(std::vector<unsigned long>{static_cast<unsigned long>(removed)});
				for (auto& n : m_nodes)
					shift(n.values);
			}
			else
			{
				m_graph->removeEdgeFeatures(std::vector<unsigned long>{static_cast<unsigned long>(removed)});
				for (auto& e : m_edges)
					shift(e.values);
				for (auto& e : m_batch)
					if (e.info.features.size() > static_cast<std::size_t>(removed))
						e.info.features.erase(e.info.features.begin() + removed);
			}
		}

		void Reader::finishData()
		{
			DataFrame& data = m_data;
			if (!data.use || data.use->dropped)
				return;
			const bool boolean = data.key && data.key->type == ValueType::Boolean;
			double value = 0.0;
			const std::string_view text = trimmed(data.text);
			if (!data.structured && text.empty())
				return; // an empty data element is a missing value
			const bool number = !data.structured && parseNumber(text, boolean, value);
			if (!number)
			{
				const std::string found = data.structured ? "<" + GraphMLReader::printable(data.firstChild) + ">" : quoted(text.substr(0, 64));
				if (data.key && (data.key->type == ValueType::String || data.key->type == ValueType::Skip))
				{
					dropKey(*data.key, data.forNode, found);
					return;
				}
				const std::string owner = data.forNode ? "node " + quoted(m_nodes.back().id) : "edge from " + quoted(m_edges.back().source) + " to " + quoted(m_edges.back().target);
				throw ContentError(at() + "the value " + found + " of key " + quoted(data.key ? data.key->id : std::string(1, static_cast<char>('x' + data.coordinate))) + " (" + owner + ") is not a number");
			}
			KeyUse& use = *data.use;
			const std::size_t element = data.forNode ? m_nodeElements : m_edgeElements;
			if (use.lastElement != element)
			{
				use.lastElement = element;
				++use.valued;
			}
			const int coordinate = data.key ? use.coordinate : data.coordinate;
			if (coordinate >= 0)
			{
				NodeFrame& node = m_nodes.back();
				node.position[coordinate] = value;
				node.hasCoordinate[coordinate] = true;
				return;
			}
			if (use.feature < 0)
				use.feature = makeFeature(*data.key, data.forNode);
			auto& values = data.forNode ? m_nodes.back().values : m_edges.back().values;
			values.emplace_back(use.feature, value);
		}

		void Reader::reportAndFinish()
		{
			if (!m_dimensionKnown)
				decideDimension(nullptr);
			const std::size_t nodes = m_nodeElements, edges = m_edgeElements;

			// Declared keys that no element used: a feature only when there is no element to hold a value.
			std::vector<std::string> unused;
			std::size_t unusedCount = 0;
			for (auto& key : m_keys)
				for (const bool forNode : {true, false})
				{
					KeyUse& use = forNode ? key->node : key->edge;
					const std::size_t elements = forNode ? nodes : edges;
					if (!use.declared || use.coordinate >= 0)
						continue;
					if (use.dropped)
					{
						logLazy(Log::Warning, "", [&] { return "GraphML " + std::string(forNode ? "node" : "edge") + " key " + quoted(key->name) + " (id " + quoted(key->id) + ") holds values that are not numbers (such as " + use.badValue + "); it is skipped."; });
						continue;
					}
					if (use.feature >= 0 || key->type == ValueType::Skip)
						continue;
					// A key for nodes and edges alike claims neither kind alone.
					if ((forNode ? key->edge : key->node).declared)
						continue;
					if (elements == 0)
						use.feature = makeFeature(*key, forNode);
					else if (key->type != ValueType::String)
						remember(unused, unusedCount, key->name);
				}
			if (unusedCount)
				logLazy(Log::Warning, "", [&] { return "GraphML keys without any value give no feature: " + nameList(unused, unusedCount) + "."; });

			// String keys read as numbers, and values missing where a key has no default.
			for (auto& key : m_keys)
				for (const bool forNode : {true, false})
				{
					const KeyUse& use = forNode ? key->node : key->edge;
					if (!use.declared || use.dropped || use.valued == 0)
						continue;
					const char* kind = forNode ? "node" : "edge";
					if (key->type == ValueType::String)
						logLazy(Log::Info, "", [&] { return "GraphML " + std::string(kind) + " key " + quoted(key->name) + " (id " + quoted(key->id) + ") is declared as " + quoted(key->typeText) + ", but every value is a number: read as numbers."; });
					const std::size_t elements = forNode ? nodes : edges;
					if (!key->hasDefault && use.valued < elements)
						logLazy(Log::Warning, "", [&] { return "GraphML " + std::string(kind) + " key " + quoted(key->name) + " (id " + quoted(key->id) + ") has no value on " + std::to_string(elements - use.valued) + " of " + std::to_string(elements) + " " + kind + "s; they get " + (use.coordinate >= 0 ? "the coordinate 0." : "the default 0."); });
				}

			auto warn = [](const std::string& text) { logLazy(Log::Warning, "", [&] { return text; }); };
			if (m_topGraphs > 1)
				warn("The file holds " + std::to_string(m_topGraphs) + " graphs (" + nameList(m_graphIds, static_cast<std::size_t>(m_topGraphs)) + "); they were read into one graph, whose edges may attach to nodes of an earlier graph with the same id.");
			if (m_duplicateIdCount)
				warn("GraphML node ids declared more than once: " + nameList(m_duplicateIds, m_duplicateIdCount) + "; each became a node of its own, and edges attach to the first.");
			if (m_mergedEdges)
				warn(std::to_string(m_mergedEdges) + " parallel edge(s) were merged into an edge between the same nodes (the graph holds one edge per node pair); " + (m_graph->type() == Graph::Type::Directed ? "the last" : "the first") + " one's values are kept.");
			if (m_nestedNodes)
				warn("Nested graphs were flattened: " + std::to_string(m_nestedNodes) + " node(s) inside other nodes became nodes of the graph.");
			if (m_hyperedges)
				warn(std::to_string(m_hyperedges) + " hyperedge(s) were ignored.");
			if (m_ports)
				warn(std::to_string(m_ports) + " port(s) were ignored; edges attach to their nodes.");
			if (m_directionMismatches)
				warn(std::to_string(m_directionMismatches) + " edge(s) declare a direction other than the graph's; it was ignored and they are " + (m_graph->type() == Graph::Type::Directed ? "directed." : "undirected."));
			if (m_graphDataCount)
				warn("Graph-level data was ignored (keys " + nameList(m_graphDataKeys, m_graphDataCount) + ").");
			if (m_undeclaredCount)
				warn("GraphML data of keys not declared for its element was ignored: " + nameList(m_undeclaredKeys, m_undeclaredCount) + ".");
			if (m_duplicateKeyCount)
				warn("GraphML key ids declared more than once: " + nameList(m_duplicateKeys, m_duplicateKeyCount) + "; the first declaration counts.");
			if (nodes > 0 && m_placedNodes == 0)
				warn("The file gives no node positions (no node data of the keys \"x\", \"y\" or \"z\"): every node is placed at (0, 0, 0).");
			if (m_geometryNodes)
				logLazy(Log::Info, "", [&] { return "Positions of " + std::to_string(m_geometryNodes) + " node(s) were taken from their yEd geometry (the centre of the node's box)."; });

			logLazy(Log::Info, "", [&] {
				return "Imported " + std::to_string(m_is3D ? 3 : 2) + "D graph with " + std::to_string(m_graph->numNodes()) + " nodes, " + std::to_string(m_graph->numEdges()) + " edges, " + std::to_string(m_graph->edgeFeatureDescriptors().size()) + " edge feature(s) and " + std::to_string(m_graph->nodeFeatureDescriptors().size()) + " node feature(s).";
			});
		}
	}

	std::string GraphMLReader::printable(std::string_view text)
	{
		constexpr std::size_t limit = 200;
		static const char* hex = "0123456789abcdef";
		std::string out;
		const auto* p = reinterpret_cast<const unsigned char*>(text.data());
		const auto* end = p + std::min(text.size(), limit);
		auto escape = [&](unsigned char c) {
			out += "\\x";
			out += hex[c >> 4];
			out += hex[c & 15];
		};
		while (p < end)
		{
			const unsigned char c = *p;
			if (c < 0x20 || c == 0x7f || c == '\\')
			{
				escape(c);
				++p;
				continue;
			}
			if (c < 0x80)
			{
				out += static_cast<char>(c);
				++p;
				continue;
			}
			// A well-formed UTF-8 sequence (no overlong forms, no surrogates) passes as it is.
			int length = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c <= 0xdf ? 2 : 0;
			bool ok = length > 0 && end - p >= length;
			for (int i = 1; ok && i < length; ++i)
				ok = (p[i] & 0xc0) == 0x80;
			if (ok && length == 3)
				ok = !(c == 0xe0 && p[1] < 0xa0) && !(c == 0xed && p[1] >= 0xa0);
			if (ok && length == 4)
				ok = !(c == 0xf0 && p[1] < 0x90) && !(c == 0xf4 && p[1] >= 0x90);
			if (!ok)
			{
				escape(c);
				++p;
				continue;
			}
			out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(length));
			p += length;
		}
		if (text.size() > limit)
			out += "...";
		return out;
	}

	std::unique_ptr<Graph> GraphMLReader::read(std::istream& stream)
	{
		try
		{
			Reader reader;
			auto graph = reader.run(stream);
			if (!graph)
				logLazy(Log::Error, "", [] { return std::string("Parsed GraphML tree is empty"); });
			return graph;
		}
		catch (const SyntaxError& e)
		{
			logLazy(Log::Error, "", [&] { return std::string("Could not parse GraphML input: ") + e.what(); });
		}
		catch (const std::bad_alloc&)
		{
			logLazy(Log::Error, "", [] { return "Error during parsing of file: " + SystemMemory::ranOut("for the graph"); });
		}
		catch (const std::exception& e)
		{
			logLazy(Log::Error, "", [&] { return std::string("Error during parsing of file: ") + e.what(); });
		}
		return nullptr;
	}
}
