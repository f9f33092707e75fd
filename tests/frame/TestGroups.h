// TestGroups.h - a small option group and an owner holding two of them, for the sub-property and
// copy tests.
#pragma once

#include "frame/Parameter.h"
#include "frame/SubProperty.h"

#include <string>

namespace Tervanix::Testing
{
	struct Group : Configurable
	{
		Group()
		{
			registerParameter(&count);
			registerParameter(&label);
			registerParameter(&scale);
			scale.setParamType(7);
			scale.setAttribute("min", "0");
		}

		Parameter<int> count{"count", 1};
		Parameter<std::string> label{"label", std::string("a")};
		Parameter<double> scale{"scale", 1.0};
	};

	struct Owner : Configurable
	{
		Owner()
		{
			registerParameter(&first);
			registerParameter(&second);
		}

		SubProperty<Group> first{"first", Group()};
		SubProperty<Group> second{"second", Group()};
	};

	/// Counts the emissions of one signal.
	struct Emissions : SignalReceiver
	{
		explicit Emissions(const SignalImpl<false>& signal) { signal.connect(this, [this] { ++count; }); }
		int count = 0;
	};
}
