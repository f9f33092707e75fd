// DrawGraphInteraction.h - draws chains of new nodes and edges: each left press adds a node joined
// to the previous one, a right press adds the last one, a middle press on a node starts from it.
#pragma once

#include "gui/SingleSelection.h"

#include <limits>
#include <optional>

namespace Tervanix
{
	class DrawGraphInteraction : public SingleSelection
	{
	public:
		using SingleSelection::SingleSelection;
		/// Removes the preview node from the graph.
		~DrawGraphInteraction() override;

		bool viewEvent(QEvent* event, const GL::ViewState& view) override;
		std::string name() const override { return "Draw"; }
		/// Leaving Active ends the drawing: the preview node goes.
		void setMode(InteractionMode mode) override;
		/// The preview node stays with the graph it was drawn in: it is removed from there first.
		void setGraph(Graph* graph) override;
		void graphDeleted() override;

		unsigned long lastNode() const { return m_lastNode; }
		const std::optional<unsigned long>& previewNode() const { return m_previewNode; }

	private:
		void removePreview();

		/// The node the next edge starts from.
		unsigned long m_lastNode = std::numeric_limits<unsigned long>::max();
		/// A node and edge that follow the cursor between two presses; real graph elements, so
		/// they are removed whenever the drawing stops.
		std::optional<unsigned long> m_previewNode;
	};
}
