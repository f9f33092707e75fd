// GlGraphDisplayOptionsWidgetTest.cpp - the display-options panel bound both ways to a graph's
// options, on offscreen Qt.
#include "gui/GlGraph.h"
#include "graph/Graph.h"
#include "gui/GlGraphDisplayOptionsWidget.h"

#include "sdk/gl/widgets/DisplayBase.h"
#include "sdk/gl/scene/GlVolumeView.h"
#include "sdk/gl/widgets/PropertiesWidget.h"
#include "sdk/gl/widgets/View.h"

#include "support/QtTestApplication.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>

#include <gtest/gtest.h>

using namespace Tervanix;

namespace
{
	// The panel takes both a display and a view; the display also counts redraw requests.
	struct Fixture
	{
		GUI::DisplayBase display;
		GUI::View view{std::make_unique<GlVolumeView>()};
	};
}

TEST(DisplayOptionsWidget, TabsHintsAndHiddenRows)
{
	ensureQtApplication();
	Fixture f;
	Graph undirected(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	// With "length" added next to the default "diameter", the featureName choices become
	// "diameter,length".
	undirected.addEdgeFeatureDescriptors({{"length", 0.0}});
	GlGraphDisplayOptionsWidget panel(undirected, f.display, f.view);
	EXPECT_EQ(panel.count(), 2);
	EXPECT_EQ(panel.tabText(0), "General");
	EXPECT_EQ(panel.tabText(1), "Feature Circles");
	EXPECT_GE(panel.minimumWidth(), 330);
	// The drawDirectionOnLines row is hidden for an undirected graph and shown for the directed
	// one below.
	EXPECT_FALSE(panel.generalEditor()->isRowVisible("drawDirectionOnLines"));
	// The unitSuffix row stays hidden while showLabels is off.
	EXPECT_FALSE(panel.featureEditor()->isRowVisible("unitSuffix"));
	const auto& name = undirected.components().get<GlGraph::DisplayOptions>()->featureCircleOptions->featureName;
	EXPECT_EQ(name.paramType(), 137);
	EXPECT_EQ(name.attribute("values"), std::optional<std::string>("diameter,length"));
	auto* choice = qobject_cast<QComboBox*>(panel.featureEditor()->editor("featureName"));
	ASSERT_NE(choice, nullptr);
	// The combo box holds one entry more than the two names in values.
	EXPECT_EQ(choice->count(), 3);

	Graph directed(Graph::Type::Directed, Graph::Dimension::TwoD);
	// This clears even the default "diameter", so the values attribute is empty.
	directed.clearFeatureDescriptors();
	GlGraphDisplayOptionsWidget other(directed, f.display, f.view);
	EXPECT_TRUE(other.generalEditor()->isRowVisible("drawDirectionOnLines"));
	EXPECT_EQ(directed.components().get<GlGraph::DisplayOptions>()->featureCircleOptions->featureName.attribute("values"), std::optional<std::string>(""));
}

TEST(DisplayOptionsWidget, EditsReachTheOptionsAndBack)
{
	ensureQtApplication();
	Fixture f;
	Graph g(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	GlGraphDisplayOptionsWidget panel(g, f.display, f.view);
	auto& options = *g.components().get<GlGraph::DisplayOptions>();

	auto* width = qobject_cast<QDoubleSpinBox*>(panel.generalEditor()->editor("lineWidth"));
	ASSERT_NE(width, nullptr);
	// Redraw requests are counted before the edit, so the test can see that the edit asked for a
	// redraw.
	const int redraws = f.display.redrawRequests();
	width->setValue(6.0);
	EXPECT_EQ(options.generalOptions->lineWidth.value(), 6.0);
	EXPECT_GT(f.display.redrawRequests(), redraws);
	// The editor is fetched again, so the check reads the widget the panel now returns for the
	// row.
	width = qobject_cast<QDoubleSpinBox*>(panel.generalEditor()->editor("lineWidth"));
	EXPECT_EQ(width->value(), 6.0);

	// Toggling the labels shows the suffix row at once.
	auto* labels = qobject_cast<QCheckBox*>(panel.featureEditor()->editor("showLabels"));
	ASSERT_NE(labels, nullptr);
	// Ticking showLabels sets the option and shows the unitSuffix row straight away.
	labels->setChecked(true);
	EXPECT_TRUE(options.featureCircleOptions->showLabels.value());
	EXPECT_TRUE(panel.featureEditor()->isRowVisible("unitSuffix"));

	// Changes made elsewhere show in the open panel.
	options.generalOptions->pointSize.setValue(13.0);
	// The option is set with no call on the panel, yet the open spin box shows 13, so the binding
	// also runs from options to panel.
	EXPECT_EQ(qobject_cast<QDoubleSpinBox*>(panel.generalEditor()->editor("pointSize"))->value(), 13.0);
	options.featureCircleOptions->featureName.setValue(std::string("diameter"));
	EXPECT_EQ(qobject_cast<QComboBox*>(panel.featureEditor()->editor("featureName"))->currentText(), "diameter");
}
