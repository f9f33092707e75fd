// GraphDataControllerTest.cpp - feature colouring: the mapper's table look-up, ranges, legends,
// and the panel's lists, buttons and range dialog on offscreen Qt.
#include "gui/GlGraph.h"
#include "graph/Graph.h"
#include "gui/GraphDataController.h"
#include "gui/RangeInputDialog.h"

#include "sdk/gl/widgets/ColorBarOverlay.h"
#include "sdk/gl/widgets/DisplayWidgetMulti.h"
#include "sdk/lib/DataModel.h"

#include "support/QtTestApplication.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <limits>
#include <memory>

using namespace Tervanix;
using Mapper = GraphDataController::FeatureColorMapper;
using Legend = GraphDataController::FeatureLegend;

namespace
{
	// Nodes 1-2-3 on a line; edge values 2 and 5 of "diameter", node feature "radius" 1, 2, 3.
	Graph* addGraph(DataModel& model, std::vector<std::string> extraEdgeFeatures = {})
	{
		auto g = std::make_unique<Graph>(Graph::Type::Undirected, Graph::Dimension::ThreeD);
		// Node feature 0 is "radius". Extra edge feature names are appended after "diameter", so
		// diameter stays at index 0 of each edge's features.
		g->addNodeFeatureDescriptors({{"radius", 0.0}});
		for (const auto& name : extraEdgeFeatures)
			g->addEdgeFeatureDescriptors({{name, 0.0}});
		for (int i = 1; i <= 3; ++i)
			g->addNode(Graph::NodeInfo(Eigen::Vector3d(i, 0, 0), {double(i)}));
		// One value per edge feature. Only index 0 (diameter) is set, to 2.0 and then 5.0, so the
		// edge range is 2–5.
		std::vector<double> features(1 + extraEdgeFeatures.size(), 0.0);
		features[0] = 2.0;
		g->addEdge(1, 2, Graph::EdgeInfo{features, {}});
		features[0] = 5.0;
		g->addEdge(2, 3, Graph::EdgeInfo{features, {}});
		// The model takes ownership; the returned pointer stays valid until model.remove or the
		// model's end.
		return static_cast<Graph*>(model.add(std::move(g)));
	}

	const auto& colorOptions(Graph* g)
	{
		// get() is dereferenced unchecked, so callers use this only after the options component
		// exists on the graph.
		return g->components().get<GlGraph::DisplayOptions>()->featureColorMapOptions.value();
	}

	// Members are destroyed in reverse order: the controller goes first, while the display and
	// model it was given still exist.
	struct Panel
	{
		DataModel model;
		DisplayWidgetMulti display;
		std::unique_ptr<GraphDataController> controller;

		// The order matters: the controller gets its display and model, then init(), and only then
		// the selection, which fills its lists.
		void make(const std::vector<Graph*>& graphs)
		{
			DataList list;
			for (Graph* g : graphs)
				list.add(g);
			DataController* out = nullptr;
			// ASSERT_TRUE returns from make() on failure, leaving the controller unset.
			ASSERT_TRUE(GraphDataController::createCompatible(list, &out));
			controller.reset(static_cast<GraphDataController*>(out));
			controller->setDisplay(&display);
			controller->setDataModel(&model);
			controller->init();
			controller->onSelectedDataChanged(list);
		}

		QStringList features() const
		{
			QStringList items;
			for (int i = 0; i < controller->featureList()->count(); ++i)
				items << controller->featureList()->itemText(i);
			return items;
		}

		// Items begin with a marker and two spaces, so they are matched by their ending. The first
		// match is chosen.
		void choose(const QString& itemEnd)
		{
			for (int i = 0; i < controller->featureList()->count(); ++i)
				if (controller->featureList()->itemText(i).endsWith(itemEnd))
				{
					controller->featureList()->setCurrentIndex(i);
					return;
				}
			FAIL() << "no item " << itemEnd.toStdString();
		}

		Legend* legend(Graph* g) const { return g->components().get<Legend>(); }
	};
}

