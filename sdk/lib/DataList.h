// DataList.h - the host's non-owning list of data objects and its owning counterpart.
#pragma once

#include "sdk/lib/Data.h"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace Tervanix
{
	class SharedImageSet;

	namespace detail
	{
		/// The entry test of the list helpers: not null, of the asked kind (0: any), of type T.
		template <typename T>
		const T* matchEntry(const Data* d, Data::Kind kind)
		{
			if (!d)
				return nullptr;
			if (kind != 0 && d->kind() != kind)
				return nullptr;
			return dynamic_cast<const T*>(d);
		}
	}

	namespace Container
	{
		/// Moves the elements for which the predicate holds out of the container, in order; the
		/// container keeps the others in their order.
		template <typename C, typename Predicate>
		C extractIf(C& container, Predicate&& predicate)
		{
			auto mid = std::stable_partition(container.begin(), container.end(), predicate);
			C extracted;
			extracted.reserve(static_cast<std::size_t>(mid - container.begin()));
			std::move(container.begin(), mid, std::back_inserter(extracted));
			container.erase(container.begin(), mid);
			return extracted;
		}
	}

	class DataList
	{
	public:
		DataList() = default;
		DataList(std::initializer_list<Data*> list)
			: m_data(list)
		{
		}
		explicit DataList(std::vector<Data*> list)
			: m_data(std::move(list))
		{
		}

		void add(Data* d) { m_data.push_back(d); }
		std::size_t size() const { return m_data.size(); }
		bool empty() const { return m_data.empty(); }
		Data* get(std::size_t i) const { return m_data.at(i); }
		Data* operator[](std::size_t i) const { return m_data[i]; }
		const std::vector<Data*>& entries() const { return m_data; }
		auto begin() const { return m_data.begin(); }
		auto end() const { return m_data.end(); }

		/// The entries of type T (dynamic down-cast), in list order.
		template <typename T>
		std::vector<T*> getAll(Data::Kind kind = Data::UNKNOWN) const
		{
			std::vector<T*> result;
			for (Data* d : m_data)
				if (detail::matchEntry<T>(d, kind))
					result.push_back(dynamic_cast<T*>(d));
			return result;
		}

		/// Image sets of the asked kind and modality (0: any), in list order.
		std::vector<SharedImageSet*> getImages(Data::Kind kind = Data::UNKNOWN, Data::Modality modality = Data::NA) const;

		bool operator==(const DataList& other) const { return m_data == other.m_data; }

	private:
		std::vector<Data*> m_data;
	};

	class OwningDataList
	{
	public:
		OwningDataList() = default;
		OwningDataList(OwningDataList&&) noexcept = default;
		OwningDataList& operator=(OwningDataList&&) noexcept = default;

		/// Owns every element of the vector, in order; the vector is left empty.
		template <typename T>
		explicit OwningDataList(std::vector<std::unique_ptr<T>>&& list)
		{
			for (auto& e : list)
				add(std::unique_ptr<Data>(e.release()));
			list.clear();
		}

		/// Appends and owns; an empty pointer is ignored.
		void add(std::unique_ptr<Data> d)
		{
			if (d)
				m_data.push_back(std::move(d));
		}

		std::size_t size() const { return m_data.size(); }
		bool empty() const { return m_data.empty(); }
		Data* get(std::size_t i) const { return m_data.at(i).get(); }
		DataList dataList() const
		{
			DataList l;
			for (const auto& d : m_data)
				l.add(d.get());
			return l;
		}
		std::vector<std::unique_ptr<Data>>& entries() { return m_data; }

		/// The first entry of type T, removed from the list; null when there is none.
		template <typename T>
		std::unique_ptr<T> extractFirst(Data::Kind kind = Data::UNKNOWN)
		{
			for (auto it = m_data.begin(); it != m_data.end(); ++it)
				if (detail::matchEntry<T>(it->get(), kind))
				{
					std::unique_ptr<T> result(static_cast<T*>(dynamic_cast<T*>(it->release())));
					m_data.erase(it);
					return result;
				}
			return nullptr;
		}

		/// The first image set of the asked kind and modality (0: any), removed from the list; null
		/// when there is none.
		std::unique_ptr<SharedImageSet> extractFirstImage(Data::Kind kind = Data::UNKNOWN, Data::Modality modality = Data::NA);

		/// All entries of type T, removed from the list, in list order.
		template <typename T>
		std::vector<std::unique_ptr<T>> extractAll(Data::Kind kind = Data::UNKNOWN)
		{
			auto extracted = Container::extractIf(m_data, [kind](const std::unique_ptr<Data>& d) { return detail::matchEntry<T>(d.get(), kind) != nullptr; });
			std::vector<std::unique_ptr<T>> result;
			result.reserve(extracted.size());
			for (auto& d : extracted)
				result.emplace_back(dynamic_cast<T*>(d.release()));
			return result;
		}

	private:
		std::vector<std::unique_ptr<Data>> m_data;
	};
}
