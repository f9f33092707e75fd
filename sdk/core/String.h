// String.h - the host's text helpers: splitting, case folding and trimming (StringUtils.h), and the
// look-ups in texts that components and readers use.
#pragma once

#include "sdk/core/StringUtils.h"

#include <string>
#include <string_view>

namespace Tervanix::String
{
	/// True when `part` occurs in `text`; an empty part occurs in every text.
	bool contains(std::string_view text, std::string_view part);

	bool startsWith(std::string_view text, std::string_view prefix);
	bool endsWith(std::string_view text, std::string_view suffix);

	/// ASCII case-insensitive equality ("GraphML" equals "graphml"); other bytes compare as they are.
	bool equalsIgnoreCase(std::string_view a, std::string_view b);

	/// The text with every occurrence of `from` replaced by `to`, scanning left to right without
	/// rescanning replaced text; an empty `from` changes nothing.
	std::string replaceAllCopy(std::string_view text, std::string_view from, std::string_view to);
}
