// GraphDataController.cpp - feature colouring of graphs: mapper, legend, range and the panel.
#include "gui/GraphDataController.h"

#include "gui/GlGraph.h"
#include "graph/Graph.h"
#include "gui/RangeInputDialog.h"

#include "sdk/core/StringUtils.h"
#include "sdk/gl/widgets/ColorBarOverlay.h"
#include "sdk/gl/widgets/DisplayWidgetMulti.h"
#include "sdk/gl/widgets/ImageView3D.h"
#include "sdk/lib/DataModel.h"
#include "sdk/lib/TypedImage.h"

#include <fmt/format.h>

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <map>
#include <set>

namespace Tervanix
{
	namespace
	{
		// Sentinel pair meaning "no value". The minimum starts at the largest double and the
		// maximum at its negative, so the first real value taken replaces both ends.
		constexpr double noValueMin = std::numeric_limits<double>::max();
		constexpr double noValueMax = -std::numeric_limits<double>::max();

		// The range counts as empty only while both ends still hold the sentinels. A single value
		// such as 3.5 gives (3.5, 3.5), and that counts as having values.
		bool hasValues(double minimum, double maximum)
		{
			return !(minimum == noValueMin && maximum == noValueMax);
		}

		GlGraph::DisplayOptions& optionsOf(Graph* graph)
		{
			return graph->components().getOrCreate<GlGraph::DisplayOptions>();
		}

		// The graph's chosen feature name: the edge feature when set, else the node feature.
		const std::optional<std::string>& chosenName(const GlGraph::DisplayOptions& options)
		{
			const auto& colors = options.featureColorMapOptions.value();
			// The edge name wins when both are set. setName clears both names first, so names
			// chosen through this panel never compete.
			return colors.edgeFeatureName.value() ? colors.edgeFeatureName.value() : colors.nodeFeatureName.value();
		}

		void clearNames(GlGraph::DisplayOptions& options)
		{
			auto& colors = options.featureColorMapOptions.value();
			colors.edgeFeatureName.setValue(std::optional<std::string>());
			colors.nodeFeatureName.setValue(std::optional<std::string>());
		}

		void setName(GlGraph::DisplayOptions& options, const detail::FeatureKey& key)
		{
			auto& colors = options.featureColorMapOptions.value();
			// Clearing both names first leaves at most one set. chosenName and
			// onSelectedDataChanged, which both prefer the edge name, then see exactly the key
			// just chosen.
			clearNames(options);
			if (key.kind == detail::FeatureKind::Edge)
				colors.edgeFeatureName.setValue(key.name);
			else
				colors.nodeFeatureName.setValue(key.name);
		}

		std::optional<detail::FeatureKey> keyOf(const QComboBox* list)
		{
			// The "None" entry carries no user data. It therefore yields nullopt, which callers
			// treat as switching feature colouring off.
			const QVariant data = list->currentData(Qt::UserRole);
			if (!data.isValid() || !data.canConvert<detail::FeatureKey>())
				return std::nullopt;
			return data.value<detail::FeatureKey>();
		}
	}

	std::pair<double, double> computeFeatureRange(Graph* graph, const std::string& name, detail::FeatureKind kind)
	{
		// The sentinel pair comes back unchanged for a null graph, a name the graph lacks, or a
		// graph without nodes or edges.
		std::pair<double, double> range(noValueMin, noValueMax);
		if (!graph)
			return range;
		// Each end is tested on its own, so the first value sets both ends. Values 2, -1 and 5
		// give (-1, 5). A NaN fails both comparisons and is skipped.
		auto take = [&range](double v) {
			if (v < range.first)
				range.first = v;
			if (v > range.second)
				range.second = v;
		};
		if (kind == detail::FeatureKind::Node)
		{
			const std::optional<int> k = graph->getNodeFeatureIdx(name);
			if (!k)
				return range;
			// The descriptor index is used directly on each node's feature vector. Every node must
			// therefore hold a value at that index.
			graph->forEachNode([&](unsigned long, const Graph::NodeInfo& node) { take(node.features[static_cast<std::size_t>(*k)]); });
		}
		else
		{
			const std::optional<int> k = graph->getEdgeFeatureIdx(name);
			if (!k)
				return range;
			graph->forEachEdge([&](const Graph::EdgeInfo& edge, unsigned long, unsigned long) { take(edge.features[static_cast<std::size_t>(*k)]); });
		}
		return range;
	}

