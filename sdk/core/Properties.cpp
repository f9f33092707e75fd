// Properties.cpp - storage, conversion and comparison of property stores.
#include "sdk/core/Properties.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale>
#include <sstream>

namespace Tervanix
{
	// A Properties whose m_d is null is an empty set with no name. d() allocates this lazily and
	// releaseIfEmpty frees it again, so an empty set costs no allocation.
	struct Properties::Impl
	{
		std::string name;
		std::vector<Param> params;
		std::vector<PropertiesDetail::Attribute> attributes;
		std::vector<std::unique_ptr<Properties>> subs;
	};

	namespace PropertiesDetail
	{
		namespace
		{
			// NaN and infinities are written as words that parseDouble reads back. Other values
			// use to_chars' shortest text that round-trips, so 0.1 gives "0.1".
			std::string formatDouble(double v)
			{
				if (std::isnan(v))
					return "nan";
				if (std::isinf(v))
					return v < 0 ? "-inf" : "inf";
				char buf[64];
				auto r = std::to_chars(buf, buf + sizeof(buf), v);
				return std::string(buf, r.ptr);
			}

			// Blanks, tabs, CR and LF are removed at both ends; text of blanks only becomes empty.
			std::string trim(const std::string& s)
			{
				const auto b = s.find_first_not_of(" \t\r\n");
				if (b == std::string::npos)
					return {};
				const auto e = s.find_last_not_of(" \t\r\n");
				return s.substr(b, e - b + 1);
			}

			bool parseDouble(const std::string& text, double& out)
			{
				const std::string t = trim(text);
				if (t.empty())
					return false;
				std::string lower;
				for (char c : t)
					lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
				// The comparison runs on the lower-cased text, so "NaN", "-Inf" and "Infinity" are
				// all accepted; the sign of a NaN is ignored.
				if (lower == "nan" || lower == "-nan" || lower == "+nan")
				{
					out = std::numeric_limits<double>::quiet_NaN();
					return true;
				}
				if (lower == "inf" || lower == "+inf" || lower == "infinity" || lower == "+infinity")
				{
					out = std::numeric_limits<double>::infinity();
					return true;
				}
				if (lower == "-inf" || lower == "-infinity")
				{
					out = -std::numeric_limits<double>::infinity();
					return true;
				}
				// from_chars does not accept a leading '+', so it is stepped over: "+1.5" reads as
				// 1.5.
				const char* first = t.data();
				if (*first == '+')
					++first;
				double v = 0;
				auto r = std::from_chars(first, t.data() + t.size(), v);
				// The whole trimmed text must be consumed and be in range: "1.5x" fails, and so
				// does a value too large for double.
				if (r.ec != std::errc() || r.ptr != t.data() + t.size())
					return false;
				out = v;
				return true;
			}

			bool parseLong(const std::string& text, long long& out)
			{
				const std::string t = trim(text);
				if (t.empty())
					return false;
				const char* first = t.data();
				if (*first == '+')
					++first;
				auto r = std::from_chars(first, t.data() + t.size(), out);
				return r.ec == std::errc() && r.ptr == t.data() + t.size();
			}

			bool parseULong(const std::string& text, unsigned long& out)
			{
				const std::string t = trim(text);
				// A leading '-' is refused here, so asNumber falls through to parseLong for
				// negative text.
				if (t.empty() || t[0] == '-')
					return false;
				const char* first = t.data();
				if (*first == '+')
					++first;
				auto r = std::from_chars(first, t.data() + t.size(), out);
				return r.ec == std::errc() && r.ptr == t.data() + t.size();
			}

			/// A numeric view of a value: integers exactly, floating point as double.
			struct Number
			{
				// isInteger together with isUnsigned says whether u or i holds the exact value; d
				// is always filled as well.
				bool isInteger = false;
				long long i = 0;
				unsigned long u = 0;
				bool isUnsigned = false;
				double d = 0;
			};

