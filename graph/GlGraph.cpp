// GlGraph.cpp - the display options: groups with their parameters, type hints and attributes.
#include "graph/GlGraph.h"

#include "sdk/core/Properties.h"

namespace Tervanix
{
	namespace
	{
		// Type hints for the host's property editor.
		constexpr PropertiesDetail::ParamType colorType = 7;
		// Type hints are plain numbers handed to setParamType; colour parameters get colorType and
		// the scaling mode gets enumerationType.
		constexpr PropertiesDetail::ParamType enumerationType = 8;
	}

	GlGraph::DisplayOptions::GeneralOptions::GeneralOptions()
	{
		registerParameter(&drawPoints);
		registerParameter(&pointSize);
		registerParameter(&pointColor);
		registerParameter(&onlyDrawNontrivialNodes);
		registerParameter(&showNodeIndices);
		registerParameter(&drawLines);
		registerParameter(&lineWidth);
		registerParameter(&lineColor);
		registerParameter(&drawDirectionOnLines);

		// Both colour parameters of this group get the same hint and the "type" attribute
		// "reduced", as circleColor does below.
		lineColor.setParamType(colorType);
		lineColor.setAttribute("type", "reduced");
		pointColor.setParamType(colorType);
		pointColor.setAttribute("type", "reduced");
	}

	GlGraph::DisplayOptions::FeatureCircleOptions::FeatureCircleOptions()
	{
		registerParameter(&featureName);
		registerParameter(&circleColor);
		registerParameter(&scalingMode);
		registerParameter(&simplifyLinearChains);
		registerParameter(&showLabels);
		registerParameter(&unitSuffix);

		scalingMode.setParamType(enumerationType);
		// The names follow ScalingMode's numbers, Raw 0, RescaledMax 1, Logarithmic 2; reordering
		// them or the enum would change which mode a stored number names.
		scalingMode.setAttribute("values", "Raw, RescaledMax, Logarithmic");
		circleColor.setParamType(colorType);
		circleColor.setAttribute("type", "reduced");
	}

	GlGraph::DisplayOptions::FeatureColorMapOptions::FeatureColorMapOptions()
	{
		registerParameter(&edgeFeatureName);
		registerParameter(&nodeFeatureName);
		registerParameter(&colormap);
	}

	GlGraph::DisplayOptions::DisplayOptions()
		: featureCircleOptions("featureCircleOptions", FeatureCircleOptions())
		, generalOptions("generalOptions", GeneralOptions())
		, featureColorMapOptions("featureColorMapOptions", FeatureColorMapOptions())
	{
		// The three groups are registered under the names given above, which are the names of the
		// nested sets that operator== compares.
		registerParameter(&featureCircleOptions);
		registerParameter(&generalOptions);
		registerParameter(&featureColorMapOptions);
	}

	GlGraph::DisplayOptions::~DisplayOptions() = default;

	std::string GlGraph::DisplayOptions::id() const
	{
		return "GlGraphDisplayOptions";
	}

	bool GlGraph::DisplayOptions::operator==(const DisplayOptions& other) const
	{
		Properties a;
		Properties b;
		// Both sides are written into fresh property sets and compared with the flag value 255u,
		// which has all eight low bits set.
		other.configuration(&a);
		configuration(&b);
		return a.compareWith(b, Flags<Properties::Comparison>(255u));
	}
}
