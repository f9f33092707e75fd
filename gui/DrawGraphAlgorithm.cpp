// DrawGraphAlgorithm.cpp - an empty graph to draw into, or the selected graph to edit.
//
// Computes: nothing with an input graph; otherwise a new graph without nodes, of the chosen
//   "type" and "dimensions", with the graph constructor's defaults ("diameter", display options).
// Inputs: no data, or one graph. Result: the new graph via takeOutput(), or an empty list.
// Cost: O(1). Statuses: none; the status stays as it was.

#include "gui/DrawGraphAlgorithm.h"

#include "sdk/core/Properties.h"

namespace Tervanix
{
	namespace
	{
		// Type hint of an enumeration for the host's property editor.
		constexpr PropertiesDetail::ParamType enumerationType = 8;
	}

	DrawGraphAlgorithm::DrawGraphAlgorithm(Graph* graph)
		: m_inputGraph(graph)
	{
		registerParameter(&m_dimensions);
		registerParameter(&m_type);
		m_dimensions.setAttribute("values", "2D,3D");
		m_dimensions.setParamType(enumerationType);
		m_type.setAttribute("values", "Directed,Undirected");
		m_type.setParamType(enumerationType);
	}

	DrawGraphAlgorithm::~DrawGraphAlgorithm() = default;

	bool DrawGraphAlgorithm::createCompatible(const DataList& data, Algorithm** out)
	{
		if (data.size() > 1)
			return false;
		Graph* graph = nullptr;
		if (data.size() == 1)
		{
			graph = dynamic_cast<Graph*>(data[0]);
			if (!graph)
				return false;
		}
		if (out)
			*out = new DrawGraphAlgorithm(graph);
		return true;
	}

	void DrawGraphAlgorithm::compute()
	{
		if (m_inputGraph)
			return;
		m_newGraph = std::make_unique<Graph>(m_type.value(), m_dimensions.value());
	}

	OwningDataList DrawGraphAlgorithm::takeOutput()
	{
		OwningDataList list;
		if (m_newGraph)
			list.add(std::unique_ptr<Data>(m_newGraph.release()));
		return list;
	}
}
