// DataComponentList.cpp - matching, appending and copying components.
#include "sdk/lib/DataComponentList.h"

#include "sdk/core/String.h"

#include <algorithm>
#include <string_view>

namespace Tervanix
{
	// Each component's clone is pushed directly rather than through append, so the copy emits no
	// signal and calls no setParent. Components whose clone is null, such as temporary ones, are
	// left out of the copy.
	DataComponentList::DataComponentList(const DataComponentList& other, Data* owner)
		: m_owner(owner)
	{
		for (const auto& c : other.m_components)
			if (auto copy = c->clone())
				m_components.push_back(std::move(copy));
	}

	DataComponentList::~DataComponentList() = default;

	bool DataComponentList::sameType(const std::type_info& a, const std::type_info& sought)
	{
		// Equal name pointers always mean the same type. Otherwise names starting with "*" match
		// only by pointer, and all other names match by text. So two separate type_info objects
		// named "N3FooE" match, while two named "*N3FooE" do not.
		if (a.name() == sought.name())
			return true;
		if (sought.name()[0] == '*')
			return false;
		return std::strcmp(a.name(), sought.name()) == 0;
	}

	DataComponentBase* DataComponentList::findMatch(const DataComponentBase& added) const
	{
		// The leading "*" is stripped so the "PyDataComponent" test looks at the plain name. Such
		// types match any component with an equal id, whatever its type; all others match by
		// sameType.
		std::string_view name = typeid(added).name();
		if (!name.empty() && name[0] == '*')
			name.remove_prefix(1);
		const bool byId = String::contains(name, "PyDataComponent");
		for (const auto& p : m_components)
		{
			const DataComponentBase& component = *p;
			// The first match in list order wins, so at most one present component is assigned
			// into.
			if (byId ? p->id() == added.id() : sameType(typeid(component), typeid(added)))
				return p.get();
		}
		return nullptr;
	}

	DataComponentBase* DataComponentList::append(std::unique_ptr<DataComponentBase> component)
	{
		// The parent is set before the push and the signal, so listeners see the component already
		// linked to m_owner.
		if (auto* withParent = dynamic_cast<DataComponentWithParentInterface*>(component.get()))
			withParent->setParent(m_owner);
		m_components.push_back(std::move(component));
		// The pointer is taken before the signal, so the return value does not depend on what
		// listeners do to the list.
		DataComponentBase* result = m_components.back().get();
		signalComponentsChanged.emitSignal();
		return result;
	}

	bool DataComponentList::remove(const DataComponentBase* component)
	{
		// Matching is by address only. When a match is found, erase destroys the component, and
		// the caller's pointer dangles afterwards.
		auto it = std::find_if(m_components.begin(), m_components.end(), [&](const auto& c) { return c.get() == component; });
		if (it == m_components.end())
			return false;
		m_components.erase(it);
		signalComponentsChanged.emitSignal();
		return true;
	}

	// The pointers do not own their components and stay valid only until a component is removed or
	// the list is destroyed.
	std::vector<DataComponentBase*> DataComponentList::all() const
	{
		std::vector<DataComponentBase*> list;
		for (const auto& c : m_components)
			list.push_back(c.get());
		return list;
	}
}
