// GraphDisplayHandler.cpp - the display handler for graphs.
#include "gui/GraphDisplayHandler.h"

#include "graph/Graph.h"

namespace Tervanix
{
	GraphDisplayHandler::GraphDisplayHandler() = default;

	GraphDisplayHandler::~GraphDisplayHandler() = default;

	bool GraphDisplayHandler::handlesType(const Data* data) const
	{
		return dynamic_cast<const Graph*>(data) != nullptr;
	}
}
