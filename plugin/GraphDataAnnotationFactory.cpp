// GraphDataAnnotationFactory.cpp - descriptions and copies of graphs.
#include "plugin/GraphDataAnnotationFactory.h"

#include "graph/Graph.h"

#include <fmt/format.h>

namespace Tervanix
{
	GraphDataAnnotationFactory::~GraphDataAnnotationFactory() = default;

	std::unique_ptr<Data> GraphDataAnnotationFactory::createDataAnnotation(const std::string&, Data&) const
	{
		return nullptr;
	}

	std::vector<std::string> GraphDataAnnotationFactory::compatibleDataAnnotations(Data&) const
	{
		return {};
	}

	std::string GraphDataAnnotationFactory::dataDescription(const Data& data) const
	{
		const auto* graph = dynamic_cast<const Graph*>(&data);
		if (!graph)
			return {};
		return fmt::format("Graph with {} nodes and {} edges", graph->numNodes(), graph->numEdges());
	}

	std::string GraphDataAnnotationFactory::dataIconPath(const Data&) const
	{
		return {};
	}

	std::unique_ptr<Data> GraphDataAnnotationFactory::cloneData(const Data* data) const
	{
		const auto* graph = dynamic_cast<const Graph*>(data);
		if (!graph)
			return nullptr;
		return std::make_unique<Graph>(*graph);
	}
}
