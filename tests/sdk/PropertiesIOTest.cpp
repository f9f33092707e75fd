// PropertiesIOTest.cpp - the text form of property stores: exact round trips and clear refusals.
#include "sdk/core/PropertiesIO.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

using namespace Tervanix;

namespace
{
	// Saves in the text format with an empty comment and loads the text back. On failure it prints
	// the load error and the saved text, and it returns null.
	std::unique_ptr<Properties> roundTrip(const Properties& p)
	{
		auto text = PropertiesIO::saveToString(p, PropertiesIO::Text, "");
		EXPECT_TRUE(text.has_value());
		std::string error;
		auto back = PropertiesIO::loadFromString(*text, PropertiesIO::Text, &error);
		EXPECT_TRUE(back) << error << "\n" << *text;
		return back;
	}

	// Compares the stored double by its raw 64 bits. That way -0.0, NaN signs and NaN payloads
	// must match exactly, which == on doubles cannot check. The parameter must exist and hold a
	// double.
	std::uint64_t bitsOf(const Properties& p, const std::string& name)
	{
		return std::bit_cast<std::uint64_t>(std::get<double>(p.findParam(name)->value));
	}
}

TEST(PropertiesIO, EveryValueTypeRoundTripsExactly)
{
	// Covers both zeros, subnormals, the extremes, both infinities, NaNs of both signs and NaNs
	// with set payload bits. Each must come back bit for bit.
	const double doubles[] = {0.0, -0.0, 0.1, 1e300, -1e-300, std::numeric_limits<double>::denorm_min(), 4.9406564584124654e-320, std::numeric_limits<double>::max(),
		std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
		std::bit_cast<double>(std::uint64_t(0x7ff0000000000001ull)), std::bit_cast<double>(std::uint64_t(0xfff8dead0000beefull))};
	Properties p("root");
	for (std::size_t i = 0; i < std::size(doubles); ++i)
		p.setParam("d" + std::to_string(i), doubles[i]);
	p.setParam("i", std::numeric_limits<int>::min());
	p.setParam("u", std::numeric_limits<unsigned long>::max());
	p.setParam("f", -0.0f);
	p.setParam("fnan", std::bit_cast<float>(std::uint32_t(0x7fc00123u)));
	p.setParam("fsub", std::numeric_limits<float>::denorm_min());
	p.setParam("b", false);
	// The explicit length keeps the embedded nul byte and the bytes after it in the value. Without
	// it the string would stop at the nul.
	p.setParam("s", std::string("quote\" backslash\\ newline\n tab\t nul\0 byte\xff end", 44));
	// Unset and set optionals must stay apart after the trip, including a set optional that holds
	// an empty string.
	p.setParam("oiUnset", std::optional<int>());
	p.setParam("oiSet", std::optional<int>(-7));
	p.setParam("osUnset", std::optional<std::string>());
	p.setParam("osSet", std::optional<std::string>(""));
	p.setParam("v", Eigen::Vector4d(1.0 / 3.0, -0.0, 1e-310, 2.5));

	auto back = roundTrip(p);
	ASSERT_TRUE(back);
	// Names come back in the order they were set, so the text form keeps insertion order.
	ASSERT_EQ(back->paramNames(), p.paramNames());
	for (std::size_t i = 0; i < std::size(doubles); ++i)
		EXPECT_EQ(bitsOf(*back, "d" + std::to_string(i)), std::bit_cast<std::uint64_t>(doubles[i])) << i;
	EXPECT_EQ(std::bit_cast<std::uint32_t>(std::get<float>(back->findParam("f")->value)), std::bit_cast<std::uint32_t>(-0.0f));
	EXPECT_EQ(std::bit_cast<std::uint32_t>(std::get<float>(back->findParam("fnan")->value)), 0x7fc00123u);
	EXPECT_EQ(std::get<float>(back->findParam("fsub")->value), std::numeric_limits<float>::denorm_min());
	for (const char* name : {"i", "u", "b", "s", "oiUnset", "oiSet", "osUnset", "osSet"})
		EXPECT_EQ(back->findParam(name)->value, p.findParam(name)->value) << name;
	const auto v = std::get<Eigen::Vector4d>(back->findParam("v")->value);
	for (int i = 0; i < 4; ++i)
		EXPECT_EQ(std::bit_cast<std::uint64_t>(v[i]), std::bit_cast<std::uint64_t>(p.paramOr("v", Eigen::Vector4d())[i]));
	EXPECT_EQ(back->name(), "root");
}

TEST(PropertiesIO, StructureDefaultsHintsAndAttributesRoundTrip)
{
	Properties p;
	// An attribute with an empty key is part of the data and must round trip like any other.
	p.setAttributes({{"kind", "options"}, {"", "empty key"}});
	p.setParam("alpha", 0.5, 1.0);
	p.setParamType("alpha", 3);
	p.setParamAttributes("alpha", {{"useroption", "rw"}, {"label", "A \"quoted\" label"}});
	// The parameter goes in through setValue with the int 1 and a string-typed Value. The round
	// trip must reproduce both unchanged.
	p.setValue("mixed", 1, PropertiesDetail::Value(std::string("one")));
	Properties* a = p.addSubProperties("child");
	a->setParam("n", 1);
	Properties* deeper = a->addSubProperties("grandchild");
	deeper->setParam("s", std::string("deep"));
	p.addSubProperties("child")->setParam("n", 2); // two nested sets of one name stay two
	// A nested set with an empty name is kept too, which gives three nested sets in all: two named
	// "child" and one unnamed.
	p.addSubProperties("");

	auto back = roundTrip(p);
	ASSERT_TRUE(back);
	EXPECT_TRUE(back->compareWith(p)) << *PropertiesIO::saveToString(*back, PropertiesIO::Text, "");
	EXPECT_EQ(back->subPropertiesList().size(), 3u);

	// An empty store still writes a header, one set and its end. It must load back as empty.
	Properties empty;
	auto emptyBack = roundTrip(empty);
	ASSERT_TRUE(emptyBack);
	EXPECT_TRUE(emptyBack->isEmpty());
}

