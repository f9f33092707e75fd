// Properties.h - a named, nested store of typed parameter values with defaults, type hints and
// attributes; what algorithms and display options are configured from and written to.
#pragma once

#include "sdk/core/Flags.h"

#include <Eigen/Core>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace Tervanix
{
	namespace PropertiesDetail
	{
		/// Type hint for the host's editors; 0 means none.
		using ParamType = std::int32_t;

		/// One attribute: key and value texts.
		struct Attribute
		{
			std::string key;
			std::string value;
			bool operator==(const Attribute&) const = default;
		};

		/// Every value a parameter can hold. Enumerations are stored as int.
		using Value = std::variant<int, unsigned long, double, float, bool, std::string, std::optional<int>, std::optional<std::string>, Eigen::Vector4d>;

		/// The text form of a value, as shown to users and read back by fromString.
		std::string toString(const Value& value);

		template <typename T>
		struct IsValueType : std::false_type
		{
		};
		template <>
		struct IsValueType<int> : std::true_type
		{
		};
		template <>
		struct IsValueType<unsigned long> : std::true_type
		{
		};
		template <>
		struct IsValueType<double> : std::true_type
		{
		};
		template <>
		struct IsValueType<float> : std::true_type
		{
		};
		template <>
		struct IsValueType<bool> : std::true_type
		{
		};
		template <>
		struct IsValueType<std::string> : std::true_type
		{
		};
		template <>
		struct IsValueType<std::optional<int>> : std::true_type
		{
		};
		template <>
		struct IsValueType<std::optional<std::string>> : std::true_type
		{
		};
		template <>
		struct IsValueType<Eigen::Vector4d> : std::true_type
		{
		};

		/// Converts a stored value to the requested type. Numbers convert between each other
		/// (when the value fits), texts are parsed; false when no sensible conversion exists.
		bool convert(const Value& from, int& to);
		bool convert(const Value& from, unsigned long& to);
		bool convert(const Value& from, double& to);
		bool convert(const Value& from, float& to);
		bool convert(const Value& from, bool& to);
		bool convert(const Value& from, std::string& to);
		bool convert(const Value& from, std::optional<int>& to);
		bool convert(const Value& from, std::optional<std::string>& to);
		bool convert(const Value& from, Eigen::Vector4d& to);
	}

	/// A property store. An empty store allocates nothing: graphs carry one per node and edge.
	class Properties
	{
	public:
		enum class Comparison : std::uint32_t
		{
			Values = 1,
			Defaults = 2,
			ParamTypes = 4,
			ParamAttributes = 8,
			Attributes = 16,
			Names = 32,
			SubProperties = 64,
			Order = 128,
		};

		struct Param
		{
			std::string name;
			PropertiesDetail::Value value;
			std::optional<PropertiesDetail::Value> defaultValue;
			PropertiesDetail::ParamType type = 0;
			std::vector<PropertiesDetail::Attribute> attributes;
		};

		Properties() = default;
		explicit Properties(std::string name);
		Properties(const Properties& other);
		Properties(Properties&& other) noexcept = default;
		Properties& operator=(const Properties& other);
		Properties& operator=(Properties&& other) noexcept = default;
		~Properties();

		/// The store's own name (the name of a nested set in its parent).
		std::string name() const;
		void setName(const std::string& name);

		/// True when the name is present, with the value written (converted to T); else false and the value untouched.
		template <typename T>
		bool param(const std::string& name, T& value) const
		{
			const Param* p = findParam(name);
			if (!p)
				return false;
			if constexpr (std::is_enum_v<T>)
			{
				int v = 0;
				if (!PropertiesDetail::convert(p->value, v))
					return false;
				value = static_cast<T>(v);
				return true;
			}
			else if constexpr (std::is_same_v<T, const char*>)
			{
				static_assert(!std::is_same_v<T, const char*>, "read texts as std::string");
				return false;
			}
			else
			{
				T v{};
				if (!PropertiesDetail::convert(p->value, v))
					return false;
				value = std::move(v);
				return true;
			}
		}

		/// The value converted to T, or the fallback when absent or not convertible.
		template <typename T>
		T paramOr(const std::string& name, T fallback) const
		{
			param(name, fallback);
			return fallback;
		}

		template <typename T>
		void setParam(const std::string& name, const T& value)
		{
			setValue(name, toValue(value), std::nullopt);
		}

		template <typename T>
		void setParam(const std::string& name, const T& value, const T& defaultValue)
		{
			setValue(name, toValue(value), toValue(defaultValue));
		}

		/// Stores a value in its variant form (used by the text format and the host program).
		void setValue(const std::string& name, PropertiesDetail::Value value, std::optional<PropertiesDetail::Value> defaultValue);

		bool hasParam(const std::string& name) const { return findParam(name) != nullptr; }
		/// The parameter record, or null.
		const Param* findParam(const std::string& name) const;
		/// Parameter records in the order in which they were first stored.
		const std::vector<Param>& params() const;
		std::vector<std::string> paramNames() const;
		void removeParam(const std::string& name);

		void setParamType(const std::string& name, PropertiesDetail::ParamType type);
		PropertiesDetail::ParamType paramType(const std::string& name) const;
		void setParamAttributes(const std::string& name, const std::vector<PropertiesDetail::Attribute>& attributes);
		std::vector<PropertiesDetail::Attribute> paramAttributes(const std::string& name) const;
		/// One attribute of a parameter, or empty.
		std::optional<std::string> paramAttribute(const std::string& name, const std::string& key) const;

		void setAttributes(const std::vector<PropertiesDetail::Attribute>& attributes);
		const std::vector<PropertiesDetail::Attribute>& attributes() const;

		/// The nested store of that name, or null.
		Properties* subProperties(const std::string& name);
		const Properties* subProperties(const std::string& name) const;
		/// The same, made (appended) when missing when create is true.
		Properties* subProperties(const std::string& name, bool create);
		/// Appends a nested store (a second one of the same name is allowed) and returns it.
		Properties* addSubProperties(const std::string& name);
		/// Nested stores in order.
		std::vector<const Properties*> subPropertiesList() const;
		void removeSubProperties(const std::string& name);

		/// True when nothing is stored: no parameter, no nested store, no attribute, no name.
		bool isEmpty() const;
		void clear();

		/// Deep comparison of the parts that the flags select (255: all of them).
		bool compareWith(const Properties& other, Flags<Comparison> flags = Flags<Comparison>(255u)) const;
		bool operator==(const Properties& other) const { return compareWith(other); }
		bool operator!=(const Properties& other) const { return !compareWith(other); }

	private:
		template <typename T>
		static PropertiesDetail::Value toValue(const T& v)
		{
			if constexpr (std::is_enum_v<T>)
				return PropertiesDetail::Value(static_cast<int>(v));
			else if constexpr (std::is_convertible_v<T, std::string> && !std::is_same_v<T, std::string> && !std::is_same_v<T, std::optional<std::string>>)
				return PropertiesDetail::Value(std::string(v));
			else
			{
				static_assert(PropertiesDetail::IsValueType<T>::value, "type not storable in Properties");
				return PropertiesDetail::Value(v);
			}
		}

		struct Impl;
		struct ImplDeleter
		{
			void operator()(Impl* impl) const;
		};
		Impl& d();
		/// Gives the storage back once removals left nothing in it, so that an emptied store is as
		/// cheap as a new one.
		void releaseIfEmpty();
		std::unique_ptr<Impl, ImplDeleter> m_d;
	};
}
