// SingleValueOptions.cpp - refusing an option that takes one value when it is given again.
#include "host/SingleValueOptions.h"

#include "host/CommandError.h"

namespace Tervanix::Host
{
	std::string SingleValueOptions::refusal(const std::string& option, const std::string& value)
	{
		const auto [given, isFirst] = m_given.emplace(option, value);
		if (isFirst)
			return {};
		return option + " is given twice ('" + given->second + "' and '" + value + "'); it takes one value";
	}

	void SingleValueOptions::take(const std::string& option, const std::string& value)
	{
		if (std::string refused = refusal(option, value); !refused.empty())
			throw CommandError(ExitUsage, refused);
	}
}