	namespace
	{
		/// The smallest and largest value of the feature over all the graphs.
		std::pair<double, double> combinedFeatureRange(const std::vector<Graph*>& graphs, const detail::FeatureKey& key)
		{
			// Starts from the sentinels so that min and max let any real end win. Graphs that lack
			// the feature leave the result alone: (0, 4) with an empty graph stays (0, 4), and (0,
			// 4) with (-2, 1) gives (-2, 4).
			std::pair<double, double> range(noValueMin, noValueMax);
			for (Graph* g : graphs)
			{
				const auto [minimum, maximum] = computeFeatureRange(g, key.name, key.kind);
				range.first = std::min(range.first, minimum);
				range.second = std::max(range.second, maximum);
			}
			return range;
		}
	}

	// ---- colour mapper -------------------------------------------------------------------------

	GraphDataController::FeatureColorMapper::FeatureColorMapper()
		: FeatureColorMapper(GlColormap::Preset::Viridis, 256, 0.0, 1.0)
	{
	}

	// Construction and every later rebuild go through update, so the swap and table rules are
	// shared.
	GraphDataController::FeatureColorMapper::FeatureColorMapper(GlColormap::Preset preset, int entries, double minimum, double maximum)
	{
		update(preset, entries, minimum, maximum);
	}

	GraphDataController::FeatureColorMapper::~FeatureColorMapper() = default;

	void GraphDataController::FeatureColorMapper::update(GlColormap::Preset preset, int entries, double minimum, double maximum)
	{
		// A range typed the wrong way round means the same range.
		if (minimum > maximum)
			std::swap(minimum, maximum);
		// The requested count is stored even when it is negative. The table pointer is only taken
		// for a positive count, and operator() checks both the pointer and the count.
		m_count = entries;
		m_minimum = minimum;
		m_maximum = maximum;
		// A negative count becomes 0 for the colormap. m_table points into the pixels of m_image,
		// so it stays valid only as long as m_image is not replaced.
		const GlColormap colormap(preset, std::max(entries, 0), 0);
		m_image = colormap.image();
		m_table = m_count > 0 ? m_image->pointer() : nullptr;
	}

	Eigen::Vector4f GraphDataController::FeatureColorMapper::operator()(double value) const
	{
		if (!m_table || m_count <= 0)
			return Eigen::Vector4f(1, 0, 1, 1);
		// The value is clamped to the range and then scaled: index = round((x - min) / (max - min)
		// * (count - 1)). For range 0..10 with 256 entries, 5 gives 127.5, which rounds to 128.
		// For a zero-width range, DBL_MIN keeps the division finite and every value maps to entry
		// 0.
		const double x = std::max(std::min(value, m_maximum), m_minimum);
		double position = std::round((x - m_minimum) / std::max(m_maximum - m_minimum, DBL_MIN) * (m_count - 1));
		// NaN values take the first entry.
		if (!(position >= 0.0))
			position = 0.0;
		// Caps the index at the last entry, so rounding at the top of the range cannot step past
		// the table.
		const int i = std::min(static_cast<int>(position), m_count - 1);
		// The table holds RGBA floats, four per entry, so entry i starts at float 4 * i.
		const float* e = m_table + 4 * i;
		return Eigen::Vector4f(e[0], e[1], e[2], e[3]);
	}

	// ---- legend --------------------------------------------------------------------------------

	GraphDataController::FeatureLegend::FeatureLegend(ImageView3D* view)
		: m_view(view)
	{
		// With a null view there is no overlay. Every other legend method checks m_overlay and
		// does nothing in that case.
		if (!view)
			return;
		auto* overlay = new GUI::ColorBarOverlay;
		overlay->setMargin(QPoint(10, 0));
		overlay->setSize(QSize(150, 200));
		overlay->setColormapMaxSize(20);
		m_overlay = overlay;
		// The overlay is added to the view and then hidden. It only appears once updateForFeature
		// or setVisible shows it.
		view->addOverlay(overlay, GUI::ViewOverlay::BottomRight, -1);
		overlay->setVisible(false);
	}

	GraphDataController::FeatureLegend::~FeatureLegend()
	{
		// The overlay belongs to the view; a legend that goes takes its overlay along so that
		// legends of deleted graphs do not stay on screen or pile up.
		if (m_view && m_overlay)
			m_view->removeOverlay(m_overlay.data());
	}

