// ParameterRange.h - refuses a numeric parameter outside its declared range, with a message.
#pragma once

#include "frame/PluginLog.h"
#include "sdk/core/ParameterBase.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

namespace Tervanix
{
	/// True when `value`, the value of `parameter`, is a number within the parameter's "min" and
	/// "max" attributes, or at least `minimum` where it has no "min". Otherwise logs (level 4) what
	/// was expected and what was found, and returns false: an out-of-range setting is never a
	/// silent no-op.
	inline bool valueInDeclaredRange(const ParameterBase& parameter, double value, std::optional<double> minimum = {})
	{
		auto bound = [&](const char* key) -> std::optional<double> {
			if (const auto text = parameter.attribute(key))
				return std::strtod(text->c_str(), nullptr);
			return std::nullopt;
		};
		const std::optional<double> low = bound("min") ? bound("min") : minimum;
		const std::optional<double> high = bound("max");
		if (!std::isnan(value) && (!low || value >= *low) && (!high || value <= *high))
			return true;
		logLazy(Log::Error, "", [&] {
			std::string expected = "a number";
			if (low && high)
				expected += fmt::format(" from {} to {}", *low, *high);
			else if (low)
				expected += fmt::format(" of at least {}", *low);
			else if (high)
				expected += fmt::format(" of at most {}", *high);
			return fmt::format("Parameter \"{}\" must be {}; got {}. Nothing was changed.", parameter.name(), expected, value);
		});
		return false;
	}
}
