// ParameterBase.h - the base of every named, configurable setting and of sub-property groups.
#pragma once

#include "sdk/core/Signal.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Tervanix
{
	class Configurable;
	class Properties;

	class ParameterBase
	{
	public:
		explicit ParameterBase(const std::string& name);
		ParameterBase(const ParameterBase&) = delete;
		ParameterBase& operator=(const ParameterBase&) = delete;
		/// Unregisters from the parent, if any. Never throws.
		virtual ~ParameterBase();

		virtual void configure(const Properties* properties) = 0;
		virtual void configuration(Properties* properties) const = 0;
		virtual const std::string& name() const { return m_name; }
		/// Sets the value back to the default, where there is one.
		virtual void resetToDefault() {}

		const std::vector<std::string>& deprecatedNames() const { return m_deprecatedNames; }
		void addDeprecatedName(const std::string& name) { m_deprecatedNames.push_back(name); }

		void setAttribute(const std::string& key, const std::string& text) { m_attributes[key] = text; }
		std::optional<std::string> attribute(const std::string& key) const;
		void removeAttribute(const std::string& key) { m_attributes.erase(key); }
		const std::map<std::string, std::string>& attributes() const { return m_attributes; }

		void setLabel(const std::string& label) { m_label = label; }
		const std::string& label() const { return m_label; }

		Configurable* parent() const { return m_parent; }
		/// Registers this parameter with the copy of the source's parent that is being made right now
		/// (the owner's copy or move constructor records it), so copies never point into the old owner.
		void setParentFromCopy(const ParameterBase& source);

		/// Emitted when the value changes.
		SignalImpl<false> signalValueChanged;

	protected:
		std::map<std::string, std::string> m_attributes;
		std::vector<std::string> m_deprecatedNames;

	private:
		friend class Configurable;
		Configurable* m_parent = nullptr;
		std::string m_name;
		std::string m_label;
	};
}
