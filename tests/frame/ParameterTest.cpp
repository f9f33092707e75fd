// ParameterTest.cpp - typed parameters: reading (also under deprecated names), writing, setting,
// moving and assigning, with the exact number of change signals each one gives.
#include "frame/Parameter.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace Tervanix;

namespace
{
	// Fixed to 32 bits unsigned. Values read from a store outside the three labels are kept as
	// they are.
	enum class Mode : std::uint32_t
	{
		First = 0,
		Second = 1,
		Third = 2,
	};

	/// Counts the emissions of one parameter's change signal.
	struct Emissions : SignalReceiver
	{
		// Connects with this as receiver. Each emission of the parameter's signal adds one to
		// count.
		explicit Emissions(const ParameterBase& p) { p.signalValueChanged.connect(this, [this] { ++count; }); }
		int count = 0;
	};

	// Empty Configurable, used only to register parameters and observe its signals and reset.
	struct Owner : Configurable
	{
	};

	// Text expected when "b" is read: it names the deprecated name first, then the current one.
	const std::string deprecationWarning = "Using deprecated parameter name 'b'. Please use: 'mode' instead.";
}

TEST(Parameter, ConfigureEmitsOnlyOnChange)
{
	struct Case
	{
		const char* name;
		std::vector<std::pair<std::string, int>> stored;
		Mode expected;
		int emissions;
	};
	// Each case starts from a fresh parameter with default Second. For example, "present and
	// different" reads 2, gives Third and one emission. A key that differs only in case, "Mode",
	// is not read.
	const Case cases[] = {
		{"present and equal", {{"mode", 1}}, Mode::Second, 0},
		{"present and different", {{"mode", 2}}, Mode::Third, 1},
		{"absent", {}, Mode::Second, 0},
		{"only other keys", {{"other", 2}, {"Mode", 2}}, Mode::Second, 0},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		// Collects messages while it lives. Expecting it empty shows that plain configure logs
		// nothing on any of these paths.
		Log::Capture log;
		Parameter<Mode> mode("mode", Mode::Second);
		Emissions emissions(mode);
		Properties p;
		for (const auto& [key, value] : c.stored)
			p.setParam(key, value);
		mode.configure(&p);
		EXPECT_EQ(mode.value(), c.expected);
		EXPECT_EQ(emissions.count, c.emissions);
		EXPECT_TRUE(log.messages().empty());
	}
}

TEST(Parameter, DeprecatedNames)
{
	struct Case
	{
		const char* name;
		std::vector<std::pair<std::string, int>> stored;
		Mode expected;
		int emissions;
		int warnings;
	};
	// The current name is looked up first, then the deprecated names in the order added. With
	// "b"=0 and "a"=2, "a" is read, giving Third and one warning. A warning is logged even when
	// the read value equals the current one.
	const Case cases[] = {
		{"only b, different", {{"b", 2}}, Mode::Third, 1, 1},
		{"only b, equal: warned all the same", {{"b", 1}}, Mode::Second, 0, 1},
		{"a and b: a is used", {{"b", 0}, {"a", 2}}, Mode::Third, 1, 1},
		{"current name wins, no warning", {{"a", 0}, {"mode", 2}}, Mode::Third, 1, 0},
		{"none present", {{"c", 2}}, Mode::Second, 0, 0},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		Log::Capture log;
		Parameter<Mode> mode("mode", Mode::Second);
		mode.addDeprecatedName("a");
		mode.addDeprecatedName("b");
		Emissions emissions(mode);
		Properties p;
		for (const auto& [key, value] : c.stored)
			p.setParam(key, value);
		mode.configure(&p);
		EXPECT_EQ(mode.value(), c.expected);
		EXPECT_EQ(emissions.count, c.emissions);
		const auto messages = log.messages();
		ASSERT_EQ(static_cast<int>(messages.size()), c.warnings);
		for (const auto& m : messages)
		{
			// Every warning has level 3, category "Core.Parameter" and no source place: an empty
			// file and line -1.
			EXPECT_EQ(m.level, 3);
			EXPECT_EQ(m.category, "Core.Parameter");
			EXPECT_EQ(m.file, "");
			EXPECT_EQ(m.line, -1);
		}
	}

	// The exact text, naming the deprecated and the current name.
	Log::Capture log;
	Parameter<Mode> mode("mode", Mode::Second);
	mode.addDeprecatedName("a");
	mode.addDeprecatedName("b");
	Properties p;
	p.setParam("b", 0);
	// Only "b"=0 is stored, so the value becomes First and the single warning carries the exact
	// text.
	mode.configure(&p);
	EXPECT_TRUE(log.contains(3, deprecationWarning));

	// A refused warning is not logged, and the value is read all the same.
	log.clear();
	// After the category is refused, "b"=2 is still read, giving Third, but nothing is logged.
	log.refuseCategory("Core.Parameter");
	p.setParam("b", 2);
	mode.configure(&p);
	EXPECT_EQ(mode.value(), Mode::Third);
	EXPECT_TRUE(log.messages().empty());
}

