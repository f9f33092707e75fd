// DataAnnotationFactory.h - what a plug-in tells the host about data objects as such: descriptions,
// icons, attributes, annotations, and copies.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Tervanix
{
	class Data;

	class DataAnnotationFactory
	{
	public:
		DataAnnotationFactory() = default;
		DataAnnotationFactory(const DataAnnotationFactory&) = delete;
		DataAnnotationFactory& operator=(const DataAnnotationFactory&) = delete;
		virtual ~DataAnnotationFactory();

		/// A new annotation of that name on the data (annotations are data objects), or null.
		virtual std::unique_ptr<Data> createDataAnnotation(const std::string& name, Data& data) const;
		/// Names of the annotations this factory can make on the data.
		virtual std::vector<std::string> compatibleDataAnnotations(Data& data) const;
		/// A short text for the host's data views; empty when this factory has nothing to say.
		virtual std::string dataDescription(const Data& data) const;
		/// A resource path of an icon for the data; empty for none.
		virtual std::string dataIconPath(const Data& data) const;
		/// Name-value pairs shown beside the data; none by default.
		virtual std::vector<std::pair<std::string, std::string>> dataAttributes(const Data& data) const;
		/// An independent copy of the data, or null when this factory does not copy that type.
		virtual std::unique_ptr<Data> cloneData(const Data* data) const;
	};
}
