// GraphDisplayOptions.h - the display options that every graph carries: a data component with three
// option groups. The GL object that draws a graph by them lives with the display code (gui/GlGraph.h),
// which names them GlGraph::DisplayOptions.
#pragma once

#include "frame/DataComponent.h"
#include "frame/Parameter.h"
#include "frame/SubProperty.h"
#include "sdk/core/Configurable.h"
#include "sdk/lib/GlColormap.h"

#include <Eigen/Core>

#include <cstdint>
#include <optional>
#include <string>

namespace Tervanix
{
	/// How a graph is drawn: nodes as points, edges as lines, an edge feature as circles and a
	/// feature as line colour. Attached to every graph as the component "GlGraphDisplayOptions".
	class GraphDisplayOptions : public DataComponent<GraphDisplayOptions>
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

		GraphDisplayOptions();
		GraphDisplayOptions(const GraphDisplayOptions&) = default;
		GraphDisplayOptions& operator=(const GraphDisplayOptions&) = default;
		~GraphDisplayOptions() override;

		std::string id() const override;

		/// Equal when everything both write into a property set is equal: values, defaults, type
		/// hints and attributes of every parameter, names and attributes of the nested sets.
		bool operator==(const GraphDisplayOptions& other) const;

		SubProperty<FeatureCircleOptions> featureCircleOptions;
		SubProperty<GeneralOptions> generalOptions;
		SubProperty<FeatureColorMapOptions> featureColorMapOptions;
	};
}