TEST(Parameter, ConfigurationWritesValueDefaultTypeAndAttributes)
{
	// The default is Third and the value First, so the store gets value 0 and default 2 below.
	Parameter<Mode> mode("mode", Mode::Third);
	mode.setValue(Mode::First);
	mode.setParamType(8);
	mode.setAttribute("values", "First,Second,Third");
	mode.setAttribute("hidden", "false");
	Parameter<std::optional<std::string>> feature("featureName");
	Parameter<double> plain("plain", 1.5);

	Properties p;
	// What was there before: a type that a parameter of type 0 must leave alone, and attributes that
	// are always replaced, also by an empty list.
	p.setParam("plain", 0.0);
	p.setParamType("plain", 5);
	p.setParamAttributes("plain", {{"stale", "x"}});
	p.setParamAttributes("featureName", {{"stale", "x"}});

	mode.configuration(&p);
	feature.configuration(&p);
	// plain never had setParamType called, so the stored type 5 stays. Its stale attributes give
	// way to its empty list, and its default 1.5 is written.
	plain.configuration(&p);

	const Properties::Param* m = p.findParam("mode");
	ASSERT_NE(m, nullptr);
	EXPECT_EQ(m->value, PropertiesDetail::Value(0)) << "enumerations travel as int";
	ASSERT_TRUE(m->defaultValue.has_value());
	EXPECT_EQ(*m->defaultValue, PropertiesDetail::Value(2));
	EXPECT_EQ(m->type, 8);
	// "values" was set before "hidden", yet the written list comes out sorted by key.
	EXPECT_EQ(m->attributes, (std::vector<PropertiesDetail::Attribute>{{"hidden", "false"}, {"values", "First,Second,Third"}})) << "ascending key order";

	const Properties::Param* f = p.findParam("featureName");
	ASSERT_NE(f, nullptr);
	// A parameter built without a default writes an unset optional value and no default at all.
	EXPECT_EQ(f->value, PropertiesDetail::Value(std::optional<std::string>()));
	EXPECT_FALSE(f->defaultValue.has_value());
	EXPECT_TRUE(f->attributes.empty());

	EXPECT_EQ(p.paramType("plain"), 5);
	EXPECT_EQ(std::get<double>(*p.findParam("plain")->defaultValue), 1.5);
	EXPECT_TRUE(p.paramAttributes("plain").empty());

	// Written and read back: the same value.
	Parameter<Mode> readBack("mode", Mode::Second);
	// readBack starts at Second and reads First from what mode wrote.
	readBack.configure(&p);
	EXPECT_EQ(readBack.value(), Mode::First);
}

TEST(Parameter, NullStoresAreIgnored)
{
	Parameter<int> count("count", 3);
	Emissions emissions(count);
	// A null store is a no-op for configure and configuration, on the parameter and on its owner:
	// the value stays 3 and there is no emission.
	count.configure(nullptr);
	count.configuration(nullptr);
	Owner owner;
	owner.registerParameter(&count);
	owner.configure(nullptr);
	owner.configuration(nullptr);
	EXPECT_EQ(count.value(), 3);
	EXPECT_EQ(emissions.count, 0);
}

TEST(Parameter, EnumerationOutsideItsLabelsIsStoredAsRead)
{
	// Each int is kept as its 32-bit pattern, so -1 compares as 4294967295 through the casts.
	// Written back as int, it comes out as the same number.
	for (const int stored : {-1, 3, 1000, std::numeric_limits<int>::min()})
	{
		SCOPED_TRACE(stored);
		Parameter<Mode> mode("mode", Mode::First);
		Properties in;
		in.setParam("mode", stored);
		mode.configure(&in);
		EXPECT_EQ(static_cast<std::uint32_t>(mode.value()), static_cast<std::uint32_t>(stored));
		Properties out;
		mode.configuration(&out);
		EXPECT_EQ(out.paramOr("mode", 0), stored) << "written back unchanged";
	}

	// A value that is no int is refused as a whole: the parameter keeps its value.
	Parameter<Mode> mode("mode", Mode::Second);
	Properties in;
	// Text is not an int, so the read is refused and the parameter keeps Second.
	in.setParam("mode", std::string("Third"));
	mode.configure(&in);
	EXPECT_EQ(mode.value(), Mode::Second);
}

