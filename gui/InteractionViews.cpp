// InteractionViews.cpp - placing the tools' marks in the display widget's views.
#include "gui/InteractionViews.h"

#include "sdk/gl/widgets/DisplayWidgetMulti.h"

namespace Tervanix::detail
{
	// Only the widget's views(0) gets the object; a null widget, as with an interaction built
	// without views, makes this a no-op.
	void addToMarkerViews(DisplayWidgetMulti* widget, GlObject* object)
	{
		if (widget)
			widget->addObject(object, widget->views(0));
	}

	void removeFromMarkerViews(DisplayWidgetMulti* widget, GlObject* object)
	{
		if (widget)
			widget->removeObject(object, widget->views(0));
	}

	void addToEditingViews(DisplayWidgetMulti* widget, GlObject* object, Graph::Dimension dimension)
	{
		if (!widget)
			return;
		// A dimension that is neither TwoD nor ThreeD adds the object to no view.
		if (dimension == Graph::Dimension::TwoD)
			widget->addObject(object, widget->view2D(0));
		else if (dimension == Graph::Dimension::ThreeD)
			widget->addObject(object, widget->viewGroup(0));
	}

	void removeFromEditingViews(DisplayWidgetMulti* widget, GlObject* object)
	{
		if (!widget)
			return;
		// Both removals run whatever the dimension, so the caller need not remember where the
		// object was added.
		widget->removeObject(object, widget->view2D(0));
		widget->removeObject(object, widget->viewGroup(0));
	}
}
