// GraphDisplayHandler.cpp - the display handler for graphs.
#include "gui/GraphDisplayHandler.h"

#include "gui/GlGraph.h"
#include "graph/Graph.h"
#include "gui/GlGraphDisplayOptionsWidget.h"
#include "frame/PluginLog.h"

#include "sdk/gl/scene/GlSliceView.h"
#include "sdk/gl/scene/GlVolumeView.h"
#include "sdk/gl/widgets/View.h"

#include <optional>

namespace Tervanix
{
	namespace
	{
		/// Says once, when a graph is first shown, what of it cannot be seen: nodes at NaN or
		/// infinity, which are not drawn, or all nodes on one spot, as from a file without positions.
		void warnOfHiddenNodes(const Graph& graph)
		{
			// Counts the nodes without a finite position. onePoint stays true while every finite
			// position equals the first one. A node at NaN gives the first warning; the one-point
			// warning needs no non-finite node and more than one node.
			int nonFinite = 0;
			bool onePoint = true;
			std::optional<Eigen::Vector3d> first;
			graph.forEachNode([&](unsigned long, const Graph::NodeInfo& node) {
				if (!node.position.allFinite())
					++nonFinite;
				else if (!first)
					first = node.position;
				else if (node.position != *first)
					onePoint = false;
			});
			if (nonFinite > 0)
				logFormat(Log::Warning, "Graph.GraphDisplayHandler", "Graph \"{}\": {} of {} nodes lie at no finite position (NaN or infinite); they and their edges are not drawn.", graph.name(), nonFinite,
					graph.numNodes());
			else if (onePoint && graph.numNodes() > 1)
				logFormat(Log::Warning, "Graph.GraphDisplayHandler", "Graph \"{}\": all {} nodes lie at one point, so it is drawn as a dot; does its file give node positions?", graph.name(), graph.numNodes());
		}
	}

	GraphDisplayHandler::GraphDisplayHandler() = default;

	GraphDisplayHandler::~GraphDisplayHandler() = default;

	bool GraphDisplayHandler::handlesType(const Data* data) const
	{
		return dynamic_cast<const Graph*>(data) != nullptr;
	}

	bool GraphDisplayHandler::canBeShownInView(const Data* data, const GUI::View& view) const
	{
		if (!handlesType(data))
			return false;
		const GlView* glView = view.glView();
		if (!glView)
			return false;
		// Slice views take a flat graph only when they are not 3-D, and a 3-D graph only when they
		// are. Volume views take only 3-D graphs, and any other view takes none.
		const bool flat = static_cast<const Graph*>(data)->dimension() == Graph::Dimension::TwoD;
		if (const auto* slice = dynamic_cast<const GlSliceView*>(glView))
			return flat == !slice->is3D();
		if (dynamic_cast<const GlVolumeView*>(glView))
			return !flat;
		return false;
	}

	void GraphDisplayHandler::show(Data* data, GUI::View& view)
	{
		if (!handlesType(data))
			return;
		// There is one GlGraph per graph, shared by every view that shows it. It is created, and
		// the warning given, only on the first show.
		auto it = m_visualisations.find(data);
		if (it == m_visualisations.end())
		{
			GraphVisualisation record;
			record.glGraph = std::make_unique<GlGraph>(static_cast<const Graph*>(data));
			record.glGraph->setVisible(true);
			warnOfHiddenNodes(*static_cast<const Graph*>(data));
			it = m_visualisations.emplace(data, std::move(record)).first;
		}
		it->second.views.insert(&view);
		view.glView()->addObject(it->second.glGraph.get());
	}

	void GraphDisplayHandler::hide(Data* data, GUI::View& view)
	{
		if (!handlesType(data))
			return;
		auto it = m_visualisations.find(data);
		if (it == m_visualisations.end())
			return;
		view.glView()->removeObject(it->second.glGraph.get());
		it->second.views.erase(&view);
		// The GlGraph goes with its record once the last view hides it. It is removed from this
		// view before the record is erased.
		if (it->second.views.empty())
			m_visualisations.erase(it);
	}

	void GraphDisplayHandler::onViewDeleted(GUI::View& view)
	{
		// Only drops the deleted view from each record. A record left without views is kept here,
		// unlike in hide.
		for (auto& [data, record] : m_visualisations)
			record.views.erase(&view);
	}

	QWidget* GraphDisplayHandler::createDisplayOptionsWidget(Data* data, GUI::DisplayBase& display, GUI::View& view) const
	{
		// An options panel is only made for a graph that is currently shown.
		if (!m_visualisations.count(data))
			return nullptr;
		auto* graph = dynamic_cast<Graph*>(data);
		if (!graph)
			return nullptr;
		return new GlGraphDisplayOptionsWidget(*graph, display, view);
	}

	GlGraph* GraphDisplayHandler::glGraph(const Data* data) const
	{
		auto it = m_visualisations.find(data);
		return it == m_visualisations.end() ? nullptr : it->second.glGraph.get();
	}
}
