// Algorithm.h - the base of every algorithm the host runs: configuration, compute, status, output.
#pragma once

#include "sdk/core/Configurable.h"
#include "sdk/lib/DataList.h"

#include <string>

namespace Tervanix
{
	class Progress;

	class Algorithm : public Configurable
	{
	public:
		/// Result of compute(): 0 success, 1 failure, 2 invalid input, 3 incomplete input; -1 not run.
		enum Status : int
		{
			Unknown = -1,
			Success = 0,
			Error = 1,
			InvalidInput = 2,
			IncompleteInput = 3,
		};

		/// What the factory stamps on an algorithm it created.
		struct FactoryInfo
		{
			FactoryInfo() = default;
			FactoryInfo(std::string id, std::string title, DataList data)
				: id(std::move(id))
				, title(std::move(title))
				, data(std::move(data))
			{
			}
			std::string id;
			std::string title;
			DataList data;
		};

		Algorithm() = default;
		~Algorithm() override = default;

		virtual void compute() = 0;
		/// Hands out the results; an algorithm that worked in place hands out an empty list.
		virtual OwningDataList takeOutput() { return {}; }

		int status() const { return m_status; }

		virtual void setProgress(Progress* progress) { m_progress = progress; }
		Progress* progress() const { return m_progress; }

		const FactoryInfo& factoryInfo() const { return m_factoryInfo; }
		void setFactoryInfo(FactoryInfo info) { m_factoryInfo = std::move(info); }

		/// Whether the algorithm may live on when one of its input data objects is deleted.
		virtual bool survivesDataDeletion(const Data*) const { return false; }

	protected:
		int m_status = Unknown;

	private:
		Progress* m_progress = nullptr;
		FactoryInfo m_factoryInfo;
	};
}
