// InteractionViews.h - the views of the host's display widget in which the editing tools show
// their marks (marker points, cursor circles).
#pragma once

#include "graph/Graph.h"

namespace Tervanix
{
	class DisplayWidgetMulti;
	class GlObject;

	namespace detail
	{
		/// Adds the object to / removes it from every view of the widget; nothing without a widget.
		void addToMarkerViews(DisplayWidgetMulti* widget, GlObject* object);
		void removeFromMarkerViews(DisplayWidgetMulti* widget, GlObject* object);
		/// Adds the object to the views in which a graph of that dimension is edited: the first
		/// flat view for a flat graph, the first view group (3-D view and volume slices) for a
		/// 3-D graph.
		void addToEditingViews(DisplayWidgetMulti* widget, GlObject* object, Graph::Dimension dimension);
		/// Takes it out of both, whatever the graph's dimension.
		void removeFromEditingViews(DisplayWidgetMulti* widget, GlObject* object);
	}
}
