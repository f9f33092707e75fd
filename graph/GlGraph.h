// GlGraph.h - the GL object that draws one graph, and the display options that every graph carries
// (a data component with three option groups). The options are defined with the graph data model;
// the drawing lives with the display code (gui/GlGraphRendering.cpp).
#pragma once

#include "plugin/frame/DataComponent.h"
#include "plugin/frame/Parameter.h"
#include "plugin/frame/SubProperty.h"
#include "sdk/core/Configurable.h"
#include "sdk/gl/GlObject.h"
#include "sdk/lib/GlColormap.h"

#include <Eigen/Core>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Tervanix
{
	class Graph;

	namespace GL
	{
		class VertexBuffer;
		class ViewState;
	}

	/// Draws a graph in a view: nodes as smoothed points, edges as lines (coloured by a feature
	/// when one is chosen, with arrowheads for directed graphs), an edge feature as rings around
	/// the edges, value and node index labels. Everything is read from the graph's display
	/// options and rebuilt on every draw; the graph is not owned. Its connections to the graph
	/// (matrix and deletion) are held by the object's own receiver and end with it.
	class GlGraph : public GlObject
	{
	public:
		/// How a graph is drawn: nodes as points, edges as lines, an edge feature as circles and a
		/// feature as line colour. Attached to every graph as the component "GlGraphDisplayOptions".
		class DisplayOptions : public DataComponent<DisplayOptions>
		{
		public:
			/// Drawing of nodes and edges.
			class GeneralOptions : public Configurable
			{
			public:
				GeneralOptions();

				Parameter<bool> drawPoints{"drawPoints", true};
				Parameter<double> pointSize{"pointSize", 8.0};
				Parameter<Eigen::Vector4d> pointColor{"pointColor", Eigen::Vector4d(1, 0, 0, 1)};
				/// Leaves out nodes with exactly two neighbours other than themselves.
				Parameter<bool> onlyDrawNontrivialNodes{"onlyDrawNontrivialNodes", true};
				Parameter<bool> showNodeIndices{"showNodeIndices", false};
				Parameter<bool> drawLines{"drawLines", true};
				Parameter<double> lineWidth{"lineWidth", 3.0};
				Parameter<Eigen::Vector4d> lineColor{"lineColor", Eigen::Vector4d(0, 0, 1, 1)};
				Parameter<bool> drawDirectionOnLines{"drawDirectionOnLines", false};
			};

			/// An edge feature drawn as circles around the edges.
			class FeatureCircleOptions : public Configurable
			{
			public:
				/// How feature values become circle sizes; stored as its number.
				enum class ScalingMode : std::uint32_t
				{
					Raw = 0,
					RescaledMax = 1,
					Logarithmic = 2,
				};

				FeatureCircleOptions();

				/// The edge feature drawn; unset draws no circles.
				Parameter<std::optional<std::string>> featureName{"featureName"};
				Parameter<Eigen::Vector4d> circleColor{"circleColor", Eigen::Vector4d(0, 1, 0, 1)};
				Parameter<ScalingMode> scalingMode{"scalingMode", ScalingMode::Raw};
				/// One circle per chain of two-neighbour nodes instead of one per edge.
				Parameter<bool> simplifyLinearChains{"simplifyLinearChains", false};
				Parameter<bool> showLabels{"showLabels", false};
				/// Written after each value label.
				Parameter<std::string> unitSuffix{"unitSuffix", std::string()};
			};

			/// A node or edge feature shown as the colour of the lines.
			class FeatureColorMapOptions : public Configurable
			{
			public:
				FeatureColorMapOptions();

				/// Takes precedence over nodeFeatureName when set.
				Parameter<std::optional<std::string>> edgeFeatureName{"edgeFeatureName"};
				Parameter<std::optional<std::string>> nodeFeatureName{"nodeFeatureName"};
				Parameter<GlColormap::Preset> colormap{"colormap", GlColormap::Preset::CoolWarm};
			};

			DisplayOptions();
			DisplayOptions(const DisplayOptions&) = default;
			DisplayOptions& operator=(const DisplayOptions&) = default;
			~DisplayOptions() override;

			std::string id() const override;

			/// Equal when everything both write into a property set is equal: values, defaults, type
			/// hints and attributes of every parameter, names and attributes of the nested sets.
			bool operator==(const DisplayOptions& other) const;

			SubProperty<FeatureCircleOptions> featureCircleOptions;
			SubProperty<GeneralOptions> generalOptions;
			SubProperty<FeatureColorMapOptions> featureColorMapOptions;
		};

		/// No graph, visible; makes the three vertex buffers and uploads the unit ring (a GL context
		/// must be current).
		GlGraph();
		explicit GlGraph(const Graph* graph);
		~GlGraph() override;

		/// Attaches a graph (null detaches): the object follows its matrix and detaches itself when
		/// the graph is deleted.
		void setGraph(const Graph* graph);
		const Graph* graph() const { return m_graph; }

		void draw(const GlView& view) override;
		/// The graph's world bounds; an empty box without a graph.
		Geometry::AlignedBox bounds() const override;
		std::string typeName() const override;

		/// Draws a text `pixelOffset` pixels to the right of and above the world point.
		void renderLabel(const GL::ViewState& viewState, const Eigen::Vector3d& position, const std::string& text, double pixelOffset);

		/// Vertices uploaded by the last draw (points, lines) and rings drawn, for tests and benchmarks.
		struct DrawStatistics
		{
			std::size_t points = 0;
			std::size_t lineVertices = 0;
			std::size_t circles = 0;
			std::size_t labels = 0;
		};
		const DrawStatistics& lastDraw() const { return m_lastDraw; }

	private:
		const Graph* m_graph = nullptr;
		std::unique_ptr<GL::VertexBuffer> m_lineBuffer;
		std::unique_ptr<GL::VertexBuffer> m_pointBuffer;
		std::unique_ptr<GL::VertexBuffer> m_circleBuffer;
		DrawStatistics m_lastDraw;
	};
}