			// Text is tried as unsigned, then signed, then floating point, then true/false. "42"
			// is unsigned 42, "-7" is signed -7, and "1e3" and "3.0" are floating point. An empty
			// optional, a vector, or unreadable text give nullopt.
			std::optional<Number> asNumber(const Value& v)
			{
				Number n;
				if (auto p = std::get_if<int>(&v))
				{
					n.isInteger = true;
					n.i = *p;
					n.d = *p;
					return n;
				}
				if (auto p = std::get_if<unsigned long>(&v))
				{
					n.isInteger = true;
					n.isUnsigned = true;
					n.u = *p;
					n.d = static_cast<double>(*p);
					return n;
				}
				if (auto p = std::get_if<std::optional<int>>(&v))
				{
					if (!*p)
						return std::nullopt;
					n.isInteger = true;
					n.i = **p;
					n.d = **p;
					return n;
				}
				if (auto p = std::get_if<bool>(&v))
				{
					n.isInteger = true;
					n.i = *p ? 1 : 0;
					n.d = n.i;
					return n;
				}
				if (auto p = std::get_if<double>(&v))
				{
					n.d = *p;
					return n;
				}
				if (auto p = std::get_if<float>(&v))
				{
					n.d = *p;
					return n;
				}
				// Text comes from a plain string or from an optional string that holds one; an
				// empty optional string leaves text null.
				const std::string* text = std::get_if<std::string>(&v);
				if (auto p = std::get_if<std::optional<std::string>>(&v); p && *p)
					text = &**p;
				if (text)
				{
					unsigned long u = 0;
					long long i = 0;
					if (parseULong(*text, u))
					{
						n.isInteger = true;
						n.isUnsigned = true;
						n.u = u;
						n.d = static_cast<double>(u);
						return n;
					}
					if (parseLong(*text, i))
					{
						n.isInteger = true;
						n.i = i;
						n.d = static_cast<double>(i);
						return n;
					}
					double d = 0;
					if (parseDouble(*text, d))
					{
						n.d = d;
						return n;
					}
					const std::string t = trim(*text);
					// Only the exact lower-case words count here: "True" does not.
					if (t == "true" || t == "false")
					{
						n.isInteger = true;
						n.i = t == "true";
						n.d = n.i;
						return n;
					}
				}
				return std::nullopt;
			}

			// The integer is written to `to` only on success, so a failed conversion leaves the
			// target unchanged.
			template <typename I>
			bool toInteger(const Value& from, I& to)
			{
				const auto n = asNumber(from);
				if (!n)
					return false;
				if (n->isInteger)
				{
					if (n->isUnsigned)
					{
						// With I = int, the unsigned value 3000000000 exceeds 2147483647 and is
						// refused.
						if (n->u > static_cast<unsigned long>(std::numeric_limits<I>::max()))
							return false;
						to = static_cast<I>(n->u);
						return true;
					}
					// Positive values are compared as unsigned long long so that a max() of any
					// width compares correctly. With I = unsigned long, -1 is below min() 0 and is
					// refused.
					if (n->i < static_cast<long long>(std::numeric_limits<I>::min()) || (n->i > 0 && static_cast<unsigned long long>(n->i) > static_cast<unsigned long long>(std::numeric_limits<I>::max())))
						return false;
					to = static_cast<I>(n->i);
					return true;
				}
				// Only whole, representable floating-point values become integers.
				if (!std::isfinite(n->d) || std::trunc(n->d) != n->d)
					return false;
				// 2^digits is the first value above the range, exact as a double also where max() is not
				// (2^64 - 1 rounds up to 2^64, while 2^31 - 1 is exact and must still be accepted).
				const double upper = std::ldexp(1.0, std::numeric_limits<I>::digits);
				// For I = int, digits is 31 and upper is 2147483648.0. So 2147483647.0 and
				// -2147483648.0 pass, while 2147483648.0 is refused.
				if (n->d < static_cast<double>(std::numeric_limits<I>::min()) || n->d >= upper)
					return false;
				to = static_cast<I>(n->d);
				return true;
			}
		}

