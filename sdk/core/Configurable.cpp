// Configurable.cpp - parameter registration, and the bookkeeping that lets copied parameters find
// the copy of their owner.
#include "sdk/core/Configurable.h"

#include "sdk/core/Properties.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace Tervanix
{
	namespace
	{
		// Owner being copied → its new copy, with the number of parameters still to be matched.
		// An entry lives only while the copy's members are constructed.
		struct CopyRecord
		{
			Configurable* copy;
			std::size_t remaining;
		};

		std::unordered_map<const Configurable*, CopyRecord>& copiesInProgress()
		{
			thread_local std::unordered_map<const Configurable*, CopyRecord> map;
			return map;
		}

		void forgetCopiesOf(const Configurable* c)
		{
			auto& map = copiesInProgress();
			std::erase_if(map, [c](const auto& e) { return e.first == c || e.second.copy == c; });
		}
	}

	Configurable::Configurable(const Configurable& other)
		: SignalReceiver()
	{
		recordCopy(other);
	}

	Configurable::Configurable(Configurable&& other) noexcept
		: SignalReceiver()
	{
		recordCopy(other);
	}

	void Configurable::recordCopy(const Configurable& source)
	{
		if (!source.m_parameters.empty())
			copiesInProgress()[&source] = CopyRecord{this, source.m_parameters.size()};
	}

	Configurable& Configurable::operator=(const Configurable&)
	{
		return *this;
	}

	Configurable::~Configurable()
	{
		if (!copiesInProgress().empty())
			forgetCopiesOf(this);
		for (ParameterBase* p : m_parameters)
		{
			p->m_parent = nullptr;
			p->signalValueChanged.disconnect(this);
		}
	}

	void Configurable::configure(const Properties* properties)
	{
		if (!properties)
			return;
		// Copy the list: a parameter's change signal may lead to (un)registrations.
		const auto params = m_parameters;
		for (ParameterBase* p : params)
			p->configure(properties);
	}

	void Configurable::configuration(Properties* properties) const
	{
		if (!properties)
			return;
		for (const ParameterBase* p : m_parameters)
			p->configuration(properties);
	}

	void Configurable::configureDefaults()
	{
		const auto params = m_parameters;
		for (ParameterBase* p : params)
			p->resetToDefault();
	}

	void Configurable::registerParameter(ParameterBase* parameter)
	{
		if (!parameter)
			return;
		if (parameter->m_parent && parameter->m_parent != this)
			parameter->m_parent->unregisterParameter(parameter);
		if (std::find(m_parameters.begin(), m_parameters.end(), parameter) == m_parameters.end())
		{
			m_parameters.push_back(parameter);
			parameter->signalValueChanged.connect(this, [this] { signalParametersChanged.emitSignal(); });
		}
		parameter->m_parent = this;
	}

	void Configurable::unregisterParameter(const ParameterBase* parameter)
	{
		auto it = std::find(m_parameters.begin(), m_parameters.end(), parameter);
		if (it == m_parameters.end())
			return;
		(*it)->m_parent = nullptr;
		(*it)->signalValueChanged.disconnect(this);
		m_parameters.erase(it);
	}

	ParameterBase* Configurable::parameter(const std::string& name) const
	{
		for (ParameterBase* p : m_parameters)
			if (p->name() == name)
				return p;
		return nullptr;
	}

	void ParameterBase::setParentFromCopy(const ParameterBase& source)
	{
		if (!source.m_parent)
			return;
		auto& map = copiesInProgress();
		auto it = map.find(source.m_parent);
		if (it == map.end())
			return;
		Configurable* copy = it->second.copy;
		// Only a member of the copy lies where the source lies in its owner. A parameter copied from
		// the source on its own (or after the owner's copy left a record behind) stays unowned
		// instead of joining an unrelated object.
		const auto offset = [](const void* member, const void* owner) { return reinterpret_cast<std::uintptr_t>(member) - reinterpret_cast<std::uintptr_t>(owner); };
		if (offset(this, copy) != offset(&source, source.m_parent))
			return;
		if (--it->second.remaining == 0)
			map.erase(it);
		copy->registerParameter(this);
	}
}
