// PropertiesIO.cpp - the line-based text form of property stores (format 4).
//
//   tvx-properties 4
//   comment "saved by ..."
//   set "root"
//   attribute "key" "value"
//   param "alpha" double 0.5 default double 1 hint 3 attribute "useroption" "rw"
//   set "nested"
//   end
//   end
//
// Texts are quoted with \" \\ \n \r \t and \xHH escapes, so any bytes survive and a line never
// breaks inside a value. Floating-point values are written in their shortest form that reads
// back to the same bits; a not-a-number other than the plain quiet one keeps its bit pattern.
#include "sdk/core/PropertiesIO.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <variant>
#include <vector>

namespace Tervanix
{
	namespace
	{
		using PropertiesDetail::Value;

		// Turns a Properties tree into the format-4 line text and reads such text back into a new
		// tree. Writing walks the tree depth-first through appendSet, which emits a set line, its
		// attributes, one param line per parameter, its nested sets and an end line; appendValue
		// puts a type word before each value so that reading restores the same variant
		// alternative. Reading splits the text into lines and hands each to a LineReader, which
		// splits blank-separated words and quoted texts and throws ParseError tagged with the line
		// number. loadFromString keeps a stack of open sets that the directives write into.
		constexpr const char* header = "tvx-properties 4";

		// ---- writing ----

		void appendQuoted(std::string& out, const std::string& text)
		{
			static const char* hex = "0123456789abcdef";
			out += '"';
			for (unsigned char c : text)
			{
				switch (c)
				{
				case '"': out += "\\\""; break;
				case '\\': out += "\\\\"; break;
				case '\n': out += "\\n"; break;
				case '\r': out += "\\r"; break;
				case '\t': out += "\\t"; break;
				default:
					// Bytes below the space and from DEL upward become \x plus two lowercase hex
					// digits, so the output stays printable ASCII on one line; byte 0xe9 gives
					// high nibble 14 ('e') and low nibble 9, written as \xe9.
					if (c < 0x20 || c >= 0x7f)
					{
						out += "\\x";
						out += hex[c >> 4];
						out += hex[c & 15];
					}
					else
						out += static_cast<char>(c);
				}
			}
			out += '"';
		}

		template <typename T>
		void appendNumber(std::string& out, T v)
		{
			char buf[64];
			// Without a format argument, to_chars gives the shortest text that reads back to the
			// same value; 64 bytes is more than any int, unsigned long, float or double needs.
			auto res = std::to_chars(buf, buf + sizeof(buf), v);
			out.append(buf, res.ptr);
		}

		template <typename F, typename Bits>
		void appendFloat(std::string& out, F v)
		{
			if (std::isnan(v))
			{
				const Bits bits = std::bit_cast<Bits>(v);
				// Comparing bits rather than testing isnan separates the one quiet NaN spelled
				// "nan" from every other NaN; a NaN with the sign bit or a payload set gets the
				// hex form so that floating can rebuild its exact bits.
				if (bits == std::bit_cast<Bits>(std::numeric_limits<F>::quiet_NaN()))
				{
					out += "nan";
					return;
				}
				char buf[32];
				auto res = std::to_chars(buf, buf + sizeof(buf), bits, 16);
				out += "nan:0x";
				out.append(buf, res.ptr);
				return;
			}
			if (std::isinf(v))
			{
				out += v < 0 ? "-inf" : "inf";
				return;
			}
			appendNumber(out, v); // shortest text that reads back to the same value, -0 included
		}