		// Empty optionals become "". A vector becomes four numbers separated by spaces, which
		// convert to Eigen::Vector4d reads back. A float is widened first, so 0.1f prints as
		// "0.10000000149011612".
		std::string toString(const Value& value)
		{
			return std::visit(
				[](const auto& v) -> std::string {
					using T = std::decay_t<decltype(v)>;
					if constexpr (std::is_same_v<T, int> || std::is_same_v<T, unsigned long>)
						return std::to_string(v);
					else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, float>)
						return formatDouble(static_cast<double>(v));
					else if constexpr (std::is_same_v<T, bool>)
						return v ? "true" : "false";
					else if constexpr (std::is_same_v<T, std::string>)
						return v;
					else if constexpr (std::is_same_v<T, std::optional<int>>)
						return v ? std::to_string(*v) : std::string();
					else if constexpr (std::is_same_v<T, std::optional<std::string>>)
						return v ? *v : std::string();
					else
						return formatDouble(v[0]) + " " + formatDouble(v[1]) + " " + formatDouble(v[2]) + " " + formatDouble(v[3]);
				},
				value);
		}

		// Both integer targets share toInteger's range checks, and the target stays unchanged on
		// failure.
		bool convert(const Value& from, int& to) { return toInteger(from, to); }
		bool convert(const Value& from, unsigned long& to) { return toInteger(from, to); }

		bool convert(const Value& from, double& to)
		{
			const auto n = asNumber(from);
			if (!n)
				return false;
			// An integer above 2^53 may not be exactly representable as a double and is rounded.
			to = n->isInteger ? (n->isUnsigned ? static_cast<double>(n->u) : static_cast<double>(n->i)) : n->d;
			return true;
		}

		bool convert(const Value& from, float& to)
		{
			double d = 0;
			if (!convert(from, d))
				return false;
			to = static_cast<float>(d);
			return true;
		}

		// A plain string accepts only the listed words, exactly as written, and never falls back
		// to numbers, so "2" and "TRUE" fail. An optional string instead goes through asNumber
		// below.
		bool convert(const Value& from, bool& to)
		{
			if (auto p = std::get_if<bool>(&from))
			{
				to = *p;
				return true;
			}
			if (auto p = std::get_if<std::string>(&from))
			{
				const std::string t = trim(*p);
				if (t == "true" || t == "1" || t == "on" || t == "yes")
				{
					to = true;
					return true;
				}
				if (t == "false" || t == "0" || t == "off" || t == "no")
				{
					to = false;
					return true;
				}
				return false;
			}
			const auto n = asNumber(from);
			if (!n)
				return false;
			// Any non-zero number is true; since NaN != 0.0, a NaN also converts to true.
			to = n->isInteger ? (n->isUnsigned ? n->u != 0 : n->i != 0) : n->d != 0.0;
			return true;
		}

		// Only an empty optional string fails. Every other value, including an empty optional int,
		// is formatted through toString, the latter giving "".
		bool convert(const Value& from, std::string& to)
		{
			if (auto p = std::get_if<std::string>(&from))
			{
				to = *p;
				return true;
			}
			if (auto p = std::get_if<std::optional<std::string>>(&from))
			{
				if (!*p)
					return false;
				to = **p;
				return true;
			}
			to = toString(from);
			return true;
		}

		// Blank text and an empty optional string both mean "no value"; anything else must be a
		// whole number that fits in int.
		bool convert(const Value& from, std::optional<int>& to)
		{
			if (auto p = std::get_if<std::optional<int>>(&from))
			{
				to = *p;
				return true;
			}
			if (auto p = std::get_if<std::string>(&from); p && trim(*p).empty())
			{
				to.reset();
				return true;
			}
			if (auto p = std::get_if<std::optional<std::string>>(&from); p && !*p)
			{
				to.reset();
				return true;
			}
			int v = 0;
			if (!toInteger(from, v))
				return false;
			to = v;
			return true;
		}

