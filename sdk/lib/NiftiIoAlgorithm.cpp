// NiftiIoAlgorithm.cpp - NIfTI files through NiftiIo, as an I/O algorithm of the host.
#include "sdk/lib/NiftiIoAlgorithm.h"

#include "sdk/core/Log.h"
#include "sdk/lib/NiftiIo.h"
#include "sdk/lib/SharedImageSet.h"

namespace Tervanix
{
	NiftiIoAlgorithm::NiftiIoAlgorithm() = default;

	NiftiIoAlgorithm::NiftiIoAlgorithm(const SharedImageSet& set)
		: m_set(&set)
	{
		// The set is only pointed to, not owned, so it must outlive every compute() call made on
		// this writer.
		m_mode = Save;
	}

	NiftiIoAlgorithm::~NiftiIoAlgorithm() = default;

	bool NiftiIoAlgorithm::createCompatible(const DataList& data, Algorithm** out)
	{
		// An empty list makes a loader; out may be null, so a caller can test whether the data
		// fits without creating anything.
		if (data.empty())
		{
			if (out)
				*out = new NiftiIoAlgorithm();
			return true;
		}
		const auto sets = data.getImages();
		// Two image sets, or one item that is not an image set, are refused.
		if (data.size() != 1 || sets.size() != 1)
			return false;
		if (out)
			*out = new NiftiIoAlgorithm(*sets.front());
		return true;
	}

	void NiftiIoAlgorithm::compute()
	{
		// The output is cleared and the status set to Error first, so every path that does not
		// reach a success return ends as Error with no output.
		m_output = OwningDataList();
		m_status = Error;
		std::string error;
		if (m_mode == Load)
		{
			if (auto set = NiftiIo::load(m_location, &error))
			{
				set->setModality(Data::NA);
				m_output.add(std::move(set));
				m_status = Success;
				return;
			}
		}
		else if (!m_set)
			error = "no image set to write";
		else if (NiftiIo::save(*m_set, m_location, &error))
		{
			m_status = Success;
			return;
		}
		// Failed loads and failed saves share this step; the message comes from NiftiIo or from
		// the missing-set case above.
		if (Log::isAccepted(Log::Error, ""))
			Log::log(Log::Error, "", error, "", -1);
	}

	OwningDataList NiftiIoAlgorithm::takeOutput()
	{
		return std::move(m_output);
	}
}