		void appendValue(std::string& out, const Value& value)
		{
			std::visit(
				[&out](const auto& v) {
					using T = std::decay_t<decltype(v)>;
					// The type word decides the alternative when reading, so int 1 and double 1
					// load back as different variants.
					if constexpr (std::is_same_v<T, int>)
					{
						out += "int ";
						appendNumber(out, v);
					}
					else if constexpr (std::is_same_v<T, unsigned long>)
					{
						out += "ulong ";
						appendNumber(out, v);
					}
					else if constexpr (std::is_same_v<T, double>)
					{
						out += "double ";
						appendFloat<double, std::uint64_t>(out, v);
					}
					else if constexpr (std::is_same_v<T, float>)
					{
						out += "float ";
						appendFloat<float, std::uint32_t>(out, v);
					}
					else if constexpr (std::is_same_v<T, bool>)
						out += v ? "bool true" : "bool false";
					else if constexpr (std::is_same_v<T, std::string>)
					{
						out += "string ";
						appendQuoted(out, v);
					}
					else if constexpr (std::is_same_v<T, std::optional<int>>)
					{
						out += "optint ";
						if (v)
							appendNumber(out, *v);
						else
							out += "none";
					}
					else if constexpr (std::is_same_v<T, std::optional<std::string>>)
					{
						out += "optstring ";
						if (v)
							appendQuoted(out, *v);
						else
							out += "none";
					}
					else
					{
						static_assert(std::is_same_v<T, Eigen::Vector4d>);
						// No blank follows vec4d here because each of the four components adds its
						// own leading blank.
						out += "vec4d";
						for (int i = 0; i < 4; ++i)
						{
							out += ' ';
							appendFloat<double, std::uint64_t>(out, v[i]);
						}
					}
				},
				value);
		}

		// Attributes come before params and params before nested sets; the loader accepts
		// attribute and param lines in any order within a set.
		void appendSet(std::string& out, const Properties& p)
		{
			out += "set ";
			appendQuoted(out, p.name());
			out += '\n';
			for (const auto& a : p.attributes())
			{
				out += "attribute ";
				appendQuoted(out, a.key);
				out += ' ';
				appendQuoted(out, a.value);
				out += '\n';
			}
			for (const auto& param : p.params())
			{
				out += "param ";
				appendQuoted(out, param.name);
				out += ' ';
				appendValue(out, param.value);
				if (param.defaultValue)
				{
					out += " default ";
					appendValue(out, *param.defaultValue);
				}
				// A hint of 0 is left out because readParam treats a missing hint as 0 and does
				// not call setParamType for it.
				if (param.type != 0)
				{
					out += " hint ";
					appendNumber(out, param.type);
				}
				for (const auto& a : param.attributes)
				{
					out += " attribute ";
					appendQuoted(out, a.key);
					out += ' ';
					appendQuoted(out, a.value);
				}
				out += '\n';
			}
			// Recursion depth equals the nesting depth of the tree; loading refuses more than
			// maxDepth open sets.
			for (const Properties* sub : p.subPropertiesList())
				appendSet(out, *sub);
			out += "end\n";
		}

		// ---- reading ----

		struct Token
		{
			std::string text;
			bool quoted = false;
		};

		class ParseError
		{
		public:
			std::string message;
		};

		// Quoting and cutting to 40 bytes plus "..." keeps error messages on one line however long
		// or binary the offending text is.
		std::string shown(const std::string& text)
		{
			std::string out;
			appendQuoted(out, text.size() > 40 ? text.substr(0, 40) + "..." : text);
			return out;
		}

		int hexDigit(char c)
		{
			if (c >= '0' && c <= '9')
				return c - '0';
			if (c >= 'a' && c <= 'f')
				return c - 'a' + 10;
			if (c >= 'A' && c <= 'F')
				return c - 'A' + 10;
			return -1;
		}

		class LineReader
		{
		public:
			LineReader(std::string_view line, int number)
				: m_line(line)
				, m_number(number)
			{
			}

			// ParseError is caught only in loadFromString, which turns its message into the error
			// text and a null result.
			[[noreturn]] void fail(const std::string& what) const { throw ParseError{"line " + std::to_string(m_number) + ": " + what}; }

			bool atEnd()
			{
				skipBlanks();
				return m_pos >= m_line.size();
			}

