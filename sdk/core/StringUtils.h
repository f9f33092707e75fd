// StringUtils.h - the host's small text helpers: splitting, case folding, trimming.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Tervanix::String
{
	enum SplitOptions : int
	{
		NoOptions = 0,
		SkipEmpty = 1,	///< leave out empty pieces
		Trim = 2,		///< strip blanks around each piece
	};

	/// The pieces of text between any of the delimiter characters, in order. Without options empty
	/// pieces are kept ("a;;b" gives three); an empty text gives no piece at all.
	std::vector<std::string> split(std::string_view text, std::string_view delimiters, int options = NoOptions);

	std::string toLowerCopy(std::string_view text);

	/// The words of a camel-case name: a new word starts at an upper-case letter that follows a
	/// lower-case letter, and at the last capital of a run followed by a lower-case letter
	/// ("crossSection" gives "cross", "Section"; "HTTPServer" gives "HTTP", "Server"). Letters keep
	/// their case; blanks and underscores separate words too.
	std::vector<std::string> splitCamelCase(std::string_view text);

	/// The text without leading and trailing blanks (space, tab, newline, carriage return).
	std::string trimCopy(std::string_view text);
}
