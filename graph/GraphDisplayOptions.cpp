// GraphDisplayOptions.cpp - the display options: groups with their parameters, type hints and attributes.
#include "graph/GraphDisplayOptions.h"

#include "sdk/core/Properties.h"

namespace Tervanix
{
	GraphDisplayOptions::GeneralOptions::GeneralOptions()
	{
		// Registering each parameter lets the option group write and read it as part of its
		// configuration; a parameter left out here would not take part in that.
		registerParameter(&drawPoints);
		registerParameter(&pointSize);
		registerParameter(&pointColor);
		registerParameter(&onlyDrawNontrivialNodes);
		registerParameter(&showNodeIndices);
		registerParameter(&drawLines);
		registerParameter(&lineWidth);
		registerParameter(&lineColor);
		registerParameter(&drawDirectionOnLines);

		lineColor.setParamType(ParamTypeHint::Color);
		lineColor.setAttribute("type", "reduced");
		pointColor.setParamType(ParamTypeHint::Color);
		pointColor.setAttribute("type", "reduced");
	}

	GraphDisplayOptions::FeatureCircleOptions::FeatureCircleOptions()
	{
		registerParameter(&featureName);
		registerParameter(&circleColor);
		registerParameter(&scalingMode);
		registerParameter(&simplifyLinearChains);
		registerParameter(&showLabels);
		registerParameter(&unitSuffix);

		// The names in "values" are listed in the order of ScalingMode's numbers 0, 1, 2, so a
		// change to the enum needs the same change here.
		scalingMode.setParamType(ParamTypeHint::Enumeration);
		scalingMode.setAttribute("values", "Raw, RescaledMax, Logarithmic");
		circleColor.setParamType(ParamTypeHint::Color);
		circleColor.setAttribute("type", "reduced");
	}

	GraphDisplayOptions::FeatureColorMapOptions::FeatureColorMapOptions()
	{
		registerParameter(&edgeFeatureName);
		registerParameter(&nodeFeatureName);
		registerParameter(&colormap);
	}

	// The sub-properties are built in the order the header declares them, which this initializer
	// list follows.
	GraphDisplayOptions::GraphDisplayOptions()
		: featureCircleOptions("featureCircleOptions", FeatureCircleOptions())
		, generalOptions("generalOptions", GeneralOptions())
		, featureColorMapOptions("featureColorMapOptions", FeatureColorMapOptions())
	{
		registerParameter(&featureCircleOptions);
		registerParameter(&generalOptions);
		registerParameter(&featureColorMapOptions);
	}

	GraphDisplayOptions::~GraphDisplayOptions() = default;

	// This is the name under which the component is attached to a graph.
	std::string GraphDisplayOptions::id() const
	{
		return "GlGraphDisplayOptions";
	}

	// Both sides are written into fresh property sets and those are compared, so two options
	// objects count as equal only when compareWith finds the sets equal.
	bool GraphDisplayOptions::operator==(const GraphDisplayOptions& other) const
	{
		Properties a;
		Properties b;
		other.configuration(&a);
		configuration(&b);
		return a.compareWith(b, Flags<Properties::Comparison>(255u));
	}
}