TEST(Parameter, OptionalTextSetValueForms)
{
	// Built without a default: the value and the default both start unset.
	Parameter<std::optional<std::string>> name("featureName");
	Emissions emissions(name);
	EXPECT_FALSE(name.value().has_value());
	EXPECT_FALSE(name.defaultValue().has_value());

	struct Step
	{
		const char* name;
		std::function<void()> set;
		std::optional<std::string> expected;
		int emissions;
	};
	// The steps run in order on one parameter, and emissions add up. Setting "x" again keeps the
	// count at 1. An empty string is a set value that differs from "x", giving 2. Setting unset
	// twice emits only once, giving 5.
	const Step steps[] = {
		{"text on unset", [&] { name.setValue(std::string("x")); }, "x", 1},
		{"same text", [&] { name.setValue(std::string("x")); }, "x", 1},
		{"empty text is a set value", [&] { name.setValue(std::string()); }, "", 2},
		{"literal", [&] { name.setValue("y"); }, "y", 3},
		{"optional rvalue", [&] { name.setValue(std::optional<std::string>("z")); }, "z", 4},
		{"reset to unset", [&] { name.setValue(std::nullopt); }, std::nullopt, 5},
		{"unset again", [&] { name.setValue(std::optional<std::string>()); }, std::nullopt, 5},
		{"assignment", [&] { name = std::optional<std::string>("w"); }, "w", 6},
	};
	for (const Step& s : steps)
	{
		SCOPED_TRACE(s.name);
		s.set();
		EXPECT_EQ(name.value(), s.expected);
		EXPECT_EQ(emissions.count, s.emissions);
	}
}

TEST(Parameter, ChangedMeansAnyDifference)
{
	Parameter<unsigned long> big("rootIndex", 0ul);
	Emissions bigEmissions(big);
	// Both changes emit, the second differing only in the lowest bit above 2^40. The repeat does
	// not emit, so the count is 2.
	big.setValue(1ul << 40);
	big.setValue((1ul << 40) | 1ul);
	big.setValue((1ul << 40) | 1ul);
	EXPECT_EQ(bigEmissions.count, 2) << "all 64 bits count";

	Parameter<std::optional<int>> size("closeHolesSize", std::optional<int>(2));
	Emissions sizeEmissions(size);
	Properties p;
	p.setParam("closeHolesSize", std::optional<int>());
	// The stored empty optional replaces 2 and emits once. The second read changes nothing and
	// does not emit.
	size.configure(&p);
	EXPECT_FALSE(size.value().has_value());
	size.configure(&p);
	EXPECT_EQ(sizeEmissions.count, 1);
	EXPECT_EQ(size.defaultValue(), std::optional<int>(2)) << "the default stays";

	Parameter<Eigen::Vector4d> color("color", Eigen::Vector4d(1, 0, 0, 1));
	Emissions colorEmissions(color);
	color.setValue(Eigen::Vector4d(1, 0, 0, 1));
	// The same vector does not emit. Changing only the last component does.
	color.setValue(Eigen::Vector4d(1, 0, 0, 0.5));
	EXPECT_EQ(colorEmissions.count, 1);
}

TEST(Parameter, DefaultsAndReset)
{
	Owner owner;
	Parameter<double> size("size", 8.0);
	Parameter<std::optional<std::string>> name("name");
	owner.registerParameter(&size);
	owner.registerParameter(&name);
	size.setValue(2.0);
	name.setValue(std::string("x"));
	// size returns to its default 8.0. name has no default, so it keeps "x".
	owner.configureDefaults();
	EXPECT_EQ(size.value(), 8.0);
	EXPECT_EQ(name.value(), std::optional<std::string>("x")) << "without a default the value stays";
}

