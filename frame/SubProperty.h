// SubProperty.h - a named group of parameters that its owner registers, configures, writes and
// assigns like one parameter; stored as a nested property set named after it.
#pragma once

#include "sdk/core/Configurable.h"
#include "sdk/core/ParameterBase.h"
#include "sdk/core/Properties.h"
#include "sdk/core/Signal.h"

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace Tervanix
{
	/// T is a Configurable that registers its own parameters in its constructor. Every change inside
	/// the group is re-emitted as this sub-property's change signal, which reaches the owner.
	template <typename T>
	class SubProperty : public ParameterBase, public SignalReceiver
	{
		static_assert(std::is_base_of_v<Configurable, T>, "a sub-property groups the parameters of a Configurable");

	public:
		using ValueType = T;

		/// Takes the group over; the owner registers the sub-property afterwards.
		SubProperty(const std::string& name, T&& value)
			: ParameterBase(name)
			, SignalReceiver()
			, m_value(std::move(value))
		{
			connectGroup();
		}

		/// A sub-property equal to `other`, registered with the copy of `other`'s owner when that
		/// owner is being copied right now.
		SubProperty(const SubProperty& other)
			: ParameterBase(other.name())
			, SignalReceiver()
			, m_value()
		{
			setParentFromCopy(other);
			*this = other;
		}

		/// Takes over the group values and attributes; name, deprecated names and owner stay. Emits the
		/// change signal exactly once, also when nothing changed.
		SubProperty& operator=(const SubProperty& other)
		{
			if (&other == this)
				return *this;
			{
				// The group's parameters each emit while they are assigned; the owner hears one change.
				SignalBlocker blocker(signalValueChanged);
				m_value.signalParametersChanged.disconnect(static_cast<const SignalReceiver*>(this));
				m_value = other.m_value;
				connectGroup();
				m_attributes = other.m_attributes;
			}
			signalValueChanged.emitSignal();
			return *this;
		}

		~SubProperty() override
		{
			// Leave the owner before the group goes, so that nothing reaches a half-destroyed member.
			if (Configurable* owner = parent())
				owner->unregisterParameter(this);
		}

		T& value() { return m_value; }
		const T& value() const { return m_value; }
		T* operator->() { return &m_value; }
		const T* operator->() const { return &m_value; }
		T& operator*() { return m_value; }
		const T& operator*() const { return m_value; }

		/// Reads the group from the nested set named after this sub-property; without one nothing changes.
		void configure(const Properties* properties) override
		{
			if (!properties)
				return;
			const Properties* nested = properties->subProperties(name());
			if (!nested)
				return;
			m_value.configure(nested);
		}

		/// Writes the group into the nested set named after this sub-property, made when missing.
		void configuration(Properties* properties) const override
		{
			if (!properties)
				return;
			Properties* nested = properties->subProperties(name(), true);
			m_value.configuration(nested);
			nested->setName(name());
			std::vector<PropertiesDetail::Attribute> list;
			list.reserve(m_attributes.size());
			for (const auto& [key, text] : m_attributes)
				list.push_back({key, text});
			nested->setAttributes(list);
		}

		void resetToDefault() override { m_value.configureDefaults(); }

	private:
		void connectGroup()
		{
			m_value.signalParametersChanged.connect(static_cast<const SignalReceiver*>(this), [this] { signalValueChanged.emitSignal(); });
		}

		T m_value;
	};
}
