// StringUtilsTest.cpp - splitting, case folding and trimming.
#include "sdk/core/StringUtils.h"

#include <gtest/gtest.h>

using namespace Tervanix;

TEST(StringUtils, SplitKeepsEmptyPiecesUnlessAsked)
{
	using V = std::vector<std::string>;
	struct Case
	{
		const char* text;
		const char* delimiters;
		int options;
		V expected;
	};
	// With NoOptions each delimiter closes a piece, so "a;;b;" gives four pieces, two of them
	// empty, while the empty text gives none at all; in the combined row " " is trimmed to "" and
	// then dropped, which needs trimming to come before skipping; the delimiter argument is a set
	// of characters, any of which splits.
	const Case cases[] = {
		{"Graph;Graph Smoothing", ";", String::NoOptions, V{"Graph", "Graph Smoothing"}},
		{"Title", ";", String::NoOptions, V{"Title"}},
		{"", ";", String::NoOptions, V{}},
		{"a;;b;", ";", String::NoOptions, V{"a", "", "b", ""}},
		{"a;;b;", ";", String::SkipEmpty, V{"a", "b"}},
		{" a , b ,c", ",", String::Trim, V{"a", "b", "c"}},
		{"a, ,b", ",", String::Trim | String::SkipEmpty, V{"a", "b"}},
		{"1 2,3", " ,", String::NoOptions, V{"1", "2", "3"}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.text);
		EXPECT_EQ(String::split(c.text, c.delimiters, c.options), c.expected);
	}
}

TEST(StringUtils, CaseAndBlanks)
{
	// Only letters change; digits, spaces and ';' are kept as they are.
	EXPECT_EQ(String::toLowerCopy("Graph;Graph DISPLAY 1"), "graph;graph display 1");
	EXPECT_EQ(String::trimCopy(" \t x y \r\n"), "x y");
	EXPECT_EQ(String::trimCopy("   "), "");
}

TEST(StringUtils, SplitCamelCase)
{
	// A run of capitals ends before the capital that starts a lowercase word, so "HTTPServer"
	// gives "HTTP" and "Server"; a digit and the capital after it stay in their word ("Key2D"); a
	// space also separates words.
	const std::pair<const char*, std::vector<std::string>> cases[] = {
		{"diameter", {"diameter"}},
		{"crossSection", {"cross", "Section"}},
		{"NodeFeatureSum", {"Node", "Feature", "Sum"}},
		{"HTTPServer", {"HTTP", "Server"}},
		{"mstSortKey2D", {"mst", "Sort", "Key2D"}},
		{"", {}},
		{"two words", {"two", "words"}},
	};
	for (const auto& [text, words] : cases)
		EXPECT_EQ(String::splitCamelCase(text), words) << text;
}
