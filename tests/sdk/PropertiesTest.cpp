// PropertiesTest.cpp - typed values, conversion, nesting, comparison, and the cheap empty store.
#include "sdk/core/Properties.h"

#include <gtest/gtest.h>

using namespace Tervanix;

TEST(Properties, EmptyStoreIsOnePointer)
{
	Properties p;
	EXPECT_TRUE(p.isEmpty());
	EXPECT_EQ(sizeof(Properties), sizeof(void*));
	Properties copy = p;
	EXPECT_TRUE(copy.isEmpty());
	int v = 5;
	EXPECT_FALSE(p.param("x", v));
	EXPECT_EQ(v, 5);
	EXPECT_EQ(p.subProperties("s"), nullptr);
	EXPECT_TRUE(p.isEmpty());	// reading allocates nothing
}

TEST(Properties, ValuesOfEveryTypeRoundTrip)
{
	Properties p;
	p.setParam("i", -3);
	p.setParam("u", 18446744073709551615ul);
	p.setParam("d", 0.25);
	p.setParam("f", 1.5f);
	p.setParam("b", true);
	p.setParam("s", std::string("text"));
	p.setParam("oi", std::optional<int>());
	p.setParam("os", std::optional<std::string>("x"));
	p.setParam("v", Eigen::Vector4d(1, 2, 3, 4));

	int i = 0;
	unsigned long u = 0;
	double d = 0;
	float f = 0;
	bool b = false;
	std::string s;
	std::optional<int> oi = 7;
	std::optional<std::string> os;
	Eigen::Vector4d v = Eigen::Vector4d::Zero();
	ASSERT_TRUE(p.param("i", i) && p.param("u", u) && p.param("d", d) && p.param("f", f) && p.param("b", b));
	ASSERT_TRUE(p.param("s", s) && p.param("oi", oi) && p.param("os", os) && p.param("v", v));
	EXPECT_EQ(i, -3);
	EXPECT_EQ(u, 18446744073709551615ul);
	EXPECT_EQ(d, 0.25);
	EXPECT_EQ(f, 1.5f);
	EXPECT_TRUE(b);
	EXPECT_EQ(s, "text");
	EXPECT_FALSE(oi.has_value());
	EXPECT_EQ(os, std::optional<std::string>("x"));
	EXPECT_EQ(v, Eigen::Vector4d(1, 2, 3, 4));
}

TEST(Properties, TextsConvertToNumbersAndOutOfRangeIsRefused)
{
	Properties p;
	p.setParam("n", std::string("42"));
	p.setParam("neg", std::string("-1"));
	p.setParam("frac", 2.5);
	int i = 0;
	EXPECT_TRUE(p.param("n", i));
	EXPECT_EQ(i, 42);
	unsigned long u = 9;
	EXPECT_FALSE(p.param("neg", u));
	EXPECT_EQ(u, 9u);
	EXPECT_FALSE(p.param("frac", i));
	EXPECT_EQ(i, 42);
}

TEST(Properties, NestedSetsDefaultsAttributesAndComparison)
{
	Properties a;
	a.setParam("x", 1, 0);
	a.setParamType("x", 8);
	a.setParamAttributes("x", {{"values", "A,B"}});
	Properties* sub = a.subProperties("group", true);
	ASSERT_NE(sub, nullptr);
	EXPECT_EQ(a.subProperties("group", true), sub);
	sub->setParam("y", 2.0);
	sub->setAttributes({{"k", "v"}});

	Properties b = a;
	EXPECT_TRUE(a == b);
	b.subProperties("group")->setParam("y", 3.0);
	EXPECT_FALSE(a == b);
	EXPECT_DOUBLE_EQ(a.subProperties("group")->paramOr("y", 0.0), 2.0);

	Properties c = a;
	c.setParamType("x", 0);
	EXPECT_FALSE(a == c);
	EXPECT_TRUE(a.compareWith(c, Flags<Properties::Comparison>(Properties::Comparison::Values)));

	a.removeParam("x");
	EXPECT_FALSE(a.hasParam("x"));
	EXPECT_EQ(a.paramAttribute("x", "values"), std::nullopt);
}
