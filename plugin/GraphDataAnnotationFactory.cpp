// GraphDataAnnotationFactory.cpp - descriptions and copies of graphs.
#include "plugin/GraphDataAnnotationFactory.h"

#include "graph/Graph.h"
#include "graph/GraphUtils.h"

#include <fmt/format.h>

namespace Tervanix
{
	GraphDataAnnotationFactory::~GraphDataAnnotationFactory() = default;

	// No annotation is created or offered for any data.
	std::unique_ptr<Data> GraphDataAnnotationFactory::createDataAnnotation(const std::string&, Data&) const
	{
		return nullptr;
	}

	std::vector<std::string> GraphDataAnnotationFactory::compatibleDataAnnotations(Data&) const
	{
		return {};
	}

	// Empty for data that is not a Graph; otherwise, for example, "Graph with 3 nodes and 2
	// edges".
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

	// Values use fmt's default formatting. Both diameter rows depend on minDiameter alone, so
	// summarize must set maxDiameter whenever it sets minDiameter.
	std::vector<std::pair<std::string, std::string>> GraphDataAnnotationFactory::dataAttributes(const Data& data) const
	{
		const auto* graph = dynamic_cast<const Graph*>(&data);
		if (!graph)
			return {};
		const GraphUtils::Summary s = GraphUtils::summarize(*graph);
		std::vector<std::pair<std::string, std::string>> attributes = {
			{"nodes", fmt::format("{}", s.nodes)},
			{"edges", fmt::format("{}", s.edges)},
			{"components", fmt::format("{}", s.components)},
			{"cycles", fmt::format("{}", s.cycles)},
			{"branch points", fmt::format("{}", s.branchPoints)},
			{"end points", fmt::format("{}", s.endPoints)},
			{"total length", fmt::format("{}", s.totalLength)},
		};
		if (s.minDiameter)
		{
			attributes.emplace_back("diameter min", fmt::format("{}", *s.minDiameter));
			attributes.emplace_back("diameter max", fmt::format("{}", *s.maxDiameter));
		}
		return attributes;
	}

	// A non-Graph or null pointer gives null; otherwise the copy comes from Graph's copy
	// constructor.
	std::unique_ptr<Data> GraphDataAnnotationFactory::cloneData(const Data* data) const
	{
		const auto* graph = dynamic_cast<const Graph*>(data);
		if (!graph)
			return nullptr;
		return std::make_unique<Graph>(*graph);
	}
}
