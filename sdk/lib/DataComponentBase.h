// DataComponentBase.h - configurable attachments of data objects, and the temporary kind that
// carries run-time state only.
#pragma once

#include "sdk/core/Configurable.h"

#include <memory>
#include <string>

namespace Tervanix
{
	class Data;

	class DataComponentBase : public Configurable
	{
	public:
		DataComponentBase() = default;
		DataComponentBase(const DataComponentBase&) = default;
		DataComponentBase& operator=(const DataComponentBase&) = default;
		~DataComponentBase() override = default;

		virtual std::string id() const = 0;
		virtual std::unique_ptr<DataComponentBase> clone() const = 0;
		/// Takes over the values of another component; false when it could not.
		virtual bool assign(const DataComponentBase& other) = 0;
		virtual bool equals(const DataComponentBase& other) const = 0;
	};

	/// A component that wants to know the data object whose list it joins.
	class DataComponentWithParentInterface
	{
	public:
		virtual ~DataComponentWithParentInterface() = default;
		virtual void setParent(Data* owner) = 0;
	};

	/// Run-time state only: never stored, copied or compared.
	class TemporaryDataComponent : public DataComponentBase
	{
	public:
		void configure(const Properties*) override {}
		void configuration(Properties*) const override {}
		std::string id() const override { return {}; }
		std::unique_ptr<DataComponentBase> clone() const override { return nullptr; }
		bool assign(const DataComponentBase&) override { return false; }
		bool equals(const DataComponentBase&) const override { return true; }
	};
}
