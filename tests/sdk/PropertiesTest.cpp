// PropertiesTest.cpp - typed values, conversion, nesting, comparison, and the cheap empty store.
#include "sdk/core/Properties.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Tervanix;

TEST(Properties, EmptyStoreIsOnePointer)
{
	Properties p;
	EXPECT_TRUE(p.isEmpty());
	// The store is a single pointer, so an empty store, and any copy of it, holds no storage of
	// its own.
	EXPECT_EQ(sizeof(Properties), sizeof(void*));
	Properties copy = p;
	EXPECT_TRUE(copy.isEmpty());
	int v = 5;
	// A missing parameter returns false and leaves the output as it was, here 5.
	EXPECT_FALSE(p.param("x", v));
	EXPECT_EQ(v, 5);
	// Without the create flag, subProperties returns null for an unknown name and adds nothing, so
	// the store stays empty.
	EXPECT_EQ(p.subProperties("s"), nullptr);
	EXPECT_TRUE(p.isEmpty());	// reading allocates nothing
}

// Every supported value type must read back into the same C++ type unchanged.
TEST(Properties, ValuesOfEveryTypeRoundTrip)
{
	Properties p;
	p.setParam("i", -3);
	// This is the largest 64-bit unsigned value, so it must pass through without wrapping.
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
	// oi starts at 7, so reading the stored empty optional must actively reset it, not just leave
	// it alone.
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

// A text converts to a number only if it parses and fits the target type. Otherwise the read fails
// and the output keeps its old value.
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
	// "-1" parses, but it does not fit unsigned long, so the read fails and u stays 9.
	EXPECT_FALSE(p.param("neg", u));
	EXPECT_EQ(u, 9u);
	// 2.5 has a fractional part, so it is not read as an int, and i keeps the 42 from the earlier
	// read.
	EXPECT_FALSE(p.param("frac", i));
	EXPECT_EQ(i, 42);
}

TEST(Properties, NestedSetsDefaultsAttributesAndComparison)
{
	Properties a;
	a.setParam("x", 1, 0);
	a.setParamType("x", 8);
	a.setParamAttributes("x", {{"values", "A,B"}});
	// With create set, the first call makes the nested set, and a second call with the same name
	// returns the same pointer.
	Properties* sub = a.subProperties("group", true);
	ASSERT_NE(sub, nullptr);
	EXPECT_EQ(a.subProperties("group", true), sub);
	sub->setParam("y", 2.0);
	sub->setAttributes({{"k", "v"}});

	// A copy is deep. Changing y in b's nested set leaves a's 2.0 in place, as the check below
	// confirms.
	Properties b = a;
	EXPECT_TRUE(a == b);
	b.subProperties("group")->setParam("y", 3.0);
	EXPECT_FALSE(a == b);
	EXPECT_DOUBLE_EQ(a.subProperties("group")->paramOr("y", 0.0), 2.0);

	Properties c = a;
	// c differs from a only in the type hint. Full comparison sees it, but comparing values alone
	// does not.
	c.setParamType("x", 0);
	EXPECT_FALSE(a == c);
	EXPECT_TRUE(a.compareWith(c, Flags<Properties::Comparison>(Properties::Comparison::Values)));

	a.removeParam("x");
	EXPECT_FALSE(a.hasParam("x"));
	// Removing a parameter also drops its attributes, so a look-up on the removed name gives
	// nullopt.
	EXPECT_EQ(a.paramAttribute("x", "values"), std::nullopt);
}

TEST(Properties, IntegerRangeEdgesOfFloatingPointValues)
{
	struct Case
	{
		const char* name;
		double stored;
		bool readsAsInt;
		bool readsAsUnsignedLong;
	};
	// 2147483647 is 2^31 - 1 and fits int, while 2147483648 does not. No negative value fits
	// unsigned long. 2^64 is one above the unsigned long maximum. Infinity and NaN are always
	// refused.
	const Case cases[] = {
		{"largest int", 2147483647.0, true, true},
		{"one above int", 2147483648.0, false, true},
		{"smallest int", -2147483648.0, true, false},
		{"one below int", -2147483649.0, false, false},
		{"2^64 does not fit unsigned long", 18446744073709551616.0, false, false},
		{"infinity", std::numeric_limits<double>::infinity(), false, false},
		{"nan", std::numeric_limits<double>::quiet_NaN(), false, false},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		Properties p;
		p.setParam("v", c.stored);
		int i = 7;
		unsigned long u = 7;
		EXPECT_EQ(p.param("v", i), c.readsAsInt);
		EXPECT_EQ(p.param("v", u), c.readsAsUnsignedLong);
		// When a read is refused, the output must keep its starting value of 7.
		if (c.readsAsInt)
			EXPECT_EQ(i, static_cast<int>(c.stored));
		else
			EXPECT_EQ(i, 7);	// untouched when refused
	}
}