	GUI::ColorBarOverlay* GraphDataController::FeatureLegend::overlay() const
	{
		return m_overlay.data();
	}

	void GraphDataController::FeatureLegend::setVisible(bool visible)
	{
		if (m_overlay)
			m_overlay->setVisible(visible);
	}

	bool GraphDataController::FeatureLegend::isVisible() const
	{
		// Returns false once the overlay is gone, because the QPointer then reads as null.
		return m_overlay && m_overlay->isVisible();
	}

	void GraphDataController::FeatureLegend::setLabels(double minimum, double maximum)
	{
		if (!m_overlay)
			return;
		// Places four labels at evenly spaced values, each with three significant digits. The
		// range 0..1 gives "0", "0.333", "0.667" and "1".
		const double d = maximum - minimum;
		std::vector<std::string> labels;
		for (double v : {minimum, minimum + d * (1.0 / 3.0), minimum + d * (2.0 / 3.0), maximum})
			labels.push_back(fmt::format("{:.3g}", v));
		m_overlay->setLabels(labels);
		// These heights are the same fractions 0, 1/3, 2/3 and 1 used for the label values, so
		// each label sits at its value's place on the bar.
		m_overlay->setLabelHeights({0.0, 1.0 / 3.0, 2.0 / 3.0, 1.0});
	}

	void GraphDataController::FeatureLegend::updateForFeature(Graph* graph, const std::string& name, GlColormap::Preset preset, double minimum, double maximum)
	{
		if (minimum > maximum)
			std::swap(minimum, maximum);
		// The constructor arguments only matter when the mapper is first created. The update on
		// the next line makes an existing mapper take the new preset and range too.
		auto& mapper = graph->components().getOrCreate<FeatureColorMapper>(preset, 256, minimum, maximum);
		// The mapper is brought up to date before the overlay check, so colouring follows the
		// feature even for a legend without a view.
		mapper.update(preset, 256, minimum, maximum);
		if (!m_overlay)
			return;
		m_overlay->setVisible(true);
		std::string title;
		// The title is the words from splitCamelCase joined by single spaces.
		for (const std::string& word : String::splitCamelCase(name))
			title += (title.empty() ? "" : " ") + word;
		m_overlay->setTitle(title);
		setLabels(minimum, maximum);
		// Copies the mapper's 256 RGBA entries into a 256 by 1 float image for the colour bar.
		// This 256 must match the entry count passed to the mapper above, or the copy reads past
		// the table.
		auto image = std::make_unique<TypedImage<float>>(ImageDescriptor(ImageDescriptor::Float, 256, 1, 1, 4));
		std::copy(mapper.table(), mapper.table() + 4 * 256, image->pointer());
		m_overlay->setColormap(std::move(image));
	}

	// ---- the panel -----------------------------------------------------------------------------

	bool GraphDataController::createCompatible(const DataList& data, DataController** out)
	{
		// An empty list, or any item that is not a graph, rejects the whole list. out is written
		// only on success and only when non-null, so passing null just tests compatibility.
		if (data.empty())
			return false;
		std::vector<Graph*> graphs;
		for (Data* d : data)
		{
			auto* g = dynamic_cast<Graph*>(d);
			if (!g)
				return false;
			graphs.push_back(g);
		}
		if (out)
			*out = new GraphDataController(graphs);
		return true;
	}

	GraphDataController::GraphDataController(const std::vector<Graph*>& graphs)
		: m_graphs(graphs)
	{
	}

	GraphDataController::~GraphDataController() = default;