TEST(Parameter, MoveConstructorTakesEverythingButRegistersNowhere)
{
	Owner owner;
	Parameter<Mode> source("mode", Mode::Third);
	owner.registerParameter(&source);
	source.setValueSilently(Mode::Second);
	source.setParamType(8);
	source.setAttribute("values", "First,Second,Third");
	source.addDeprecatedName("old");

	// The moved parameter takes the name, value, default, type, attributes and deprecated names.
	// It is not registered anywhere, and the source stays in owner's list with its attributes
	// emptied.
	Parameter<Mode> moved(std::move(source));
	EXPECT_EQ(moved.name(), "mode");
	EXPECT_EQ(moved.value(), Mode::Second);
	EXPECT_EQ(moved.defaultValue(), std::optional<Mode>(Mode::Third));
	EXPECT_EQ(moved.paramType(), 8);
	EXPECT_EQ(moved.attribute("values"), std::optional<std::string>("First,Second,Third"));
	EXPECT_EQ(moved.deprecatedNames(), std::vector<std::string>{"old"});
	EXPECT_TRUE(source.attributes().empty()) << "the source gives its attributes up";
	EXPECT_EQ(moved.parent(), nullptr) << "its owner is not being copied";
	EXPECT_EQ(owner.parameters(), std::vector<ParameterBase*>{&source});

	Parameter<std::optional<std::string>> unsetSource("featureName");
	Parameter<std::optional<std::string>> unsetMoved(std::move(unsetSource));
	EXPECT_FALSE(unsetMoved.defaultValue().has_value()) << "an absent default stays absent";
}

TEST(Parameter, CopyAssignment)
{
	Parameter<Mode> target("target", Mode::First);
	target.setAttribute("tooltip", "mine");
	target.addDeprecatedName("oldTarget");
	Parameter<Mode> other("other", Mode::First);
	Emissions emissions(target);

	// Assignment takes the value, default, type and attributes but keeps the target's own name and
	// deprecated names. It emits once per assignment even when the value is unchanged.
	target = other;
	EXPECT_EQ(emissions.count, 1) << "emits also when nothing changed";
	EXPECT_EQ(target.name(), "target");
	EXPECT_TRUE(target.attributes().empty()) << "the attributes are replaced";
	EXPECT_EQ(target.deprecatedNames(), std::vector<std::string>{"oldTarget"});

	other.setValue(Mode::Third);
	other.setParamType(8);
	other.setAttribute("values", "A,B,C");
	target = other;
	EXPECT_EQ(emissions.count, 2);
	EXPECT_EQ(target.value(), Mode::Third);
	EXPECT_EQ(target.paramType(), 8);
	EXPECT_EQ(target.attribute("values"), std::optional<std::string>("A,B,C"));

	Parameter<std::optional<std::string>> withDefault("a", std::optional<std::string>("d"));
	Parameter<std::optional<std::string>> withoutDefault("b");
	withDefault = withoutDefault;
	EXPECT_FALSE(withDefault.defaultValue().has_value()) << "the default follows, also when absent";

	// The cast makes this a self-assignment. It leaves the count at 2.
	target = static_cast<Parameter<Mode>&>(target);
	EXPECT_EQ(emissions.count, 2) << "assigning itself does nothing";
}

TEST(Parameter, RegistrationAndDestruction)
{
	Owner owner;
	int ownerChanges = 0;
	SignalReceiver listener;
	owner.signalParametersChanged.connect(&listener, [&] { ++ownerChanges; });
	{
		// Passing the owner to the constructor registers the parameter. Registering size a second
		// time keeps a single entry.
		Parameter<int> count("count", 1, &owner);
		Parameter<int> size("size", 2);
		owner.registerParameter(&size);
		owner.registerParameter(&size);	// twice is once
		EXPECT_EQ(owner.parameters(), (std::vector<ParameterBase*>{&count, &size}));
		EXPECT_EQ(owner.parameter("size"), &size);
		EXPECT_EQ(size.parent(), &owner);
		// count goes from 1 to 5 and reaches the owner's signal. size.setValue(2) matches its
		// current value and does not, so ownerChanges is 1.
		count = 5;
		size.setValue(2);
		EXPECT_EQ(ownerChanges, 1);
	}
	// Both parameters unregistered themselves when their scope ended.
	EXPECT_TRUE(owner.parameters().empty()) << "destroyed parameters leave their owner";
	Parameter<int> unregistered("loose", 1);
	EXPECT_EQ(unregistered.parent(), nullptr);

	// A parameter registered with a second owner leaves the first.
	Owner second;
	Parameter<int> moving("moving", 0, &owner);
	// Registering with second takes the parameter out of owner's list. Its later change does not
	// reach owner's signal, which stays at 1.
	second.registerParameter(&moving);
	EXPECT_TRUE(owner.parameters().empty());
	EXPECT_EQ(moving.parent(), &second);
	moving.setValue(1);
	EXPECT_EQ(ownerChanges, 1);
}
