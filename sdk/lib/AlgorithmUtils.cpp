// AlgorithmUtils.cpp - parsing of registered names.
#include "sdk/lib/AlgorithmUtils.h"

#include "sdk/core/StringUtils.h"

#include <cctype>

namespace Tervanix::AlgorithmUtils
{
	namespace
	{
		// Drops leading and trailing whitespace and turns each inner run into one space. Example:
		// "  a \t b " becomes "a b", because the leading run finds result empty and the trailing
		// run is never flushed.
		std::string collapseBlanks(const std::string& text)
		{
			std::string result;
			result.reserve(text.size());
			bool pendingBlank = false;
			for (char c : text)
			{
				// The cast keeps negative char values out of isspace, where they are undefined.
				if (std::isspace(static_cast<unsigned char>(c)))
				{
					pendingBlank = true;
					continue;
				}
				if (pendingBlank && !result.empty())
					result.push_back(' ');
				pendingBlank = false;
				result.push_back(c);
			}
			return result;
		}
	}

	// A name without ";" adds no categories; pieces are appended, never replacing what categories
	// already holds.
	std::string parseAlgorithmName(const std::string& name, std::vector<std::string>* categories)
	{
		const std::vector<std::string> pieces = String::split(name, ";");
		if (pieces.empty())
			return {};
		if (categories)
			for (std::size_t i = 0; i + 1 < pieces.size(); ++i)
				categories->push_back(collapseBlanks(pieces[i]));
		return collapseBlanks(pieces.back());
	}
}