TEST(FeatureColorMapper, TableLookUp)
{
	Mapper fresh;
	// A default mapper holds 256 entries; the next line checks its first is viridis.
	EXPECT_EQ(fresh.count(), 256);
	EXPECT_TRUE(fresh(0.0).head<3>().isApprox(Eigen::Vector3f(0.267004f, 0.004874f, 0.329415f), 1e-6f)) << "viridis by default";

	Mapper m(GlColormap::Preset::Grayscale, 256, 0.0, 1.0);
	// 0.5 × 255 = 127.5 becomes entry 128, i.e. 128/255.
	EXPECT_NEAR(m(0.5)[0], 128.0f / 255.0f, 1e-6) << "127.5 rounds away from zero";
	// Values outside the range clamp to its ends.
	EXPECT_EQ(m(-3.0), m(0.0));
	EXPECT_EQ(m(7.0), m(1.0));
	m.update(GlColormap::Preset::Grayscale, 256, 2.0, 2.0);
	// With minimum = maximum = 2, every value maps to entry 0, black for grayscale.
	EXPECT_EQ(m(2.0), m(100.0)) << "an empty range maps to entry 0";
	EXPECT_EQ(m(2.0)[0], 0.0f);
	m.update(GlColormap::Preset::Grayscale, 256, 1.0, 0.0);
	// Given (1, 0), the range is stored as (0, 1), so 1.0 maps to white.
	EXPECT_EQ(m.minimum(), 0.0) << "a range given upside down is turned round";
	EXPECT_NEAR(m(1.0)[0], 1.0f, 1e-6);
	m.update(GlColormap::Preset::Grayscale, 0, 0.0, 1.0);
	// A table of 0 entries answers magenta for any value.
	EXPECT_EQ(m(0.5), Eigen::Vector4f(1, 0, 1, 1)) << "no table: magenta";
}

TEST(FeatureColorMapper, RangeOfAFeature)
{
	DataModel model;
	Graph* g = addGraph(model);
	EXPECT_EQ(computeFeatureRange(g, "diameter", detail::FeatureKind::Edge), std::make_pair(2.0, 5.0));
	EXPECT_EQ(computeFeatureRange(g, "radius", detail::FeatureKind::Node), std::make_pair(1.0, 3.0));
	// The sentinel (max, −max) comes back when no value is found: for a missing name, or
	// "diameter" asked for as a node feature.
	const auto none = std::make_pair(std::numeric_limits<double>::max(), -std::numeric_limits<double>::max());
	EXPECT_EQ(computeFeatureRange(g, "gone", detail::FeatureKind::Edge), none);
	EXPECT_EQ(computeFeatureRange(g, "diameter", detail::FeatureKind::Node), none);
}

TEST(FeatureLegend, LabelsTitleAndOverlayLifetime)
{
	ensureQtApplication();
	DisplayWidgetMulti display;
	ImageView3D* view = display.view3D(0);
	DataModel model;
	Graph* g = addGraph(model);
	{
		// Creating the legend adds exactly one overlay, anchored bottom right and hidden until a
		// feature is set.
		Legend& legend = g->components().getOrCreate<Legend>(view);
		ASSERT_EQ(view->overlays().size(), 1u);
		EXPECT_FALSE(legend.isVisible());
		EXPECT_EQ(view->anchor(legend.overlay()), GUI::ViewOverlay::BottomRight);
		legend.updateForFeature(g, "crossSection", GlColormap::Preset::Viridis, 0.0, 1.0);
		EXPECT_TRUE(legend.isVisible());
		// The camel-case name "crossSection" is split into words for the title.
		EXPECT_EQ(legend.overlay()->title(), "cross Section");
		// Four labels evenly over 0–1: 0, 1/3, 2/3 and 1, shown to three digits.
		EXPECT_EQ(legend.overlay()->labels(), (std::vector<std::string>{"0", "0.333", "0.667", "1"}));
		ASSERT_NE(legend.overlay()->colormap(), nullptr);
		EXPECT_EQ(legend.overlay()->colormap()->width(), 256);
		// updateForFeature also leaves a mapper on the graph with the range it was given.
		const Mapper* mapper = g->components().get<Mapper>();
		ASSERT_NE(mapper, nullptr);
		EXPECT_EQ(mapper->maximum(), 1.0);
		// Looked up again: the same legend, no second overlay.
		EXPECT_EQ(&g->components().getOrCreate<Legend>(view), &legend);
		EXPECT_EQ(view->overlays().size(), 1u);
	}
	// The graph goes: its legend takes the overlay out of the view.
	model.remove(g);
	EXPECT_TRUE(view->overlays().empty());
}

