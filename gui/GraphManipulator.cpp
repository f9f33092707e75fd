// GraphManipulator.cpp - the dispatch of view events to the editing interactions.
#include "gui/GraphManipulator.h"

#include "graph/Graph.h"
#include "sdk/gl/scene/GlView.h"

#include <algorithm>

namespace Tervanix
{
	GraphManipulator::Interaction::Interaction() = default;

	GraphManipulator::Interaction::~Interaction() = default;

	bool GraphManipulator::Interaction::sceneEvent(QEvent* event, const GlView& view)
	{
		// Scene events reach viewEvent with the view's state. The base viewEvent consumes nothing.
		return viewEvent(event, view.viewState());
	}

	bool GraphManipulator::Interaction::viewEvent(QEvent*, const GL::ViewState&)
	{
		return false;
	}

	void GraphManipulator::Interaction::cleanVisualizations() {}

	void GraphManipulator::Interaction::setGraph(Graph* graph)
	{
		m_graph = graph;
	}

	// After the graph is deleted, the interaction is switched off and its visuals are cleared, so
	// it neither edits nor draws for that graph.
	void GraphManipulator::Interaction::graphDeleted()
	{
		m_graph = nullptr;
		m_mode = Off;
		cleanVisualizations();
	}

	void GraphManipulator::Interaction::setMode(InteractionMode mode)
	{
		m_mode = mode;
	}

	GraphManipulator::GraphManipulator(Graph& graph)
		: m_graph(&graph)
	{
		// The graph belongs to the host, which may delete it while the tools are installed.
		graph.signalDeleted.connect(&m_receiver, [this](const Data*) {
			// With the pointer null, viewEvent ignores every event from then on.
			m_graph = nullptr;
			for (const auto& interaction : m_interactions)
				interaction->graphDeleted();
		});
	}

	GraphManipulator::~GraphManipulator() = default;

	bool GraphManipulator::sceneEvent(QEvent* event, const GlView& view)
	{
		return viewEvent(event, view.viewState());
	}

	bool GraphManipulator::viewEvent(QEvent* event, const GL::ViewState& view)
	{
		if (m_interactions.empty() || !m_graph)
			return false;

		// A copy: an interaction may change modes (its own or, through the caller, others') while
		// it handles the event.
		const std::vector<std::shared_ptr<Interaction>> interactions = m_interactions;
		// Every Active interaction gets the event, and their results are ignored. Non-active ones
		// then clear their visuals, and the event counts as consumed. With none Active, Passive
		// interactions try in the order they were added until one accepts.
		bool anyActive = false;
		for (const auto& interaction : interactions)
			if (interaction->mode() == Interaction::Active)
			{
				anyActive = true;
				interaction->viewEvent(event, view);
			}
		if (anyActive)
		{
			for (const auto& interaction : interactions)
				if (interaction->mode() != Interaction::Active)
					interaction->cleanVisualizations();
			return true;
		}

		for (const auto& interaction : interactions)
			if (interaction->mode() == Interaction::Passive && interaction->viewEvent(event, view))
				return true;
		return false;
	}

	void GraphManipulator::addInteraction(std::shared_ptr<Interaction> interaction)
	{
		// Null and duplicate interactions are ignored. The order of addition decides which Passive
		// interaction sees an event first.
		if (!interaction || std::find(m_interactions.begin(), m_interactions.end(), interaction) != m_interactions.end())
			return;
		m_interactions.push_back(std::move(interaction));
	}
}
