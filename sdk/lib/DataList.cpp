// DataList.cpp - image look-up of the data lists.
#include "sdk/lib/DataList.h"

#include "sdk/lib/SharedImageSet.h"

namespace Tervanix
{
	namespace
	{
		// Kind 0 matches any kind and NA matches any modality. A null entry, or one that is not a
		// SharedImageSet, never matches.
		bool matchesImage(const Data* d, Data::Kind kind, Data::Modality modality)
		{
			const auto* set = detail::matchEntry<SharedImageSet>(d, kind);
			return set && (modality == Data::NA || set->modality() == modality);
		}
	}

	std::vector<SharedImageSet*> DataList::getImages(Data::Kind kind, Data::Modality modality) const
	{
		std::vector<SharedImageSet*> result;
		for (Data* d : m_data)
			if (matchesImage(d, kind, modality))
				result.push_back(static_cast<SharedImageSet*>(d));
		return result;
	}

	std::unique_ptr<SharedImageSet> OwningDataList::extractFirstImage(Data::Kind kind, Data::Modality modality)
	{
		for (auto it = m_data.begin(); it != m_data.end(); ++it)
			if (matchesImage(it->get(), kind, modality))
			{
				// Ownership moves to the result before erase, so erase removes an empty pointer
				// and the set survives. The other entries keep their order.
				std::unique_ptr<SharedImageSet> result(static_cast<SharedImageSet*>(it->release()));
				m_data.erase(it);
				return result;
			}
		return nullptr;
	}
}
