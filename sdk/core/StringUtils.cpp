// StringUtils.cpp - the host's small text helpers.
#include "sdk/core/StringUtils.h"

#include <cctype>

namespace Tervanix::String
{
	std::vector<std::string> split(std::string_view text, std::string_view delimiters, int options)
	{
		std::vector<std::string> pieces;
		// Without this check an empty text would yield one empty piece.
		if (text.empty())
			return pieces;
		std::size_t start = 0;
		while (true)
		{
			// With no delimiters the whole text is a single piece.
			const std::size_t end = delimiters.empty() ? std::string_view::npos : text.find_first_of(delimiters, start);
			std::string piece(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
			if (options & Trim)
				piece = trimCopy(piece);
			// Trimming runs first, so with Trim|SkipEmpty a piece of only blanks is dropped too.
			if (!(options & SkipEmpty) || !piece.empty())
				pieces.push_back(std::move(piece));
			if (end == std::string_view::npos)
				break;
			// A trailing delimiter leaves start at the text's end, so "a;" gives "a" and a final
			// empty piece; substr there returns empty rather than throwing.
			start = end + 1;
		}
		return pieces;
	}

	std::string toLowerCopy(std::string_view text)
	{
		std::string result(text);
		for (char& c : result)
			c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
		return result;
	}

	std::string trimCopy(std::string_view text)
	{
		constexpr std::string_view blanks = " \t\n\r";
		const std::size_t first = text.find_first_not_of(blanks);
		// A text of only blanks has no first non-blank, so it trims to empty.
		if (first == std::string_view::npos)
			return {};
		const std::size_t last = text.find_last_not_of(blanks);
		// A non-blank exists, so last is at least first and the length is at least 1.
		return std::string(text.substr(first, last - first + 1));
	}

	std::vector<std::string> splitCamelCase(std::string_view text)
	{
		auto isUpper = [](char c) { return c >= 'A' && c <= 'Z'; };
		auto isLower = [](char c) { return c >= 'a' && c <= 'z'; };
		std::vector<std::string> words;
		std::string word;
		for (std::size_t i = 0; i < text.size(); ++i)
		{
			const char c = text[i];
			if (c == ' ' || c == '_' || c == '\t')
			{
				// Runs of separators add no empty words because an empty word is never pushed.
				if (!word.empty())
					words.push_back(std::move(word));
				word.clear();
				continue;
			}
			if (!word.empty() && isUpper(c))
			{
				const char prev = word.back();
				const bool nextLower = i + 1 < text.size() && isLower(text[i + 1]);
				// For "HTTPServer" at 'S': prev 'P' is upper and 'e' follows, so "HTTP" closes. A
				// capital after a digit or other non-letter joins the current word.
				if (isLower(prev) || (isUpper(prev) && nextLower))
				{
					words.push_back(std::move(word));
					word.clear();
				}
			}
			word += c;
		}
		if (!word.empty())
			words.push_back(std::move(word));
		return words;
	}
}
