// GlGraphDisplayOptionsWidget.cpp - two property editors bound both ways to the display options.
#include "gui/GlGraphDisplayOptionsWidget.h"

#include "gui/GlGraph.h"
#include "graph/Graph.h"

#include "sdk/gl/widgets/DisplayBase.h"
#include "sdk/gl/widgets/PropertiesWidget.h"

#include <QVBoxLayout>

namespace Tervanix
{
	namespace
	{
		constexpr PropertiesDetail::ParamType featureNameChoice = 137;
	}

	GlGraphDisplayOptionsWidget::GlGraphDisplayOptionsWidget(Graph& graph, GUI::DisplayBase& display, GUI::View&)
		: QTabWidget(nullptr)
		, m_graph(&graph)
		, m_display(&display)
	{
		// The two editors must exist before the options are loaded into them.
		setupUi();
		// A graph without display options gets default ones here.
		auto& options = graph.components().getOrCreate<GlGraph::DisplayOptions>();
		auto& circles = options.featureCircleOptions.value();
		// The feature name is edited as a choice among the graph's edge feature names, joined with
		// commas, for example "diameter,length".
		circles.featureName.setParamType(featureNameChoice);
		std::string names;
		for (const auto& d : graph.edgeFeatureDescriptors())
			names += (names.empty() ? "" : ",") + d.name;
		circles.featureName.setAttribute("values", names);
		// Arrows are drawn only for directed graphs, so an undirected graph hides that option.
		if (graph.type() == Graph::Type::Undirected)
			options.generalOptions->drawDirectionOnLines.setAttribute("hidden", "true");
		// The unit suffix appears only on labels, so it stays hidden while labels are off.
		circles.unitSuffix.setAttribute("hidden", circles.showLabels.value() ? "false" : "true");

		// The options are serialised once into m_properties, and each editor loads its own
		// subgroup.
		options.configuration(&m_properties);
		updateGeneralPropsWidget(m_properties);
		updateFeaturePropsWidget(m_properties);

		// Changes flow both ways. Changed options reload the editors, a label toggle updates the
		// suffix's visibility, and an edit writes back only the group of the editor that changed.
		options.signalParametersChanged.connect(static_cast<const SignalReceiver*>(this), [this] { refresh(); });
		circles.showLabels.signalValueChanged.connect(static_cast<const SignalReceiver*>(this), [this] { refreshLabels(); });
		connect(m_general, &PropertiesWidget::parameterChanged, this, [this] { writeBack(m_general, "generalOptions"); });
		connect(m_features, &PropertiesWidget::parameterChanged, this, [this] { writeBack(m_features, "featureCircleOptions"); });
	}

	GlGraphDisplayOptionsWidget::~GlGraphDisplayOptionsWidget()
	{
		// Connections to the options end before the editors go.
		disconnectAllSignals();
	}

	void GlGraphDisplayOptionsWidget::setupUi()
	{
		setMinimumWidth(330);
		// The same conditional assignment fills m_general on the first pass, while it is still
		// null, and m_features on the second.
		for (const char* title : {"General", "Feature Circles"})
		{
			auto* page = new QWidget(this);
			auto* layout = new QVBoxLayout(page);
			auto* editor = new PropertiesWidget(this);
			editor->setSplitCamelCase(true);
			layout->addWidget(editor);
			layout->addStretch();
			addTab(page, tr(title));
			(m_general ? m_features : m_general) = editor;
		}
	}

	void GlGraphDisplayOptionsWidget::updateGeneralPropsWidget(const Properties& properties)
	{
		// Signals are blocked while loading, so filling the editor does not look like a user edit
		// and trigger writeBack.
		m_general->blockSignals(true);
		m_general->load(properties.subProperties("generalOptions"));
		m_general->blockSignals(false);
	}

	void GlGraphDisplayOptionsWidget::updateFeaturePropsWidget(const Properties& properties)
	{
		m_features->blockSignals(true);
		m_features->load(properties.subProperties("featureCircleOptions"));
		m_features->blockSignals(false);
	}

	void GlGraphDisplayOptionsWidget::refresh()
	{
		auto& options = m_graph->components().getOrCreate<GlGraph::DisplayOptions>();
		{
			// The options' own signal is muted while the editors are rebuilt, so refresh does not
			// run again inside itself.
			SignalBlocker mute(options.signalParametersChanged);
			m_properties.clear();
			options.configuration(&m_properties);
			updateGeneralPropsWidget(m_properties);
			updateFeaturePropsWidget(m_properties);
		}
		// The redraw shows the new options in the view.
		m_display->requestRedraw();
	}

	void GlGraphDisplayOptionsWidget::refreshLabels()
	{
		auto& options = m_graph->components().getOrCreate<GlGraph::DisplayOptions>();
		auto& circles = options.featureCircleOptions.value();
		circles.unitSuffix.setAttribute("hidden", circles.showLabels.value() ? "false" : "true");
		// The properties are cleared first, so configuration writes into an empty set instead of
		// adding to the previous one.
		m_properties.clear();
		options.configuration(&m_properties);
		updateFeaturePropsWidget(m_properties);
	}

	void GlGraphDisplayOptionsWidget::writeBack(PropertiesWidget* editor, const char* group)
	{
		Properties fresh;
		// The editor's values go into a fresh group under the name that configure expects.
		editor->store(fresh.addSubProperties(group));
		auto& options = m_graph->components().getOrCreate<GlGraph::DisplayOptions>();
		// Only the group of the editor that changed configures the options; the other group is
		// left untouched.
		if (group == std::string("generalOptions"))
		{
			if (fresh.subProperties(options.generalOptions.name()))
				options.generalOptions->configure(fresh.subProperties(options.generalOptions.name()));
		}
		else if (fresh.subProperties(options.featureCircleOptions.name()))
			options.featureCircleOptions->configure(fresh.subProperties(options.featureCircleOptions.name()));
	}
}
