// StringTest.cpp - look-ups in texts: containment, prefixes, suffixes, case-insensitive equality.
#include "sdk/core/String.h"

#include <gtest/gtest.h>

using namespace Tervanix;

// Each case is checked with all three look-ups, so one row states how a part relates to its text
// at both ends and anywhere in between.
TEST(String, LookUpsInTexts)
{
	struct Case
	{
		std::string_view text;
		std::string_view part;
		bool contains;
		bool startsWith;
		bool endsWith;
	};
	// An empty part counts as contained, as a prefix and as a suffix of any text, the empty text
	// included, and a part longer than its text is found nowhere; the last row gives explicit
	// lengths 3 and 2, so the NUL bytes belong to both views and the look-ups must compare by
	// length, not up to the first zero byte.
	const Case cases[] = {
		{"N9Tervanix15PyDataComponentE", "PyDataComponent", true, false, false},
		{"abc", "", true, true, true},
		{"", "", true, true, true},
		{"", "a", false, false, false},
		{"ab", "abc", false, false, false},
		{"graph.graphml", "graph", true, true, false},
		{"graph.graphml", ".graphml", true, false, true},
		{std::string_view("a\0b", 3), std::string_view("\0b", 2), true, false, true},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(std::string(c.text) + " / " + std::string(c.part));
		EXPECT_EQ(String::contains(c.text, c.part), c.contains);
		EXPECT_EQ(String::startsWith(c.text, c.part), c.startsWith);
		EXPECT_EQ(String::endsWith(c.text, c.part), c.endsWith);
	}
}

TEST(String, EqualsIgnoreCaseFoldsAsciiOnly)
{
	EXPECT_TRUE(String::equalsIgnoreCase("GraphML", "graphml"));
	EXPECT_TRUE(String::equalsIgnoreCase("", ""));
	EXPECT_FALSE(String::equalsIgnoreCase("graph", "graphs"));
	EXPECT_FALSE(String::equalsIgnoreCase("a-b", "a_b"));
	EXPECT_TRUE(String::equalsIgnoreCase("\xc3\xa9", "\xc3\xa9"));
	// The second bytes differ only in the 0x20 bit, as an ASCII letter pair would, yet they do not
	// match.
	EXPECT_FALSE(String::equalsIgnoreCase("\xc3\xa9", "\xc3\x89")) << "bytes above ASCII are not folded";
}