	void GraphDataController::init()
	{
		// FeatureKey must be registered because combo items carry it in QVariants; keyOf and
		// itemData read it back.
		qRegisterMetaType<detail::FeatureKey>("Tervanix::FeatureKey");
		auto* layout = new QVBoxLayout(this);
		layout->setSpacing(6);
		layout->setContentsMargins(0, 0, 0, 0);
		auto* group = new QGroupBox(tr("Feature Colormap"), this);
		auto* row = new QHBoxLayout(group);
		row->setSpacing(6);

		m_featureList = new QComboBox(group);
		m_featureList->setObjectName("featureList");
		m_featureList->setToolTip(tr("Select feature to visualize"));
		m_featureList->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
		m_featureList->setMinimumWidth(100);
		// The lists are filled before any signal is connected, so filling them here triggers no
		// handler and changes no graph options.
		updateFeatureNames();
		row->addWidget(m_featureList, 1);

		m_colormapList = new QComboBox(group);
		m_colormapList->setObjectName("colormapList");
		m_colormapList->setSizeAdjustPolicy(QComboBox::AdjustToContents);
		m_colormapList->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
		m_colormapList->setToolTip(tr("Select colormap"));
		updateColorPresets();
		row->addWidget(m_colormapList);

		m_legendButton = new QToolButton(group);
		m_legendButton->setObjectName("legendButton");
		m_legendButton->setText(tr("Legend"));
		m_legendButton->setCheckable(true);
		m_legendButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
		row->addWidget(m_legendButton);

		m_rescaleButton = new QPushButton(tr("Rescale"), group);
		m_rescaleButton->setObjectName("rescaleButton");
		m_rescaleButton->setToolTip(tr("Automatically rescale the feature range"));
		row->addWidget(m_rescaleButton);

		m_setRangeButton = new QPushButton(tr("Set Range"), group);
		m_setRangeButton->setObjectName("setRangeButton");
		m_setRangeButton->setToolTip(tr("Manually set the feature range"));
		row->addWidget(m_setRangeButton);

		layout->addWidget(group);
		QObject::connect(m_legendButton, &QToolButton::clicked, this, [this] { onToggleLegendButton(); });
		QObject::connect(m_featureList, &QComboBox::currentTextChanged, this, [this] { onFeatureChanged(); });
		QObject::connect(m_colormapList, &QComboBox::currentTextChanged, this, [this] { onColorMapChanged(); });
		QObject::connect(m_rescaleButton, &QPushButton::clicked, this, [this] { onRescaleClicked(); });
		QObject::connect(m_setRangeButton, &QPushButton::clicked, this, [this] { onSetRangeClicked(); });
	}

	ImageView3D* GraphDataController::legendView() const
	{
		// Legends go into the display's first 3-D view. Without a display this is null, and
		// legends then have no overlay.
		return display() ? display()->view3D(0) : nullptr;
	}

	GraphDataController::FeatureLegend& GraphDataController::legendOf(Graph* graph) const
	{
		// Each graph gets one legend, kept as a graph component and created on first request in
		// the current legend view.
		return graph->components().getOrCreate<FeatureLegend>(legendView());
	}

	std::vector<Graph*> GraphDataController::allGraphs() const
	{
		// Without a data model this falls back to the selected graphs. It is used to hide the
		// legends of every graph, not only the selected ones.
		if (!dataModel())
			return m_graphs;
		return dataModel()->getAll().getAll<Graph>();
	}

	void GraphDataController::requestRedraw() const
	{
		if (display())
			display()->requestRedraw();
	}

	void GraphDataController::updateFeatureNames()
	{
		// Index 0 is always the data-less "None" entry. Handlers read a count of 1 as "no common
		// features".
		m_featureList->clear();
		m_featureList->addItem(tr("None"));
		if (m_graphs.empty())
			return;
		auto keysOf = [](const Graph* g) {
			std::set<detail::FeatureKey> keys;
			for (const auto& d : g->edgeFeatureDescriptors())
				keys.insert({detail::FeatureKind::Edge, d.name});
			for (const auto& d : g->nodeFeatureDescriptors())
				keys.insert({detail::FeatureKind::Node, d.name});
			return keys;
		};
		// Lists only the features present in every selected graph, with the same kind and name.
		// For example, {edge length, node degree} and {edge length} leave only edge length.
		// set_intersection needs sorted input, which std::set gives through FeatureKey::operator<.
		std::set<detail::FeatureKey> common = keysOf(m_graphs.front());
		for (std::size_t i = 1; i < m_graphs.size(); ++i)
		{
			const std::set<detail::FeatureKey> other = keysOf(m_graphs[i]);
			std::set<detail::FeatureKey> both;
			std::set_intersection(common.begin(), common.end(), other.begin(), other.end(), std::inserter(both, both.begin()));
			common = std::move(both);
		}
		for (const detail::FeatureKey& key : common)
		{
			// A prefix glyph tells edge features from node features. The key itself travels as
			// item data, so the displayed text is never parsed.
			const QString prefix = key.kind == detail::FeatureKind::Edge ? QString(QChar(0x2015)) + "  " : QString(QChar(0x25CF)) + "  ";
			m_featureList->addItem(prefix + QString::fromUtf8(key.name.c_str()), QVariant::fromValue(key));
		}
	}

