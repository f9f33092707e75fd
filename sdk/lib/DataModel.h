// DataModel.h - the application's data: every data object the host holds, owned here, in the
// order they were added.
#pragma once

#include "sdk/core/Signal.h"
#include "sdk/lib/DataList.h"

#include <memory>
#include <vector>

namespace Tervanix
{
	class DataModel
	{
	public:
		DataModel();
		DataModel(const DataModel&) = delete;
		DataModel& operator=(const DataModel&) = delete;
		~DataModel();

		/// Takes a data object over; returns it (null for null).
		Data* add(std::unique_ptr<Data> data);
		/// Destroys a data object of the model; false when it is not one.
		bool remove(const Data* data);
		/// Hands a data object back to the caller; null when it is not one.
		std::unique_ptr<Data> take(const Data* data);
		/// Every data object, in order.
		DataList getAll() const;
		std::size_t size() const { return m_data.size(); }

		/// Emitted after a data object was added, before one is removed.
		SignalImpl<false, Data*> signalDataAdded;
		SignalImpl<false, Data*> signalDataRemoved;

	private:
		std::vector<std::unique_ptr<Data>> m_data;
	};
}
