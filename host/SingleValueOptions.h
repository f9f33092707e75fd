// SingleValueOptions.h - the options of a command line that take one value, each accepted once:
// given twice, the second would silently replace the first.
#pragma once

#include <map>
#include <string>

namespace Tervanix::Host
{
	class SingleValueOptions
	{
	public:
		/// Records `value` for `option` (one spelling for all of its names, so that "-o" and
		/// "--output" count as one). Returns the refusal when the option was given before, naming
		/// both values; else the empty text.
		std::string refusal(const std::string& option, const std::string& value);
		/// The same, throwing the refusal as a CommandError of a wrong command line.
		void take(const std::string& option, const std::string& value);

	private:
		std::map<std::string, std::string> m_given;
	};
}
