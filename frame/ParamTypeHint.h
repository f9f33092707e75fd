// ParamTypeHint.h - the type hints a parameter gives the host's property editor.
#pragma once

#include "sdk/core/Properties.h"

namespace Tervanix
{
	/// Stored as the parameter's type in its Properties entry; the host picks the editor from it.
	enum class ParamTypeHint : PropertiesDetail::ParamType
	{
		None = 0,
		/// Eigen::Vector4d red, green, blue, alpha; goes with the attribute "type" "reduced".
		Color = 7,
		/// An integer chosen among the labels of the attribute "values".
		Enumeration = 8,
		/// A text chosen among the feature names of the attribute "values".
		FeatureName = 9,
		/// The display-options widget's own editor of the feature name.
		FeatureNameSelector = 137,
	};
}