	void GraphDataController::updateColorPresets()
	{
		m_colormapList->clear();
		using P = GlColormap::Preset;
		// The item data is the preset's int value. onColorMapChanged reads it back, and findData
		// matches it against a graph's stored preset.
		for (P p : {P::CoolWarm, P::Grayscale, P::HotIron, P::Inferno, P::Jet, P::Viridis})
			m_colormapList->addItem(tr(std::string(GlColormap::presetName(p)).c_str()), QVariant(static_cast<int>(p)));
	}

	void GraphDataController::onSelectedDataChanged(const DataList& selected)
	{
		if (!m_featureList)
		{
			// Not built yet: remember the selection for init().
			m_graphs = selected.getAll<Graph>();
			return;
		}
		// Hides the legends of every graph before the selection changes, so the previous
		// selection's legends do not stay on screen.
		for (Graph* g : allGraphs())
			legendOf(g).setVisible(false);
		m_graphs = selected.getAll<Graph>();
		{
			// Rebuilding the list would emit currentTextChanged and run updateGraphDisplay, which
			// rewrites the graphs' feature names. The blocker keeps the stored options as they
			// are.
			QSignalBlocker block(m_featureList);
			updateFeatureNames();
		}
		// With zero or several graphs selected, the lists are reset and no stored feature or
		// colormap is restored.
		if (m_graphs.size() != 1)
		{
			QSignalBlocker block(m_colormapList);
			updateColorPresets();
			requestRedraw();
			return;
		}
		Graph* graph = m_graphs.front();
		GlGraph::DisplayOptions& options = optionsOf(graph);
		// Only "None" is listed: the single graph has no features to offer.
		if (m_featureList->count() == 1)
		{
			QSignalBlocker block(m_colormapList);
			updateColorPresets();
			m_legendButton->setChecked(false);
			requestRedraw();
			return;
		}
		const auto& colors = options.featureColorMapOptions.value();
		std::optional<detail::FeatureKey> key;
		if (colors.edgeFeatureName.value())
			key = detail::FeatureKey{detail::FeatureKind::Edge, *colors.edgeFeatureName.value()};
		else if (colors.nodeFeatureName.value())
			key = detail::FeatureKey{detail::FeatureKind::Node, *colors.nodeFeatureName.value()};
		{
			QSignalBlocker block(m_featureList);
			int index = -1;
			// The search starts at 1 to skip "None". If the stored feature is no longer listed,
			// the panel shows "None" and unchecks the legend button, but leaves the graph's stored
			// name in place.
			for (int i = 1; key && i < m_featureList->count(); ++i)
				if (m_featureList->itemData(i).value<detail::FeatureKey>() == *key)
				{
					index = i;
					break;
				}
			if (index > 0)
				m_featureList->setCurrentIndex(index);
			else
			{
				m_featureList->setCurrentIndex(0);
				m_legendButton->setChecked(false);
			}
		}
		{
			QSignalBlocker block(m_colormapList);
			// The colormap list follows the graph's stored preset. A preset the list does not
			// offer leaves the current entry selected.
			const int index = m_colormapList->findData(QVariant(static_cast<int>(colors.colormap.value())));
			if (index >= 0)
				m_colormapList->setCurrentIndex(index);
		}
		// Only this graph's legend can show, and only if the button is still checked.
		legendOf(graph).setVisible(m_legendButton->isChecked());
		requestRedraw();
	}

	void GraphDataController::onVisibleDataChanged(const DataList& visible)
	{
		// Every legend is hidden first. Only the first visible graph's legend is shown again, so
		// the view holds at most one legend.
		for (Graph* g : allGraphs())
			legendOf(g).setVisible(false);
		if (m_legendButton && m_legendButton->isChecked())
		{
			const std::vector<Graph*> shown = visible.getAll<Graph>();
			if (!shown.empty())
				legendOf(shown.front()).setVisible(true);
		}
		requestRedraw();
	}

	void GraphDataController::onToggleLegendButton()
	{
		updateGraphDisplay();
	}

	void GraphDataController::onFeatureChanged()
	{
		updateGraphDisplay();
	}

