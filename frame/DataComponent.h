// DataComponent.h - the base of a data component class T that is copied, assigned and compared
// through T's own copy constructor, copy assignment and operator==.
#pragma once

#include "sdk/lib/DataComponentBase.h"

#include <memory>

namespace Tervanix
{
	/// T derives from DataComponent<T> and supplies a copy constructor, a copy assignment, operator==
	/// and id().
	template <typename T>
	class DataComponent : public DataComponentBase
	{
	public:
		std::unique_ptr<DataComponentBase> clone() const override { return std::make_unique<T>(self()); }

		/// Copy-assigns `other` when it is a T; any other component (a by-id match of a component list
		/// may hand one in) is refused: false, and nothing changes.
		bool assign(const DataComponentBase& other) override
		{
			const T* source = dynamic_cast<const T*>(&other);
			if (!source)
				return false;
			if (source != &self())
				static_cast<T&>(*this) = *source;
			return true;
		}

		/// T's operator== with this component on the left; false for a component that is no T.
		bool equals(const DataComponentBase& other) const override
		{
			const T* rhs = dynamic_cast<const T*>(&other);
			return rhs && self() == *rhs;
		}

	protected:
		DataComponent() = default;
		DataComponent(const DataComponent&) = default;
		DataComponent& operator=(const DataComponent&) = default;

	private:
		const T& self() const { return static_cast<const T&>(*this); }
	};
}
