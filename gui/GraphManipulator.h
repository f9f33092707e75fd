// GraphManipulator.h - edits one graph in the views: hands each view event to its interactions
// (draw, move, delete) by their modes.
#pragma once

#include "sdk/core/Signal.h"
#include "sdk/gl/scene/Manipulator.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QPoint;

namespace Tervanix
{
	class Graph;

	namespace GL
	{
		class ViewState;
	}

	class GraphManipulator : public Manipulator
	{
	public:
		/// One editing tool. While one is Active it gets every event alone; otherwise the Passive
		/// ones are offered each event in turn until one uses it.
		class Interaction : public Manipulator
		{
		public:
			enum InteractionMode : std::int32_t
			{
				Off = 0,	  ///< never receives events
				Passive = 1,  ///< receives events while no interaction is Active
				Active = 2,	  ///< receives every event exclusively
			};

			Interaction();
			~Interaction() override;

			/// Runs viewEvent with the view's state.
			bool sceneEvent(QEvent* event, const GlView& view) final;
			/// An event of a view with this view state; positions are the view's own pixels (origin
			/// top left). True when the event was used. Nothing is used by default.
			virtual bool viewEvent(QEvent* event, const GL::ViewState& view);

			virtual std::string name() const = 0;
			/// Hides whatever the interaction shows in the views; nothing by default.
			virtual void cleanVisualizations();
			/// The graph to edit (not owned); null disables the interaction's edits.
			virtual void setGraph(Graph* graph);
			/// The graph was destroyed: forget it without touching it, and switch Off.
			virtual void graphDeleted();
			Graph* graph() const { return m_graph; }

			InteractionMode mode() const { return m_mode; }
			virtual void setMode(InteractionMode mode);

		protected:
			Graph* m_graph = nullptr;
			InteractionMode m_mode = Passive;
		};

		/// Edits the graph in place; the graph is not owned. When it is destroyed first, the
		/// manipulator and its interactions stop editing (nothing refers to it any more).
		explicit GraphManipulator(Graph& graph);
		~GraphManipulator() override;

		/// Runs viewEvent with the view's state.
		bool sceneEvent(QEvent* event, const GlView& view) override;
		/// The dispatch: every Active interaction gets the event (and the others clean their
		/// visualisations), and the event counts as used; with none Active, the Passive ones in
		/// insertion order until one uses it.
		bool viewEvent(QEvent* event, const GL::ViewState& view);

		/// The edited graph; null after it was destroyed.
		Graph* graph() const { return m_graph; }

		/// Adds an interaction (shared with its creator); offered events in insertion order. The
		/// caller sets its graph. Adding one twice changes nothing.
		void addInteraction(std::shared_ptr<Interaction> interaction);
		const std::vector<std::shared_ptr<Interaction>>& interactions() const { return m_interactions; }

	private:
		Graph* m_graph;
		std::vector<std::shared_ptr<Interaction>> m_interactions;
		SignalReceiver m_receiver;
	};
}