			// An unquoted token runs to the next blank or tab, so a quote inside a word stays part
			// of it; a quoted token is unescaped and may hold blanks. The expected text only feeds
			// the message for a missing token.
			Token next(const char* expected)
			{
				skipBlanks();
				if (m_pos >= m_line.size())
					fail(std::string("expected ") + expected + ", found the end of the line");
				Token t;
				if (m_line[m_pos] != '"')
				{
					const std::size_t start = m_pos;
					while (m_pos < m_line.size() && m_line[m_pos] != ' ' && m_line[m_pos] != '\t')
						++m_pos;
					t.text.assign(m_line.substr(start, m_pos - start));
					return t;
				}
				t.quoted = true;
				++m_pos;
				while (true)
				{
					if (m_pos >= m_line.size())
						fail("a quoted text is not closed");
					const char c = m_line[m_pos++];
					if (c == '"')
						break;
					if (c != '\\')
					{
						t.text += c;
						continue;
					}
					if (m_pos >= m_line.size())
						fail("a quoted text ends in a lone backslash");
					const char e = m_line[m_pos++];
					switch (e)
					{
					case '"': t.text += '"'; break;
					case '\\': t.text += '\\'; break;
					case 'n': t.text += '\n'; break;
					case 'r': t.text += '\r'; break;
					case 't': t.text += '\t'; break;
					case 'x':
					{
						// Each digit position is bounds-checked before it is read, so "\x4" at the
						// end of a line fails rather than reading past it.
						const int hi = m_pos < m_line.size() ? hexDigit(m_line[m_pos]) : -1;
						const int lo = m_pos + 1 < m_line.size() ? hexDigit(m_line[m_pos + 1]) : -1;
						if (hi < 0 || lo < 0)
							fail("\\x must be followed by two hexadecimal digits");
						t.text += static_cast<char>(hi * 16 + lo);
						m_pos += 2;
						break;
					}
					default: fail(std::string("unknown escape \\") + e);
					}
				}
				// Requiring a blank or the line's end after the closing quote makes "a"b an error
				// instead of two tokens.
				if (m_pos < m_line.size() && m_line[m_pos] != ' ' && m_line[m_pos] != '\t')
					fail("expected a blank after a quoted text");
				return t;
			}

			std::string quoted(const char* expected)
			{
				Token t = next(expected);
				if (!t.quoted)
					fail(std::string("expected ") + expected + " in double quotes, found " + shown(t.text));
				return t.text;
			}

			std::string word(const char* expected)
			{
				Token t = next(expected);
				if (t.quoted)
					fail(std::string("expected ") + expected + ", found the quoted text " + shown(t.text));
				return t.text;
			}

			template <typename T>
			T integer(const char* expected)
			{
				const std::string w = word(expected);
				T v{};
				auto res = std::from_chars(w.data(), w.data() + w.size(), v);
				// from_chars refuses a leading '+' and reports out-of-range, and the end-pointer
				// test rejects trailing text, so "int 2147483648" and "int 5x" both fail.
				if (w.empty() || res.ec != std::errc() || res.ptr != w.data() + w.size())
					fail(std::string("expected ") + expected + ", found " + shown(w));
				return v;
			}

			template <typename F, typename Bits>
			F floating(const char* expected)
			{
				const std::string w = word(expected);
				if (w == "nan")
					return std::numeric_limits<F>::quiet_NaN();
				if (w == "inf")
					return std::numeric_limits<F>::infinity();
				if (w == "-inf")
					return -std::numeric_limits<F>::infinity();
				if (w.rfind("nan:0x", 0) == 0)
				{
					Bits bits{};
					const char* b = w.data() + 6;
					auto res = std::from_chars(b, w.data() + w.size(), bits, 16);
					// The hex must fill the rest of the word and produce a NaN; a bit pattern that
					// decodes to an ordinary number is refused.
					if (res.ec != std::errc() || res.ptr != w.data() + w.size() || res.ptr == b || !std::isnan(std::bit_cast<F>(bits)))
						fail(std::string("expected the bit pattern of a not-a-number, found ") + shown(w));
					return std::bit_cast<F>(bits);
				}
				F v{};
				// Only plain decimal numbers: the words above are the one spelling of the special values.
				const bool plain = !w.empty() && (std::isdigit(static_cast<unsigned char>(w[0])) || ((w[0] == '-' || w[0] == '.') && w.size() > 1));
				auto res = std::from_chars(w.data(), w.data() + w.size(), v);
				if (!plain || res.ec != std::errc() || res.ptr != w.data() + w.size() || std::isnan(v) || std::isinf(v))
					fail(std::string("expected ") + expected + ", found " + shown(w));
				return v;
			}

