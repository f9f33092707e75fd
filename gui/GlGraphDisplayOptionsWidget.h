// GlGraphDisplayOptionsWidget.h - the panel in which the user edits how a graph is drawn: a
// "General" and a "Feature Circles" tab over the graph's display options.
#pragma once

#include "sdk/core/Properties.h"
#include "sdk/core/Signal.h"

#include <QTabWidget>

namespace Tervanix
{
	class Graph;
	class PropertiesWidget;

	namespace GUI
	{
		class DisplayBase;
		class View;
	}

	class GlGraphDisplayOptionsWidget : public QTabWidget, public SignalReceiver
	{
	public:
		/// Edits the graph's options (made when the graph has none); the graph must outlive the
		/// panel. The view is not used.
		GlGraphDisplayOptionsWidget(Graph& graph, GUI::DisplayBase& display, GUI::View& view);
		~GlGraphDisplayOptionsWidget() override;

		PropertiesWidget* generalEditor() const { return m_general; }
		PropertiesWidget* featureEditor() const { return m_features; }

	private:
		void setupUi();
		void refresh();
		void refreshLabels();
		void updateGeneralPropsWidget(const Properties& properties);
		void updateFeaturePropsWidget(const Properties& properties);
		void writeBack(PropertiesWidget* editor, const char* group);

		PropertiesWidget* m_general = nullptr;
		PropertiesWidget* m_features = nullptr;
		Properties m_properties;
		Graph* m_graph;
		GUI::DisplayBase* m_display;
	};
}