TEST(Properties, DefaultsTypesAndAttributesPerParameter)
{
	Properties p;
	p.setParam("size", 3.0, 8.0);
	p.setParamType("size", 7);
	p.setParamAttributes("size", {{"min", "0"}, {"max", "10"}});
	p.setParamAttributes("size", {{"tooltip", "Point size"}});	// replaces, not merges

	const Properties::Param* size = p.findParam("size");
	ASSERT_NE(size, nullptr);
	// findParam exposes the recorded default as an optional variant, separate from the current
	// value.
	ASSERT_TRUE(size->defaultValue.has_value());
	EXPECT_EQ(std::get<double>(*size->defaultValue), 8.0);
	EXPECT_EQ(p.paramType("size"), 7);
	EXPECT_EQ(p.paramAttributes("size"), (std::vector<PropertiesDetail::Attribute>{{"tooltip", "Point size"}}));
	EXPECT_EQ(p.paramAttribute("size", "min"), std::nullopt);

	// Writing the value alone keeps the recorded default.
	p.setParam("size", 5.0);
	EXPECT_EQ(std::get<double>(*p.findParam("size")->defaultValue), 8.0);
	EXPECT_EQ(p.paramOr("size", 0.0), 5.0);

	// Attributes on the store itself, and an empty attribute list on a parameter, are kept apart.
	p.setAttributes({{"k", "v"}});
	// Setting attributes on an unknown name creates that parameter, with an empty attribute list.
	p.setParamAttributes("other", {});
	EXPECT_TRUE(p.hasParam("other"));
	EXPECT_TRUE(p.paramAttributes("other").empty());
	EXPECT_EQ(p.attributes(), (std::vector<PropertiesDetail::Attribute>{{"k", "v"}}));
	// paramNames lists names in the order they were first set.
	EXPECT_EQ(p.paramNames(), (std::vector<std::string>{"size", "other"}));
}

TEST(Properties, ComparisonFlagsSelectWhatCounts)
{
	using C = Properties::Comparison;
	Properties a;
	a.setParam("x", 1, 1);
	// a holds a NaN, and it must still compare equal to itself under all flags. So NaNs are
	// compared as equal values, not with ==.
	a.setParam("y", Eigen::Vector4d(0, std::numeric_limits<double>::quiet_NaN(), 0, 1));
	a.subProperties("first", true)->setParam("p", 1);
	a.subProperties("second", true)->setParam("q", 2);

	// The same content stored in another order.
	Properties b;
	b.subProperties("second", true)->setParam("q", 2);
	b.subProperties("first", true)->setParam("p", 1);
	b.setParam("y", Eigen::Vector4d(0, std::numeric_limits<double>::quiet_NaN(), 0, 1));
	b.setParam("x", 1, 1);

	// 255 sets every flag. unordered clears only Order, so the same content stored in another
	// order compares equal under it.
	const Flags<C> all(255u);
	const Flags<C> unordered(255u & ~static_cast<std::uint32_t>(C::Order));
	EXPECT_TRUE(a.compareWith(a, all)) << "a stored NaN equals itself";
	EXPECT_FALSE(a.compareWith(b, all));
	EXPECT_TRUE(a.compareWith(b, unordered));

	Properties c = a;
	c.setParam("x", 1, 2);	// other default
	EXPECT_FALSE(a.compareWith(c, all));
	// c differs from a only in the default of x. The flags listed here ignore that difference.
	EXPECT_TRUE(a.compareWith(c, Flags<C>(C::Values) | C::ParamTypes | C::SubProperties | C::Order));

	Properties d = a;
	d.subProperties("second")->setAttributes({{"k", "v"}});
	EXPECT_FALSE(a.compareWith(d, all));
	EXPECT_TRUE(a.compareWith(d, Flags<C>(C::Values) | C::SubProperties));
	EXPECT_TRUE(a.compareWith(d, Flags<C>(C::Values) | C::Attributes)) << "nested sets only count with SubProperties";

	Properties e = a;
	e.setName("named");
	EXPECT_FALSE(a.compareWith(e, all));
	// The name only counts under Names. With Names and Order cleared, the renamed copy compares
	// equal.
	EXPECT_TRUE(a.compareWith(e, unordered & Flags<C>(~static_cast<std::uint32_t>(C::Names))));

	Properties f = a;
	f.setParam("extra", true);
	// An extra parameter fails in both directions, so comparison is not a one-sided subset check.
	EXPECT_FALSE(a.compareWith(f, Flags<C>(C::Values)));
	EXPECT_FALSE(f.compareWith(a, Flags<C>(C::Values)));
}

TEST(Properties, CopiesOfNestedSetsAreIndependent)
{
	Properties a;
	a.subProperties("outer", true)->subProperties("inner", true)->setParam("v", std::string("a"));
	Properties b = a;
	// b is copied from a and then moved into moved. Writing through moved must not reach a's
	// nested value.
	Properties moved = std::move(b);
	moved.subProperties("outer")->subProperties("inner")->setParam("v", std::string("b"));
	EXPECT_EQ(a.subProperties("outer")->subProperties("inner")->paramOr("v", std::string()), "a");
	EXPECT_EQ(moved.subProperties("outer")->subProperties("inner")->paramOr("v", std::string()), "b");
	// A nested set is named by the key it was created under.
	EXPECT_EQ(a.subProperties("outer")->name(), "outer");
	EXPECT_EQ(a.subProperties("missing", false), nullptr);
	EXPECT_FALSE(a.hasParam("outer")) << "a nested set is no parameter";
}