			Value value()
			{
				const std::string type = word("a value type");
				if (type == "int")
					return integer<int>("an int");
				if (type == "ulong")
					return integer<unsigned long>("an unsigned long");
				if (type == "double")
					return floating<double, std::uint64_t>("a double");
				if (type == "float")
					return floating<float, std::uint32_t>("a float");
				if (type == "bool")
				{
					const std::string w = word("true or false");
					if (w == "true")
						return true;
					if (w == "false")
						return false;
					fail("expected true or false, found " + shown(w));
				}
				if (type == "string")
					return quoted("a text");
				if (type == "optint")
				{
					Token t = next("none or an int");
					if (!t.quoted && t.text == "none")
						return std::optional<int>();
					// The rewind works because an unquoted token's text is the exact characters it
					// was read from, so integer reads the same word again and gives its usual
					// messages.
					m_pos -= t.text.size();
					return std::optional<int>(integer<int>("none or an int"));
				}
				if (type == "optstring")
				{
					Token t = next("none or a quoted text");
					if (!t.quoted && t.text == "none")
						return std::optional<std::string>();
					if (!t.quoted)
						fail("expected none or a quoted text, found " + shown(t.text));
					return std::optional<std::string>(t.text);
				}
				if (type == "vec4d")
				{
					Eigen::Vector4d v;
					for (int i = 0; i < 4; ++i)
						v[i] = floating<double, std::uint64_t>("a vector component");
					return v;
				}
				// fail never returns, so no value is needed after it.
				fail("expected a value type (int, ulong, double, float, bool, string, optint, optstring, vec4d), found " + shown(type));
			}

		private:
			void skipBlanks()
			{
				while (m_pos < m_line.size() && (m_line[m_pos] == ' ' || m_line[m_pos] == '\t'))
					++m_pos;
			}

			std::string_view m_line;
			std::size_t m_pos = 0;
			int m_number;
		};

		void readParam(LineReader& r, Properties& p)
		{
			const std::string name = r.quoted("a parameter name");
			// A repeated name in one set fails the load rather than letting the later line
			// overwrite the earlier one.
			if (p.hasParam(name))
				r.fail("parameter " + shown(name) + " appears twice in one set");
			Value value = r.value();
			std::optional<Value> defaultValue;
			PropertiesDetail::ParamType hint = 0;
			std::vector<PropertiesDetail::Attribute> attributes;
			while (!r.atEnd())
			{
				const std::string w = r.word("default, hint or attribute");
				// A second default fails: the test on defaultValue sends it to the final else.
				// hint may repeat, the last one counting, and attributes accumulate in order.
				if (w == "default" && !defaultValue)
					defaultValue = r.value();
				else if (w == "hint")
					hint = r.integer<PropertiesDetail::ParamType>("a type hint");
				else if (w == "attribute")
				{
					PropertiesDetail::Attribute a;
					a.key = r.quoted("an attribute key");
					a.value = r.quoted("an attribute value");
					attributes.push_back(std::move(a));
				}
				else
					r.fail("expected default, hint or attribute, found " + shown(w));
			}
			// The value is stored first so that the parameter exists when its type and attributes
			// are set.
			p.setValue(name, std::move(value), std::move(defaultValue));
			if (hint != 0)
				p.setParamType(name, hint);
			if (!attributes.empty())
				p.setParamAttributes(name, attributes);
		}
	}