TEST(PropertiesIO, TextIsOneDirectivePerLineAndIgnoresTheCommentAndLocale)
{
	Properties p;
	p.setParam("line\nbreak", std::string("a\nb"));
	const std::string text = *PropertiesIO::saveToString(p, PropertiesIO::Text, "made by a test\n");
	// Newlines inside the comment, the name and the value are written as escapes. So every
	// directive stays on one line, and the unnamed outer set appears as set "".
	EXPECT_EQ(text, "tvx-properties 4\ncomment \"made by a test\\n\"\nset \"\"\nparam \"line\\nbreak\" string \"a\\nb\"\nend\n");
	// A format value outside the enum gives an empty optional instead of text.
	EXPECT_FALSE(PropertiesIO::saveToString(p, static_cast<PropertiesIO::Format>(3), ""));
	// Hand-written text: blank lines, indentation and carriage returns are fine.
	auto parsed = PropertiesIO::loadFromString("tvx-properties 4\r\n\n  set \"s\"\r\n\tparam \"x\" double 2.5 hint 7\n  end\n", PropertiesIO::Text);
	ASSERT_TRUE(parsed);
	EXPECT_EQ(parsed->paramOr("x", 0.0), 2.5);
	EXPECT_EQ(parsed->paramType("x"), 7);
}

TEST(PropertiesIO, MalformedTextIsRefusedWithWhereAndWhat)
{
	const std::string head = "tvx-properties 4\nset \"\"\n";
	struct Case
	{
		const char* name;
		std::string text;
		const char* expected;
	};
	// Each expected text is a fragment that the error message must contain. For example,
	// 4294967296 is 2^32, beyond int. A decimal comma is refused whatever the locale. A NaN is
	// accepted only in its "nan:" bit-pattern form.
	const Case cases[] = {
		{"empty", "", "expected the header"},
		{"wrong header", "tvx-properties 3\n", "line 1: expected the header"},
		{"no set", "tvx-properties 4\n", "expected set, found the end of the text"},
		{"unclosed set", head, "ends inside a set"},
		{"unknown directive", head + "bogus\nend\n", "line 3: expected set, end, param"},
		{"unquoted name", head + "param x int 1\nend\n", "line 3: expected a parameter name in double quotes"},
		{"unknown type", head + "param \"x\" long 1\nend\n", "expected a value type"},
		{"int overflow", head + "param \"x\" int 4294967296\nend\n", "expected an int"},
		{"trailing junk in number", head + "param \"x\" double 1.5x\nend\n", "expected a double"},
		{"locale comma", head + "param \"x\" double 1,5\nend\n", "expected a double"},
		{"nan spelled otherwise", head + "param \"x\" double NaN\nend\n", "expected a double"},
		{"nan bits not a nan", head + "param \"x\" double nan:0x3ff0000000000000\nend\n", "bit pattern of a not-a-number"},
		{"bad bool", head + "param \"x\" bool yes\nend\n", "true or false"},
		{"open quote", head + "param \"x\" string \"abc\nend\n", "not closed"},
		{"bad escape", head + "param \"x\" string \"\\q\"\nend\n", "unknown escape"},
		{"short hex escape", head + "param \"x\" string \"\\x4\"\nend\n", "two hexadecimal digits"},
		{"vector too short", head + "param \"v\" vec4d 1 2 3\nend\n", "found the end of the line"},
		{"duplicate param", head + "param \"x\" int 1\nparam \"x\" int 2\nend\n", "appears twice"},
		{"text after end", head + "end\nset \"again\"\n", "after the end of the outermost set"},
		{"extra end", head + "end\nend\n", "after the end of the outermost set"},
		{"junk after end", head + "end extra\n", "unexpected text after end"},
		{"unknown param option", head + "param \"x\" int 1 colour 3\nend\n", "expected default, hint or attribute"},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		std::string error;
		// A refusal means a null result plus a message that says where and what went wrong.
		EXPECT_EQ(PropertiesIO::loadFromString(c.text, PropertiesIO::Text, &error), nullptr);
		EXPECT_NE(error.find(c.expected), std::string::npos) << error;
	}
}

TEST(PropertiesIO, NestingIsBounded)
{
	std::string text = "tvx-properties 4\n";
	// There are 100000 opening sets with no ends. The loader must stop at its depth limit with a
	// message instead of nesting without bound.
	for (int i = 0; i < 100000; ++i)
		text += "set \"s\"\n";
	std::string error;
	EXPECT_EQ(PropertiesIO::loadFromString(text, PropertiesIO::Text, &error), nullptr);
	EXPECT_NE(error.find("nested deeper than 256"), std::string::npos) << error;

	std::string ok = "tvx-properties 4\n";
	// Nesting exactly maxDepth sets with matching ends still loads, so reaching the limit is
	// allowed and only going beyond it is refused.
	for (int i = 0; i < PropertiesIO::maxDepth; ++i)
		ok += "set \"s\"\n";
	for (int i = 0; i < PropertiesIO::maxDepth; ++i)
		ok += "end\n";
	EXPECT_TRUE(PropertiesIO::loadFromString(ok, PropertiesIO::Text, &error)) << error;
}
