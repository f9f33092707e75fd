// ParameterBase.cpp - names, attributes and the link to the owning Configurable.
#include "sdk/core/ParameterBase.h"

#include "sdk/core/Configurable.h"

namespace Tervanix
{
	ParameterBase::ParameterBase(const std::string& name)
		: m_name(name)
	{
	}

	// Unregistering keeps the parent's parameter list free of a pointer to this destroyed object;
	// connections to signalValueChanged are then dropped.
	ParameterBase::~ParameterBase()
	{
		if (m_parent)
			m_parent->unregisterParameter(this);
		signalValueChanged.disconnectAll();
	}

	// The text is returned by copy, or nullopt when no attribute has that key.
	std::optional<std::string> ParameterBase::attribute(const std::string& key) const
	{
		auto it = m_attributes.find(key);
		if (it == m_attributes.end())
			return std::nullopt;
		return it->second;
	}
}
