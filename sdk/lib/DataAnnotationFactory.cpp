// DataAnnotationFactory.cpp - defaults of the data-annotation factory: nothing to offer.
#include "sdk/lib/DataAnnotationFactory.h"

#include "sdk/lib/Data.h"

namespace Tervanix
{
	DataAnnotationFactory::~DataAnnotationFactory() = default;

	// Every default here answers "nothing": null objects, empty texts and empty lists, so a
	// subclass overriding only some methods still gives valid answers for the rest.
	std::unique_ptr<Data> DataAnnotationFactory::createDataAnnotation(const std::string&, Data&) const
	{
		return nullptr;
	}

	std::vector<std::string> DataAnnotationFactory::compatibleDataAnnotations(Data&) const
	{
		return {};
	}

	std::string DataAnnotationFactory::dataDescription(const Data&) const
	{
		return {};
	}

	std::string DataAnnotationFactory::dataIconPath(const Data&) const
	{
		return {};
	}

	std::vector<std::pair<std::string, std::string>> DataAnnotationFactory::dataAttributes(const Data&) const
	{
		return {};
	}

	std::unique_ptr<Data> DataAnnotationFactory::cloneData(const Data*) const
	{
		// Null means this factory does not copy that type, whatever the pointer, even a null one.
		return nullptr;
	}
}
