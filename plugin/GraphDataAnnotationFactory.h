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
		/// A graph's summary, for a host that shows or prints it without knowing the graph's type:
		/// "nodes", "edges", "components", "cycles", "branch points", "end points", "total length"
		/// and, when the graph has finite diameters, "diameter min" and "diameter max" (numbers
		/// written so that they read back to the same value). Empty for other data.
		std::vector<std::pair<std::string, std::string>> dataAttributes(const Data& data) const override;
		/// An independent copy of a graph; null for null and for other data.
		std::unique_ptr<Data> cloneData(const Data* data) const override;
	};
}
