// GraphDataAnnotationFactory.h - what the host shows about graphs as data, and how it copies them.
#pragma once

#include "sdk/lib/DataAnnotationFactory.h"

namespace Tervanix
{
	class GraphDataAnnotationFactory : public DataAnnotationFactory
	{
	public:
		GraphDataAnnotationFactory() = default;
		~GraphDataAnnotationFactory() override;

		/// None for any name or data: graphs offer no annotations.
		std::unique_ptr<Data> createDataAnnotation(const std::string& name, Data& data) const override;
		std::vector<std::string> compatibleDataAnnotations(Data& data) const override;
		/// "Graph with N nodes and M edges" for graphs, empty for other data.
		std::string dataDescription(const Data& data) const override;
		std::string dataIconPath(const Data& data) const override;
		/// An independent copy of a graph; null for null and for other data.
		std::unique_ptr<Data> cloneData(const Data* data) const override;
	};
}
