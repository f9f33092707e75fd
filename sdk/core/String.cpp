// String.cpp - look-ups in texts.
#include "sdk/core/String.h"

#include <algorithm>
#include <cctype>

namespace Tervanix::String
{
	bool contains(std::string_view text, std::string_view part)
	{
		return text.find(part) != std::string_view::npos;
	}

	bool startsWith(std::string_view text, std::string_view prefix)
	{
		// substr clamps its length to the text, so a prefix longer than the text compares against
		// a shorter piece and gives false. An empty prefix always matches.
		return text.substr(0, prefix.size()) == prefix;
	}

	bool endsWith(std::string_view text, std::string_view suffix)
	{
		// The size check comes first because substr with a start past the end would throw
		// std::out_of_range.
		return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
	}

	bool equalsIgnoreCase(std::string_view a, std::string_view b)
	{
		return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
			// The cast to unsigned char keeps bytes above 127 from reaching tolower as negative
			// values, which is undefined.
			return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
		});
	}

	std::string replaceAllCopy(std::string_view text, std::string_view from, std::string_view to)
	{
		// Without this guard an empty `from` would be found again at the same position forever.
		if (from.empty())
			return std::string(text);
		std::string out;
		out.reserve(text.size());
		std::size_t at = 0;
		for (std::size_t hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, at))
		{
			out.append(text.substr(at, hit - at));
			out.append(to);
			// Scanning resumes after the match, so replaced text is never rescanned: "aaa" with
			// "aa"→"b" finds 0, jumps to 2, finds nothing more, giving "ba".
			at = hit + from.size();
		}
		out.append(text.substr(at));
		return out;
	}
}