TEST(GraphDataControllerPanel, ListsCommonFeaturesAndColormaps)
{
	ensureQtApplication();
	Panel panel;
	Graph* a = addGraph(panel.model);
	Graph* b = addGraph(panel.model, {"length"});
	// b keeps only "diameter" among its descriptors, so "radius" and "length" are not common to
	// both and are not listed.
	b->clearFeatureDescriptors();
	b->addEdgeFeatureDescriptors({{"diameter", 0.0}});
	panel.make({a, b});
	const QString edge = QString(QChar(0x2015)) + "  ";
	EXPECT_EQ(panel.features(), (QStringList{"None", edge + "diameter"}));
	// Six colormaps are offered. The item data (checked for item 5) is the preset value, not the
	// list position.
	ASSERT_EQ(panel.controller->colormapList()->count(), 6);
	EXPECT_EQ(panel.controller->colormapList()->itemText(0), "Cool-warm divergent");
	EXPECT_EQ(panel.controller->colormapList()->itemData(5).toInt(), 7);

	Panel single;
	Graph* c = addGraph(single.model, {"length"});
	single.make({c});
	const QString node = QString(QChar(0x25CF)) + "  ";
	// "None" first, then edge features, then node features, each with its marker.
	EXPECT_EQ(single.features(), (QStringList{"None", edge + "diameter", edge + "length", node + "radius"}));
	// An empty selection makes no controller; the null out pointer is not written.
	EXPECT_FALSE(GraphDataController::createCompatible(DataList(), nullptr));
}

TEST(GraphDataControllerPanel, ChoosingAFeatureColoursTheGraphs)
{
	ensureQtApplication();
	Panel panel;
	Graph* a = addGraph(panel.model);
	panel.make({a});
	panel.controller->legendButton()->setChecked(true);
	panel.choose("diameter");
	EXPECT_EQ(colorOptions(a).edgeFeatureName.value(), std::optional<std::string>("diameter"));
	ASSERT_NE(panel.legend(a), nullptr);
	EXPECT_TRUE(panel.legend(a)->isVisible());
	// The top label is the largest diameter, 5.
	EXPECT_EQ(panel.legend(a)->overlay()->labels().back(), "5");

	// A node feature replaces the edge feature.
	panel.choose("radius");
	// Choosing a node feature clears the edge feature name; only one feature colours at a time.
	EXPECT_FALSE(colorOptions(a).edgeFeatureName.value());
	EXPECT_EQ(colorOptions(a).nodeFeatureName.value(), std::optional<std::string>("radius"));

	// Colormap change reaches the options and the mapper.
	panel.controller->colormapList()->setCurrentIndex(1);
	EXPECT_EQ(colorOptions(a).colormap.value(), GlColormap::Preset::Grayscale);
	// The radius range is 1–3, so 1.0 is the minimum and maps to entry 0, black in grayscale.
	EXPECT_EQ((*a->components().get<Mapper>())(1.0)[0], 0.0f);

	// Item 0 is "None": both names are cleared and the legend hidden.
	panel.controller->featureList()->setCurrentIndex(0);
	EXPECT_FALSE(colorOptions(a).edgeFeatureName.value());
	EXPECT_FALSE(colorOptions(a).nodeFeatureName.value());
	EXPECT_FALSE(panel.legend(a)->isVisible());
	EXPECT_GT(panel.display.redrawRequests(), 0);
}

