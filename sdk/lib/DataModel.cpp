// DataModel.cpp - the owning list of the application's data.
#include "sdk/lib/DataModel.h"

#include <algorithm>

namespace Tervanix
{
	DataModel::DataModel() = default;

	DataModel::~DataModel()
	{
		// Newest first, so that data made from older data goes before its source.
		while (!m_data.empty())
			m_data.pop_back();
	}

	Data* DataModel::add(std::unique_ptr<Data> data)
	{
		if (!data)
			return nullptr;
		m_data.push_back(std::move(data));
		signalDataAdded.emitSignal(m_data.back().get());
		return m_data.back().get();
	}

	std::unique_ptr<Data> DataModel::take(const Data* data)
	{
		auto it = std::find_if(m_data.begin(), m_data.end(), [data](const auto& d) { return d.get() == data; });
		if (it == m_data.end())
			return nullptr;
		signalDataRemoved.emitSignal(it->get());
		std::unique_ptr<Data> result = std::move(*it);
		m_data.erase(it);
		return result;
	}

	bool DataModel::remove(const Data* data)
	{
		return take(data) != nullptr;
	}

	DataList DataModel::getAll() const
	{
		DataList list;
		for (const auto& d : m_data)
			list.add(d.get());
		return list;
	}
}
