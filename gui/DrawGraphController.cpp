// DrawGraphController.cpp - installing and removing the editing tools.
#include "gui/DrawGraphController.h"

#include "gui/GlGraph.h"
#include "graph/Graph.h"
#include "gui/DrawGraphAlgorithm.h"
#include "gui/DrawGraphInteraction.h"
#include "gui/InteractionViews.h"
#include "gui/MoveNodeInteraction.h"
#include "gui/NodesWithinRadiusInteraction.h"

namespace Tervanix
{
	namespace
	{
		/// A tool on the display's views, or without views when the host has none.
		template <typename T>
		std::shared_ptr<T> makeTool(DisplayWidgetMulti* display)
		{
			return display ? std::make_shared<T>(*display) : std::make_shared<T>();
		}
	}

	DrawGraphController::DrawGraphController(DrawGraphAlgorithm* algorithm)
		: DefaultAlgorithmController(algorithm, QString(), false, false)
		, m_algorithm(algorithm)
	{
	}

	DrawGraphController::~DrawGraphController()
	{
		uninstall();
		m_interactiveObject.reset();
		// The tools go with their last owner; drawing ends there and its preview node leaves the graph.
		m_interactions.clear();
	}

	GraphManipulator::Interaction* DrawGraphController::interaction(const std::string& key) const
	{
		const auto it = m_interactions.find(key);
		return it == m_interactions.end() ? nullptr : it->second.get();
	}

	void DrawGraphController::setGraph(Graph* graph)
	{
		m_graphReceiver.disconnectAllSignals();
		m_graph = graph;
		if (m_graph)
			m_graph->signalDeleted.connect(&m_graphReceiver, [this](const Data*) { m_graph = nullptr; });
	}

	void DrawGraphController::init()
	{
		if (m_algorithm && m_algorithm->inputGraph())
		{
			// Editing starts at once: no parameters to set and nothing to compute.
			setGraph(m_algorithm->inputGraph());
			addManipulator();
			if (computeButton())
				hideComputeButton(true);
			return;
		}
		DefaultAlgorithmController::init();
	}

	void DrawGraphController::onCompute()
	{
		DefaultAlgorithmController::onCompute();
		hideComputeButton(true);
	}

	OwningDataList DrawGraphController::postprocessOutput(OwningDataList output)
	{
		std::unique_ptr<Graph> graph = output.extractFirst<Graph>();
		OwningDataList result;
		if (!graph)
			return result;	// nothing to edit: no tools
		setGraph(graph.get());
		addManipulator();
		if (auto* draw = interaction("Draw"))
			draw->setMode(GraphManipulator::Interaction::Active);
		result.add(std::move(graph));
		return result;
	}

	void DrawGraphController::uninstall()
	{
		if (!m_interactiveObject)
			return;
		detail::removeFromEditingViews(display(), m_interactiveObject.get());
	}

	void DrawGraphController::addManipulator()
	{
		if (!m_graph)
			return;
		auto* manipulator = new GraphManipulator(*m_graph);
		// A second installation replaces the first, which leaves the views before it goes.
		uninstall();
		m_interactiveObject = std::make_unique<Interactive<GlGraph, GraphManipulator>>(nullptr, manipulator, true);

		DisplayWidgetMulti* widget = display();
		const std::pair<std::string, std::shared_ptr<GraphManipulator::Interaction>> tools[] = {
			{"Draw", makeTool<DrawGraphInteraction>(widget)},
			{"Move Single", makeTool<MoveNodeInteraction>(widget)},
			{"Move Multiple", makeTool<MoveNodesInteraction>(widget)},
			{"Delete Multiple", makeTool<DeleteNodesInteraction>(widget)},
		};
		for (const auto& [key, tool] : tools)
		{
			m_interactions[key] = tool;
			tool->setGraph(manipulator->graph());
			manipulator->addInteraction(tool);
		}
		detail::addToEditingViews(widget, m_interactiveObject.get(), m_graph->dimension());
	}
}
