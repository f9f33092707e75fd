// Parameter.h - a typed, named setting of a Configurable: value, optional default, type hint,
// attributes, change signal; read from and written to Properties by name.
#pragma once

#include "frame/ParamTypeHint.h"
#include "frame/PluginLog.h"
#include "sdk/core/Configurable.h"
#include "sdk/core/ParameterBase.h"
#include "sdk/core/Properties.h"

#include <Eigen/Core>

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace Tervanix
{
	namespace ParameterDetail
	{
		/// How a value of T travels through Properties: enumerations as int, everything else as itself.
		template <typename T>
		using Exchanged = std::conditional_t<std::is_enum_v<T>, int, T>;

		template <typename T>
		Exchanged<T> toExchanged(const T& v)
		{
			if constexpr (std::is_enum_v<T>)
				return static_cast<int>(static_cast<std::underlying_type_t<T>>(v));
			else
				return v;
		}

		/// The local a value is read into: 0, empty or unset (Eigen leaves a plain T{} uninitialised).
		template <typename T>
		T blank()
		{
			if constexpr (std::is_base_of_v<Eigen::MatrixBase<T>, T>)
				return T::Zero();
			else
				return T{};
		}

		template <typename T>
		constexpr bool hasFixed32BitUnderlying()
		{
			if constexpr (std::is_enum_v<T>)
				return sizeof(std::underlying_type_t<T>) == 4;
			else
				return true;
		}

		template <typename T>
		T fromExchanged(const Exchanged<T>& v)
		{
			if constexpr (std::is_enum_v<T>)
				// The enumerations of the plug-in have a fixed 32-bit underlying type, so every int
				// read from a store is representable, also when it matches no label.
				return static_cast<T>(static_cast<std::underlying_type_t<T>>(v));
			else
				return v;
		}

		/// "Changed" as setValue and configure decide it: by value; optionals are equal when both are
		/// unset or both set with equal contents.
		template <typename T>
		bool equal(const T& a, const T& b)
		{
			return a == b;
		}
	}

	template <typename T>
	class Parameter : public ParameterBase
	{
		static_assert(ParameterDetail::hasFixed32BitUnderlying<T>(), "enumeration parameters need a fixed 32-bit underlying type");

	public:
		using ValueType = T;

		/// With a start value: value and default are both that value.
		Parameter(const std::string& name, const T& startValue)
			: ParameterBase(name)
			, m_value(startValue)
			, m_default(startValue)
		{
		}

		/// Without a start value: a default-constructed value and no default.
		explicit Parameter(const std::string& name)
			: ParameterBase(name)
			, m_value()
		{
		}

		/// Registers with the owner right away.
		Parameter(const std::string& name, const T& startValue, Configurable* owner)
			: Parameter(name, startValue)
		{
			if (owner)
				owner->registerParameter(this);
		}

		/// Takes name, value, default, type and attributes (the source keeps none); joins the copy of the
		/// source's owner when that owner is being copied or moved right now. Emits once.
		Parameter(Parameter&& source)
			: ParameterBase(source.name())
			, m_value(source.m_value)
			, m_default(source.m_default)
			, m_paramType(source.m_paramType)
		{
			setParentFromCopy(source);
			m_deprecatedNames = source.m_deprecatedNames;
			m_attributes = std::move(source.m_attributes);
			source.m_attributes.clear();
			signalValueChanged.emitSignal();
		}

		Parameter& operator=(const Parameter& other)
		{
			if (&other == this)
				return *this;
			m_attributes = other.m_attributes;
			m_paramType = other.m_paramType;
			m_value = other.m_value;
			m_default = other.m_default;
			signalValueChanged.emitSignal();
			return *this;
		}

		const T& value() const { return m_value; }
		operator const T&() const { return m_value; }
		const std::optional<T>& defaultValue() const { return m_default; }

		/// Stores the value; emits the change signal only when it differs.
		void setValue(const T& v)
		{
			if (ParameterDetail::equal(m_value, v))
				return;
			m_value = v;
			signalValueChanged.emitSignal();
		}

		void setValue(T&& v)
		{
			if (ParameterDetail::equal(m_value, v))
				return;
			m_value = std::move(v);
			signalValueChanged.emitSignal();
		}

		/// Assigning a value is setValue.
		Parameter& operator=(const T& v)
		{
			setValue(v);
			return *this;
		}

		/// Text form for optional texts: always leaves the value set.
		template <typename U = T, typename = std::enable_if_t<std::is_same_v<U, std::optional<std::string>>>>
		void setValue(const std::string& text)
		{
			if (m_value && *m_value == text)
				return;
			m_value = text;
			signalValueChanged.emitSignal();
		}

		/// Overwrites the value without any signal (constructors adjusting a start value).
		void setValueSilently(const T& v) { m_value = v; }
		void setDefault(const std::optional<T>& d) { m_default = d; }

		PropertiesDetail::ParamType paramType() const { return m_paramType; }
		void setParamType(PropertiesDetail::ParamType type) { m_paramType = type; }
		void setParamType(ParamTypeHint hint) { m_paramType = static_cast<PropertiesDetail::ParamType>(hint); }

		void resetToDefault() override
		{
			if (m_default)
				setValue(*m_default);
		}

		void configure(const Properties* properties) override
		{
			if (!properties)
				return;
			using Local = ParameterDetail::Exchanged<T>;
			Local local = ParameterDetail::blank<Local>();
			if (properties->param(name(), local))
			{
				setValue(ParameterDetail::fromExchanged<T>(local));
				return;
			}
			for (const std::string& old : m_deprecatedNames)
			{
				local = ParameterDetail::blank<Local>();
				if (!properties->param(old, local))
					continue;
				setValue(ParameterDetail::fromExchanged<T>(local));
				logLazy(Log::Warning, "Core.Parameter", [&] { return "Using deprecated parameter name '" + old + "'. Please use: '" + name() + "' instead."; });
				return;
			}
		}

		void configuration(Properties* properties) const override
		{
			if (!properties)
				return;
			if (m_default)
				properties->setParam(name(), ParameterDetail::toExchanged(m_value), ParameterDetail::toExchanged(*m_default));
			else
				properties->setParam(name(), ParameterDetail::toExchanged(m_value));
			if (m_paramType != 0)
				properties->setParamType(name(), m_paramType);
			std::vector<PropertiesDetail::Attribute> list;
			list.reserve(m_attributes.size());
			for (const auto& [key, text] : m_attributes)
				list.push_back({key, text});
			properties->setParamAttributes(name(), list);
		}

	private:
		T m_value;
		std::optional<T> m_default;
		PropertiesDetail::ParamType m_paramType = 0;
	};
}
