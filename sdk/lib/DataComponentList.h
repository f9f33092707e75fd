// DataComponentList.h - the components a data object owns, at most one per dynamic type.
#pragma once

#include "sdk/core/Signal.h"
#include "sdk/lib/DataComponentBase.h"

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

namespace Tervanix
{
	class Data;

	class DataComponentList
	{
	public:
		explicit DataComponentList(Data* owner = nullptr)
			: m_owner(owner)
		{
		}
		/// Copies are made of the components' clones (temporary components have none and stay behind).
		DataComponentList(const DataComponentList& other, Data* owner);
		DataComponentList(const DataComponentList&) = delete;
		DataComponentList& operator=(const DataComponentList&) = delete;
		~DataComponentList();

		/// The first component of dynamic type T (exactly T, not a subclass), or null.
		template <typename T>
		T* get() const
		{
			for (const auto& c : m_components)
			{
				// Named first: clang takes typeid(*c) for an expression with effects, and says so.
				const DataComponentBase& component = *c;
				if (sameType(typeid(component), typeid(T)))
					return static_cast<T*>(c.get());
			}
			return nullptr;
		}

		/// Adds a component, or assigns it into the present one of its type; returns the one holding
		/// the values now, or null for an empty argument. Components whose type name contains
		/// "PyDataComponent" match by id, so the present one may be of another type: it is then
		/// offered the values (its assign decides) and the result is null, as it is no T.
		template <typename T>
		T* add(std::unique_ptr<T> component)
		{
			if (!component)
				return nullptr;
			DataComponentBase& added = *component;
			if (DataComponentBase* present = findMatch(added))
			{
				present->assign(added);
				return dynamic_cast<T*>(present);
			}
			return static_cast<T*>(append(std::unique_ptr<DataComponentBase>(component.release())));
		}

		/// The first component of dynamic type T, made from the arguments and added when there is none.
		/// Throws std::logic_error when the id of the new component is held by a component of
		/// another type (possible only for "PyDataComponent" types), as no T can be returned then.
		template <typename T, typename... Args>
		T& getOrCreate(Args&&... args)
		{
			if (T* present = get<T>())
				return *present;
			T* result = add<T>(std::make_unique<T>(std::forward<Args>(args)...));
			if (!result)
				throw std::logic_error("component id is held by a component of another type: " + std::string(typeid(T).name()));
			return *result;
		}

		/// Removes and destroys a component; false when it is not in the list.
		bool remove(const DataComponentBase* component);
		std::size_t size() const { return m_components.size(); }
		std::vector<DataComponentBase*> all() const;
		Data* owner() const { return m_owner; }
		void setOwner(Data* owner) { m_owner = owner; }

		/// Emitted after a component was appended or removed.
		SignalImpl<false> signalComponentsChanged;

		/// Type identity as the host compares types: same type-name pointer, or equal names unless
		/// the sought name is marked unique ("*" prefix).
		static bool sameType(const std::type_info& a, const std::type_info& sought);

	private:
		DataComponentBase* findMatch(const DataComponentBase& added) const;
		DataComponentBase* append(std::unique_ptr<DataComponentBase> component);

		std::vector<std::unique_ptr<DataComponentBase>> m_components;
		Data* m_owner = nullptr;
	};
}