		// An empty optional int maps to an empty optional here, not to the "" the string
		// conversion would give.
		bool convert(const Value& from, std::optional<std::string>& to)
		{
			if (auto p = std::get_if<std::optional<std::string>>(&from))
			{
				to = *p;
				return true;
			}
			if (auto p = std::get_if<std::optional<int>>(&from); p && !*p)
			{
				to.reset();
				return true;
			}
			std::string s;
			if (!convert(from, s))
				return false;
			to = std::move(s);
			return true;
		}

		// Only a vector or a plain string converts; every other alternative fails.
		bool convert(const Value& from, Eigen::Vector4d& to)
		{
			if (auto p = std::get_if<Eigen::Vector4d>(&from))
			{
				to = *p;
				return true;
			}
			if (auto p = std::get_if<std::string>(&from))
			{
				std::string t = *p;
				// Commas count as blanks and runs of blanks collapse, so "1,2,3,4", "1 2 3 4" and
				// "1,,2,3,4" all give four pieces.
				std::replace(t.begin(), t.end(), ',', ' ');
				std::istringstream in(t);
				std::vector<std::string> parts;
				std::string part;
				while (in >> part)
					parts.push_back(part);
				if (parts.size() != 4)
					return false;
				Eigen::Vector4d v;
				for (int i = 0; i < 4; ++i)
					if (!parseDouble(parts[i], v[i]))
						return false;
				// The result is assigned only after all four pieces have parsed, so a bad piece
				// leaves `to` unchanged.
				to = v;
				return true;
			}
			return false;
		}
	}

	// An empty name leaves m_d null, so a default-constructed set allocates nothing.
	Properties::Properties(std::string name)
	{
		if (!name.empty())
			d().name = std::move(name);
	}

	Properties::Properties(const Properties& other)
	{
		*this = other;
	}

	// Sub-sets are copied recursively through the copy constructor. The copy is built completely
	// before m_d is replaced, so an exception while copying leaves this object as it was.
	Properties& Properties::operator=(const Properties& other)
	{
		if (this == &other)
			return *this;
		if (!other.m_d)
		{
			m_d.reset();
			return *this;
		}
		std::unique_ptr<Impl, ImplDeleter> copy(new Impl);
		copy->name = other.m_d->name;
		copy->params = other.m_d->params;
		copy->attributes = other.m_d->attributes;
		for (const auto& s : other.m_d->subs)
			copy->subs.push_back(std::make_unique<Properties>(*s));
		m_d = std::move(copy);
		return *this;
	}

	Properties::~Properties() = default;

	// The deleter is defined here, where Impl is a complete type, so the header's unique_ptr can
	// name Impl without defining it.
	void Properties::ImplDeleter::operator()(Impl* impl) const
	{
		delete impl;
	}

	// Every mutating path obtains its storage through here, which is what allocates an empty set
	// on its first change.
	Properties::Impl& Properties::d()
	{
		if (!m_d)
			m_d.reset(new Impl);
		return *m_d;
	}

	std::string Properties::name() const
	{
		return m_d ? m_d->name : std::string();
	}

	void Properties::setName(const std::string& name)
	{
		if (!m_d && name.empty())
			return;
		d().name = name;
	}

	// An existing parameter keeps its position, type and attributes. Passing no default keeps the
	// old default instead of clearing it. A new name is appended, so params() stays in insertion
	// order, which the Order comparison relies on.
	void Properties::setValue(const std::string& name, PropertiesDetail::Value value, std::optional<PropertiesDetail::Value> defaultValue)
	{
		auto& params = d().params;
		auto it = std::find_if(params.begin(), params.end(), [&](const Param& p) { return p.name == name; });
		if (it == params.end())
		{
			Param p;
			p.name = name;
			p.value = std::move(value);
			p.defaultValue = std::move(defaultValue);
			params.push_back(std::move(p));
			return;
		}
		it->value = std::move(value);
		if (defaultValue)
			it->defaultValue = std::move(defaultValue);
	}

	// The returned pointer points into the params vector and becomes invalid when a later setValue
	// appends and the vector reallocates.
	const Properties::Param* Properties::findParam(const std::string& name) const
	{
		if (!m_d)
			return nullptr;
		for (const auto& p : m_d->params)
			if (p.name == name)
				return &p;
		return nullptr;
	}

	const std::vector<Properties::Param>& Properties::params() const
	{
		// A static empty vector lets a set with no storage still return a reference.
		static const std::vector<Param> empty;
		return m_d ? m_d->params : empty;
	}

	std::vector<std::string> Properties::paramNames() const
	{
		std::vector<std::string> names;
		for (const auto& p : params())
			names.push_back(p.name);
		return names;
	}

	void Properties::removeParam(const std::string& name)
	{
		if (!m_d)
			return;
		auto& params = m_d->params;
		params.erase(std::remove_if(params.begin(), params.end(), [&](const Param& p) { return p.name == name; }), params.end());
		// If this removal leaves the set with no name, parameters, attributes or sub-sets, its
		// storage is freed again.
		releaseIfEmpty();
	}

	bool Properties::isEmpty() const
	{
		return !m_d || (m_d->name.empty() && m_d->params.empty() && m_d->attributes.empty() && m_d->subs.empty());
	}

	void Properties::releaseIfEmpty()
	{
		if (m_d && isEmpty())
			m_d.reset();
	}

	// A missing parameter is first created with an empty string value, so a type can be set before
	// any value.
	void Properties::setParamType(const std::string& name, PropertiesDetail::ParamType type)
	{
		if (!findParam(name))
			setValue(name, std::string(), std::nullopt);
		for (auto& p : d().params)
			if (p.name == name)
				p.type = type;
	}

	PropertiesDetail::ParamType Properties::paramType(const std::string& name) const
	{
		const Param* p = findParam(name);
		// 0 is the answer for an unknown name as well as for an untyped parameter.
		return p ? p->type : 0;
	}

	void Properties::setParamAttributes(const std::string& name, const std::vector<PropertiesDetail::Attribute>& attributes)
	{
		if (!findParam(name))
			setValue(name, std::string(), std::nullopt);
		for (auto& p : d().params)
			if (p.name == name)
				p.attributes = attributes;
	}

	std::vector<PropertiesDetail::Attribute> Properties::paramAttributes(const std::string& name) const
	{
		const Param* p = findParam(name);
		return p ? p->attributes : std::vector<PropertiesDetail::Attribute>{};
	}

	std::optional<std::string> Properties::paramAttribute(const std::string& name, const std::string& key) const
	{
		if (const Param* p = findParam(name))
			for (const auto& a : p->attributes)
				if (a.key == key)
					return a.value;
		return std::nullopt;
	}

	void Properties::setAttributes(const std::vector<PropertiesDetail::Attribute>& attributes)
	{
		// Setting no attributes on a set without storage allocates nothing. On a set with storage
		// it clears them without releasing the storage.
		if (!m_d && attributes.empty())
			return;
		d().attributes = attributes;
	}

	const std::vector<PropertiesDetail::Attribute>& Properties::attributes() const
	{
		static const std::vector<PropertiesDetail::Attribute> empty;
		return m_d ? m_d->attributes : empty;
	}

	Properties* Properties::subProperties(const std::string& name)
	{
		if (!m_d)
			return nullptr;
		for (auto& s : m_d->subs)
			if (s->name() == name)
				return s.get();
		return nullptr;
	}

	const Properties* Properties::subProperties(const std::string& name) const
	{
		// The non-const lookup changes nothing, so the const overload reuses it.
		return const_cast<Properties*>(this)->subProperties(name);
	}

	Properties* Properties::subProperties(const std::string& name, bool create)
	{
		if (Properties* s = subProperties(name))
			return s;
		return create ? addSubProperties(name) : nullptr;
	}

	Properties* Properties::addSubProperties(const std::string& name)
	{
		auto sub = std::make_unique<Properties>(name);
		sub->d().name = name;	// a nested set always knows its name, even an empty one
		d().subs.push_back(std::move(sub));
		// addSubProperties always appends, even when the name exists already; lookups by name then
		// return the first of the duplicates.
		return d().subs.back().get();
	}

	std::vector<const Properties*> Properties::subPropertiesList() const
	{
		std::vector<const Properties*> list;
		if (m_d)
			for (const auto& s : m_d->subs)
				list.push_back(s.get());
		return list;
	}

	void Properties::removeSubProperties(const std::string& name)
	{
		if (!m_d)
			return;
		auto& subs = m_d->subs;
		// Every sub-set with that name is removed, not only the first.
		subs.erase(std::remove_if(subs.begin(), subs.end(), [&](const auto& s) { return s->name() == name; }), subs.end());
		releaseIfEmpty();
	}

	void Properties::clear()
	{
		// The name goes too, leaving the same state as a default-constructed set.
		m_d.reset();
	}

	namespace
	{
		bool sameValue(const PropertiesDetail::Value& a, const PropertiesDetail::Value& b)
		{
			// Values held in different alternatives never match, even when numerically equal: int
			// 1 differs from double 1.0.
			if (a.index() != b.index())
				return false;
			// NaN equals NaN here: a stored NaN is the same setting as another stored NaN.
			if (auto x = std::get_if<double>(&a))
			{
				const double y = std::get<double>(b);
				return (*x == y) || (std::isnan(*x) && std::isnan(y));
			}
			if (auto x = std::get_if<float>(&a))
			{
				const float y = std::get<float>(b);
				return (*x == y) || (std::isnan(*x) && std::isnan(y));
			}
			if (auto x = std::get_if<Eigen::Vector4d>(&a))
			{
				const Eigen::Vector4d& y = std::get<Eigen::Vector4d>(b);
				for (int i = 0; i < 4; ++i)
					if (!((*x)[i] == y[i] || (std::isnan((*x)[i]) && std::isnan(y[i]))))
						return false;
				return true;
			}
			// The remaining alternatives have no NaN to special-case and use the variant's own
			// equality.
			return a == b;
		}
	}

	// The parameter count and names are compared whatever the flags say. Without Order, each
	// parameter is looked up by name in other. So x,y against y,x is false with Order and true
	// without, when the selected aspects match.
	bool Properties::compareWith(const Properties& other, Flags<Comparison> flags) const
	{
		using C = Comparison;
		if (flags.testFlag(C::Names) && name() != other.name())
			return false;
		// Attribute lists are compared element by element, so the same attributes in another order
		// differ.
		if (flags.testFlag(C::Attributes) && attributes() != other.attributes())
			return false;

		const auto& pa = params();
		const auto& pb = other.params();
		if (pa.size() != pb.size())
			return false;
		for (std::size_t i = 0; i < pa.size(); ++i)
		{
			const Param& a = pa[i];
			const Param* b = flags.testFlag(C::Order) ? &pb[i] : other.findParam(a.name);
			if (!b || a.name != b->name)
				return false;
			if (flags.testFlag(C::Values) && !sameValue(a.value, b->value))
				return false;
			if (flags.testFlag(C::Defaults))
			{
				if (a.defaultValue.has_value() != b->defaultValue.has_value())
					return false;
				if (a.defaultValue && !sameValue(*a.defaultValue, *b->defaultValue))
					return false;
			}
			if (flags.testFlag(C::ParamTypes) && a.type != b->type)
				return false;
			if (flags.testFlag(C::ParamAttributes) && a.attributes != b->attributes)
				return false;
		}

		// The sub-set count is compared only when SubProperties is set. Each pair is compared
		// recursively with the same flags.
		if (flags.testFlag(C::SubProperties))
		{
			const auto sa = subPropertiesList();
			const auto sb = other.subPropertiesList();
			if (sa.size() != sb.size())
				return false;
			for (std::size_t i = 0; i < sa.size(); ++i)
			{
				// Without Order, lookup by name returns other's first sub-set of that name, so
				// duplicate names are all compared against that one.
				const Properties* b = flags.testFlag(C::Order) ? sb[i] : other.subProperties(sa[i]->name());
				if (!b || !sa[i]->compareWith(*b, flags))
					return false;
			}
		}
		return true;
	}
}
