// MoveNodeInteraction.h - drags the node under the cursor with the left button, keeping its depth
// in the view.
#pragma once

#include "gui/SingleSelection.h"

#include <limits>

namespace Tervanix
{
	class MoveNodeInteraction : public SingleSelection
	{
	public:
		using SingleSelection::SingleSelection;
		~MoveNodeInteraction() override;

		/// A left press on a node takes it (without moving it), mouse moves drag it, any release
		/// drops it.
		bool viewEvent(QEvent* event, const GL::ViewState& view) override;
		std::string name() const override { return "Move Single"; }

		unsigned long draggedNode() const { return m_draggedNode; }

	private:
		unsigned long m_draggedNode = std::numeric_limits<unsigned long>::max();
	};
}