	// The comment line is written for readers only; loadFromString checks its text and discards
	// it.
	std::optional<std::string> PropertiesIO::saveToString(const Properties& properties, Format format, const std::string& comment)
	{
		if (format != Text)
			return std::nullopt;
		std::string out = header;
		out += '\n';
		if (!comment.empty())
		{
			out += "comment ";
			appendQuoted(out, comment);
			out += '\n';
		}
		appendSet(out, properties);
		return out;
	}

	std::unique_ptr<Properties> PropertiesIO::loadFromString(const std::string& text, Format format, std::string* error)
	{
		auto setError = [error](const std::string& message) {
			if (error)
				*error = message;
			return nullptr;
		};
		if (format != Text)
			return setError("unsupported properties format " + std::to_string(static_cast<int>(format)));

		auto root = std::make_unique<Properties>();
		// The stack of sets being filled: the first set line names the root, each later one adds a
		// child to the innermost open set, and end pops.
		std::vector<Properties*> open;
		bool headerSeen = false;
		bool rootClosed = false;
		try
		{
			std::size_t pos = 0;
			int number = 0;
			while (pos < text.size())
			{
				std::size_t eol = text.find('\n', pos);
				if (eol == std::string::npos)
					eol = text.size();
				std::string_view line(text.data() + pos, eol - pos);
				pos = eol + 1;
				++number;
				// Removing a trailing carriage return lets CRLF texts load; blank lines, also
				// before the header, are skipped next.
				if (!line.empty() && line.back() == '\r')
					line.remove_suffix(1);
				LineReader r(line, number);
				if (r.atEnd())
					continue;
				if (!headerSeen)
				{
					// The header is compared against the whole line, so blanks before or after it
					// make the load fail.
					if (line != header)
						r.fail(std::string("expected the header \"") + header + "\", found " + shown(std::string(line)));
					headerSeen = true;
					continue;
				}
				const std::string directive = r.word("a directive");
				if (directive == "comment")
				{
					// Comments are allowed anywhere after the header, also once the outermost set
					// has closed.
					r.quoted("a comment text");
				}
				else if (rootClosed)
					r.fail("expected nothing after the end of the outermost set, found " + shown(directive));
				else if (directive == "set")
				{
					const std::string name = r.quoted("a set name");
					if (open.empty())
					{
						root->setName(name);
						open.push_back(root.get());
					}
					else
					{
						// The root counts toward the depth, so with maxDepth 256 a set line is
						// refused while 256 sets are already open.
						if (static_cast<int>(open.size()) >= maxDepth)
							r.fail("sets nested deeper than " + std::to_string(maxDepth) + " levels");
						open.push_back(open.back()->addSubProperties(name));
					}
				}
				else if (open.empty())
					r.fail("expected set, found " + shown(directive));
				else if (directive == "end")
				{
					// An end with no open set never gets here: the open.empty() branch above fails
					// it first.
					open.pop_back();
					rootClosed = open.empty();
				}
				else if (directive == "attribute")
				{
					PropertiesDetail::Attribute a;
					a.key = r.quoted("an attribute key");
					a.value = r.quoted("an attribute value");
					// Attributes are only settable as a whole list, so the current list is copied,
					// extended and written back.
					auto attributes = open.back()->attributes();
					attributes.push_back(std::move(a));
					open.back()->setAttributes(attributes);
				}
				else if (directive == "param")
					readParam(r, *open.back());
				else
					r.fail("expected set, end, param, attribute or comment, found " + shown(directive));
				// readParam reads to the end of its line, so only the other directives need this
				// check for leftover text.
				if (directive != "param" && !r.atEnd())
					r.fail("unexpected text after " + directive + ": " + shown(r.next("").text));
			}
		}
		catch (const ParseError& e)
		{
			return setError(e.message);
		}
		if (!headerSeen)
			return setError(std::string("expected the header \"") + header + "\", found an empty text");
		// Both cases are caught here: a text with only a header and comments, and one that stops
		// before every set is closed.
		if (!rootClosed)
			return setError(open.empty() ? std::string("expected set, found the end of the text") : "the text ends inside a set (" + std::to_string(open.size()) + " not closed)");
		return root;
	}
}
