// GraphDataController.h - the panel that colours the selected graphs by a node or edge feature:
// feature and colormap choice, legend switch, automatic and manual range. Also the two temporary
// components it attaches to each graph: the colour mapper the renderer reads and the legend.
#pragma once

#include "sdk/gl/controllers/DataController.h"
#include "sdk/lib/DataComponentBase.h"
#include "sdk/lib/GlColormap.h"

#include <Eigen/Core>

#include <QMetaType>
#include <QPointer>

#include <memory>
#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QPushButton;
class QToolButton;

namespace Tervanix
{
	class Graph;
	class ImageView3D;
	template <typename T>
	class TypedImage;

	namespace GUI
	{
		class ColorBarOverlay;
	}

	namespace detail
	{
		enum class FeatureKind : int
		{
			Edge = 0,
			Node = 1,
		};

		/// A feature of a graph: its kind and descriptor name. Ordered by kind (edges first), then
		/// by name, byte-wise.
		struct FeatureKey
		{
			FeatureKind kind = FeatureKind::Edge;
			std::string name;

			bool operator==(const FeatureKey&) const = default;
			bool operator<(const FeatureKey& other) const { return kind != other.kind ? kind < other.kind : name < other.name; }
		};
	}

	/// (smallest, largest) value of the feature over the graph's nodes or edges (each undirected
	/// edge once); (largest double, its negative) when there is no value, also for a name the graph
	/// does not hold.
	std::pair<double, double> computeFeatureRange(Graph* graph, const std::string& name, detail::FeatureKind kind);

	class GraphDataController : public DataController
	{
	public:
		/// Turns feature values into colours through a sampled colormap.
		class FeatureColorMapper : public TemporaryDataComponent
		{
		public:
			/// Viridis, 256 entries, range 0 to 1.
			FeatureColorMapper();
			FeatureColorMapper(GlColormap::Preset preset, int entries, double minimum, double maximum);
			~FeatureColorMapper() override;

			/// Rebuilds the table: `entries` colours of the preset for the range; a range given
			/// upside down is turned round.
			void update(GlColormap::Preset preset, int entries, double minimum, double maximum);
			/// The colour of a value, clamped to the range; opaque magenta without a table.
			Eigen::Vector4f operator()(double value) const;

			double minimum() const { return m_minimum; }
			double maximum() const { return m_maximum; }
			int count() const { return m_count; }
			const float* table() const { return m_table; }

		private:
			std::unique_ptr<TypedImage<float>> m_image;
			float* m_table = nullptr;
			double m_minimum = 0.0;
			double m_maximum = 1.0;
			int m_count = 0;
		};

		/// A colour bar with title and value labels over a 3-D view. The overlay belongs to the view;
		/// the legend watches it and takes it out of the view when the legend goes.
		class FeatureLegend : public TemporaryDataComponent
		{
		public:
			/// Makes the hidden overlay in the view (none for a null view).
			explicit FeatureLegend(ImageView3D* view);
			~FeatureLegend() override;

			/// Shows the legend for the feature and range and brings the graph's mapper to the same
			/// colormap and range.
			void updateForFeature(Graph* graph, const std::string& name, GlColormap::Preset preset, double minimum, double maximum);
			/// The four value labels from minimum to maximum.
			void setLabels(double minimum, double maximum);
			void setVisible(bool visible);
			bool isVisible() const;
			/// The overlay while it exists, else null.
			GUI::ColorBarOverlay* overlay() const;

		private:
			QPointer<GUI::ColorBarOverlay> m_overlay;
			QPointer<ImageView3D> m_view;
		};

		static bool createCompatible(const DataList& data, DataController** out);

		explicit GraphDataController(const std::vector<Graph*>& graphs);
		~GraphDataController() override;

		void init() override;
		void onSelectedDataChanged(const DataList& selected) override;
		void onVisibleDataChanged(const DataList& visible) override;

		void onToggleLegendButton();
		void onFeatureChanged();
		void onColorMapChanged();
		void onRescaleClicked();
		void onSetRangeClicked();

		void updateFeatureNames();
		void updateColorPresets();
		void updateGraphDisplay();
		void updateGraphsWithRange(double minimum, double maximum);

		const std::vector<Graph*>& graphs() const { return m_graphs; }
		QComboBox* featureList() const { return m_featureList; }
		QComboBox* colormapList() const { return m_colormapList; }
		QToolButton* legendButton() const { return m_legendButton; }
		QPushButton* rescaleButton() const { return m_rescaleButton; }
		QPushButton* setRangeButton() const { return m_setRangeButton; }

	private:
		ImageView3D* legendView() const;
		FeatureLegend& legendOf(Graph* graph) const;
		std::vector<Graph*> allGraphs() const;
		void requestRedraw() const;

		std::vector<Graph*> m_graphs;
		QToolButton* m_legendButton = nullptr;
		QComboBox* m_featureList = nullptr;
		QComboBox* m_colormapList = nullptr;
		QPushButton* m_setRangeButton = nullptr;
		QPushButton* m_rescaleButton = nullptr;
	};
}

Q_DECLARE_METATYPE(Tervanix::detail::FeatureKey)
