// AlgorithmUtilsTest.cpp - parsing registered names.
#include "sdk/lib/AlgorithmUtils.h"

#include <gtest/gtest.h>

using namespace Tervanix;

TEST(AlgorithmUtils, ParsedNameIsTheLastPieceWithBlanksTidied)
{
	// The parsed name is the piece after the last semicolon, trimmed, with runs of blanks
	// collapsed to one; an empty name gives an empty result.
	const std::pair<const char*, const char*> cases[] = {
		{"Graph;Graph Display", "Graph Display"},
		{"IO;Graph (graphml)", "Graph (graphml)"},
		{"Graph Display", "Graph Display"},
		{"  Graph ;  Graph   Display ", "Graph Display"},
		{"A;B;Title", "Title"},
		{"", ""},
	};
	for (const auto& [name, parsed] : cases)
	{
		SCOPED_TRACE(name);
		EXPECT_EQ(AlgorithmUtils::parseAlgorithmName(name, nullptr), parsed);
	}
}

TEST(AlgorithmUtils, CategoriesAreCollectedInOrder)
{
	// Categories are appended after existing entries and tidied like the title, so " Sub  Menu"
	// becomes "Sub Menu".
	std::vector<std::string> categories{"kept"};
	EXPECT_EQ(AlgorithmUtils::parseAlgorithmName("Graph; Sub  Menu;Title", &categories), "Title");
	EXPECT_EQ(categories, (std::vector<std::string>{"kept", "Graph", "Sub Menu"}));
}