TEST(GraphDataControllerPanel, SeveralGraphsShareTheRangeAndOneLegend)
{
	ensureQtApplication();
	Panel panel;
	Graph* a = addGraph(panel.model);
	Graph* b = addGraph(panel.model);
	// b's second edge becomes 11, so the shared diameter range is 2–11 across both graphs.
	b->editEdge(2, 3, [](Graph::EdgeInfo& e) { e.features[0] = 11.0; });
	panel.make({a, b});
	panel.controller->legendButton()->setChecked(true);
	panel.choose("diameter");
	EXPECT_TRUE(panel.legend(a)->isVisible());
	// Only the first graph's legend shows, though each graph has its own overlay.
	EXPECT_FALSE(panel.legend(b)->isVisible());
	EXPECT_EQ(panel.legend(a)->overlay()->labels().back(), "11");
	EXPECT_EQ(a->components().get<Mapper>()->maximum(), 11.0);
	EXPECT_EQ(panel.display.view3D(0)->overlays().size(), 2u) << "one overlay per graph, not more";

	// Rescale and a manual range with the legend off leave every legend hidden.
	panel.controller->legendButton()->setChecked(false);
	// (5, 1) is applied as 1–5 to both graphs' mappers.
	panel.controller->updateGraphsWithRange(5.0, 1.0);
	EXPECT_FALSE(panel.legend(a)->isVisible());
	EXPECT_EQ(a->components().get<Mapper>()->minimum(), 1.0) << "minimum above maximum is swapped";
	EXPECT_EQ(b->components().get<Mapper>()->maximum(), 5.0);
	// Rescale restores the data range 2–11.
	panel.controller->onRescaleClicked();
	EXPECT_EQ(b->components().get<Mapper>()->maximum(), 11.0);
	EXPECT_FALSE(panel.legend(b)->isVisible());
}

TEST(GraphDataControllerPanel, RangeDialogPresetAndAccepted)
{
	ensureQtApplication();
	Panel panel;
	Graph* a = addGraph(panel.model);
	panel.make({a});
	panel.choose("diameter");
	double shownMin = -1, shownMax = -1;
	// onSetRangeClicked blocks in the modal dialog. A zero timer runs inside that dialog's event
	// loop, reads the preset range and accepts new values.
	QTimer::singleShot(0, [&] {
		auto* dialog = qobject_cast<detail::RangeInputDialog*>(QApplication::activeModalWidget());
		ASSERT_NE(dialog, nullptr);
		shownMin = dialog->minValue();
		shownMax = dialog->maxValue();
		dialog->setMinValue(-1.0);
		dialog->setMaxValue(3.0);
		dialog->accept();
	});
	panel.controller->onSetRangeClicked();
	EXPECT_EQ(shownMin, 2.0);
	EXPECT_EQ(shownMax, 5.0);
	EXPECT_EQ(a->components().get<Mapper>()->minimum(), -1.0);
	EXPECT_EQ(a->components().get<Mapper>()->maximum(), 3.0);

	// Closing the dialog instead of accepting it leaves the range 1 → 3 as set above.
	QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
	panel.controller->onSetRangeClicked();
	EXPECT_EQ(a->components().get<Mapper>()->maximum(), 3.0) << "cancel changes nothing";
}

TEST(GraphDataControllerPanel, SelectionRefillsFromTheGraphOptions)
{
	ensureQtApplication();
	Panel panel;
	Graph* a = addGraph(panel.model);
	// A graph with no feature descriptors at all.
	Graph* plain = static_cast<Graph*>(panel.model.add(std::make_unique<Graph>(Graph::Type::Undirected, Graph::Dimension::ThreeD)));
	plain->clearFeatureDescriptors();
	// Options are set before make(), so the panel must read its current feature and colormap from
	// them.
	a->components().getOrCreate<GlGraph::DisplayOptions>().featureColorMapOptions->nodeFeatureName.setValue(std::string("radius"));
	a->components().getOrCreate<GlGraph::DisplayOptions>().featureColorMapOptions->colormap.setValue(GlColormap::Preset::Jet);
	panel.make({a});
	EXPECT_TRUE(panel.controller->featureList()->currentText().endsWith("radius"));
	EXPECT_EQ(panel.controller->colormapList()->currentText(), "Jet");

	panel.controller->legendButton()->setChecked(true);
	// Switching to the plain graph leaves only "None", unchecks the legend button and creates
	// options with the CoolWarm colormap.
	panel.controller->onSelectedDataChanged(DataList{plain});
	EXPECT_EQ(panel.features(), QStringList{"None"});
	EXPECT_FALSE(panel.controller->legendButton()->isChecked());
	EXPECT_EQ(plain->components().get<GlGraph::DisplayOptions>()->featureColorMapOptions->colormap.value(), GlColormap::Preset::CoolWarm);
	EXPECT_NE(panel.legend(a), nullptr) << "every graph of the model gets a legend";
}