	void GraphDataController::updateGraphDisplay()
	{
		if (!m_featureList)
			return;
		// "None" clears both names and hides the legend on every selected graph. Mappers are left
		// as they were.
		const std::optional<detail::FeatureKey> key = keyOf(m_featureList);
		if (!key)
		{
			for (Graph* g : m_graphs)
			{
				legendOf(g).setVisible(false);
				clearNames(optionsOf(g));
			}
			requestRedraw();
			return;
		}
		const bool checked = m_legendButton->isChecked();
		if (m_graphs.size() == 1)
		{
			Graph* graph = m_graphs.front();
			GlGraph::DisplayOptions& options = optionsOf(graph);
			setName(options, *key);
			// A single graph is coloured over its own range, not a combined one.
			const auto [minimum, maximum] = computeFeatureRange(graph, key->name, key->kind);
			FeatureLegend& legend = legendOf(graph);
			// A feature without any value keeps the mapper as it was and shows no legend.
			if (hasValues(minimum, maximum))
			{
				legend.updateForFeature(graph, key->name, options.featureColorMapOptions->colormap.value(), minimum, maximum);
				legend.setVisible(checked);
			}
			else
				legend.setVisible(false);
		}
		else if (m_graphs.size() > 1)
		{
			// Several graphs share one range, so the same value gets the same colour in each. If
			// no graph has a value, nothing is changed and no names are set. Otherwise every graph
			// gets the name, but only the first shows its legend.
			const auto [minimum, maximum] = combinedFeatureRange(m_graphs, *key);
			if (minimum != noValueMin && maximum != noValueMax)
			{
				for (std::size_t i = 0; i < m_graphs.size(); ++i)
				{
					Graph* g = m_graphs[i];
					GlGraph::DisplayOptions& options = optionsOf(g);
					setName(options, *key);
					FeatureLegend& legend = legendOf(g);
					legend.updateForFeature(g, key->name, options.featureColorMapOptions->colormap.value(), minimum, maximum);
					legend.setVisible(i == 0 && checked);
				}
			}
		}
		requestRedraw();
	}

	void GraphDataController::onColorMapChanged()
	{
		// Only graphs whose stored preset differs are written. updateGraphDisplay then recomputes
		// each range, so a range typed with Set Range gives way to the computed one.
		const int preset = m_colormapList->currentData().toInt();
		for (Graph* g : m_graphs)
		{
			auto& colormap = optionsOf(g).featureColorMapOptions->colormap;
			if (static_cast<int>(colormap.value()) != preset)
				colormap.setValue(static_cast<GlColormap::Preset>(preset));
		}
		updateGraphDisplay();
	}

	void GraphDataController::onRescaleClicked()
	{
		if (!m_featureList)
			return;
		const std::optional<detail::FeatureKey> key = keyOf(m_featureList);
		if (!key)
			return;
		// Uses the combined range of all selected graphs, even when only one is selected.
		const auto [minimum, maximum] = combinedFeatureRange(m_graphs, *key);
		// No selected graph has a value: nothing to rescale to.
		if (!hasValues(minimum, maximum))
			return;
		updateGraphsWithRange(minimum, maximum);
	}

	void GraphDataController::onSetRangeClicked()
	{
		// The dialog starts from the first graph's mapper range when that graph has a mapper, and
		// otherwise from the dialog's own defaults.
		detail::RangeInputDialog dialog(this);
		dialog.setModal(true);
		if (!m_graphs.empty())
			if (const auto* mapper = m_graphs.front()->components().get<FeatureColorMapper>())
			{
				dialog.setMinValue(mapper->minimum());
				dialog.setMaxValue(mapper->maximum());
			}
		if (dialog.exec() == QDialog::Accepted)
			updateGraphsWithRange(dialog.minValue(), dialog.maxValue());
	}

	void GraphDataController::updateGraphsWithRange(double minimum, double maximum)
	{
		// A reversed range means the same range, as in the mapper.
		if (minimum > maximum)
			std::swap(minimum, maximum);
		const bool checked = m_legendButton && m_legendButton->isChecked();
		for (std::size_t i = 0; i < m_graphs.size(); ++i)
		{
			Graph* g = m_graphs[i];
			GlGraph::DisplayOptions& options = optionsOf(g);
			// Graphs without a chosen feature are skipped, but i still counts them. If the first
			// graph is skipped, no legend shows.
			const std::optional<std::string>& name = chosenName(options);
			if (!name)
				continue;
			FeatureLegend& legend = legendOf(g);
			legend.updateForFeature(g, *name, options.featureColorMapOptions->colormap.value(), minimum, maximum);
			legend.setVisible(checked && i == 0);
		}
		requestRedraw();
	}
}
