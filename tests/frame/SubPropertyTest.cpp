// SubPropertyTest.cpp - a group of parameters behaving towards its owner like one parameter: nested
// property sets, one change signal per change, assignment and copies that follow their own group.
#include "TestGroups.h"

#include <gtest/gtest.h>

using namespace Tervanix;
using namespace Tervanix::Testing;

TEST(SubProperty, ChangesInsideTheGroupReachTheOwner)
{
	Owner owner;
	// The group's signal fires once, because the second setValue(5) changes nothing. The owner's
	// signal counts the changes in both groups: 2.
	Emissions sub(owner.first.signalValueChanged);
	Emissions all(owner.signalParametersChanged);
	owner.first->count.setValue(5);
	owner.first->count.setValue(5);
	owner.second.value().label.setValue("b");
	EXPECT_EQ(sub.count, 1);
	EXPECT_EQ(all.count, 2);
	EXPECT_EQ(owner.parameters(), (std::vector<ParameterBase*>{&owner.first, &owner.second}));
	EXPECT_EQ(owner.first.parent(), &owner);
	EXPECT_EQ(owner.first.name(), "first");
}

TEST(SubProperty, ConfigureReadsOnlyTheNestedSet)
{
	Owner owner;
	Emissions first(owner.first.signalValueChanged);
	Emissions second(owner.second.signalValueChanged);

	Properties p;
	// The group reads only its nested set "first", so this top-level key leaves count at 1.
	p.setParam("count", 9);	// at the top: not the group's
	owner.configure(&p);
	EXPECT_EQ(owner.first->count.value(), 1);
	EXPECT_EQ(first.count + second.count, 0);

	Properties* nested = p.subProperties("first", true);
	// The missing keys leave count and scale unchanged. Only label changes, giving one emission of
	// the group's signal.
	nested->setParam("label", std::string("z"));	// "count" and "scale" missing
	owner.configure(&p);
	EXPECT_EQ(owner.first->label.value(), "z");
	EXPECT_EQ(owner.first->count.value(), 1);
	EXPECT_EQ(owner.first->scale.value(), 1.0);
	EXPECT_EQ(first.count, 1);
	EXPECT_EQ(second.count, 0) << "the set of another sub-property changes nothing here";

	// A null store does nothing here either, so the count stays 1.
	owner.first.configure(nullptr);
	owner.first.configuration(nullptr);
	EXPECT_EQ(first.count, 1);
}

TEST(SubProperty, ConfigurationWritesOneNestedSetWithTheAttributes)
{
	Owner owner;
	owner.second.setAttribute("tooltip", "Second group");
	owner.second.setAttribute("hidden", "true");
	Properties p;
	owner.configuration(&p);

	// One nested set is written per sub-property, in registration order, with no top-level params.
	// A group's attributes go on its nested set, sorted by key: "hidden" before "tooltip".
	const auto nested = p.subPropertiesList();
	ASSERT_EQ(nested.size(), 2u);
	EXPECT_EQ(nested[0]->name(), "first");
	EXPECT_EQ(nested[1]->name(), "second");
	EXPECT_TRUE(p.params().empty());
	EXPECT_EQ(nested[0]->paramNames(), (std::vector<std::string>{"count", "label", "scale"}));
	EXPECT_TRUE(nested[0]->attributes().empty());
	EXPECT_EQ(nested[1]->attributes(), (std::vector<PropertiesDetail::Attribute>{{"hidden", "true"}, {"tooltip", "Second group"}}));
	// The nested entry for scale carries its own type and attributes, as a plain parameter's entry
	// does.
	EXPECT_EQ(nested[0]->paramType("scale"), 7);
	EXPECT_EQ(nested[0]->paramAttribute("scale", "min"), std::optional<std::string>("0"));

	// Written again into the same set: into the nested sets that are there, not beside them.
	owner.first->count.setValue(4);
	// A second write goes into the nested sets already there, so there are still two, now holding
	// count 4.
	owner.configuration(&p);
	ASSERT_EQ(p.subPropertiesList().size(), 2u);
	EXPECT_EQ(p.subProperties("first")->paramOr("count", 0), 4);

	// Read back by a fresh owner: the same options.
	Owner readBack;
	readBack.configure(&p);
	Properties again;
	readBack.configuration(&again);
	// A fresh owner that reads p writes back a "first" set that compares equal.
	EXPECT_TRUE(p.subProperties("first")->compareWith(*again.subProperties("first")));
}

TEST(SubProperty, AssignmentEmitsOnceAndFollowsTheGroupAfterwards)
{
	Owner owner;
	Emissions first(owner.first.signalValueChanged);
	Emissions all(owner.signalParametersChanged);

	// Self-assignment emits nothing.
	owner.first = owner.first;
	EXPECT_EQ(first.count, 0) << "assigning itself does nothing";

	// As with a plain parameter, assignment emits even when the values are equal. The group keeps
	// its own name.
	owner.first = owner.second;	// equal values
	EXPECT_EQ(first.count, 1);
	EXPECT_EQ(all.count, 1);
	EXPECT_EQ(owner.first.name(), "first");

	owner.second->count.setValue(3);
	owner.second->label.setValue("c");
	owner.second.setAttribute("tooltip", "t");
	first.count = 0;
	// count, label and the tooltip attribute all change, yet the group's signal fires once.
	owner.first = owner.second;
	EXPECT_EQ(first.count, 1) << "three changed parameters, one emission";
	EXPECT_EQ(owner.first->count.value(), 3);
	EXPECT_EQ(owner.first->label.value(), "c");
	EXPECT_EQ(owner.first.attribute("tooltip"), std::optional<std::string>("t"));

	// After the assignment, first still listens to its own group exactly once: one more emission,
	// and second's scale is untouched.
	owner.first->scale.setValue(2.0);
	EXPECT_EQ(first.count, 2) << "connected again, once";
	EXPECT_EQ(owner.second->scale.value(), 1.0);
}

TEST(SubProperty, CopyFollowsItsOwnGroup)
{
	Owner owner;
	owner.first->count.setValue(7);
	owner.first.setAttribute("tooltip", "t");
	// The copy has no parent, and owner still lists its two sub-properties. The copy's group lists
	// its own three parameters, not the source's.
	SubProperty<Group> copy(owner.first);
	EXPECT_EQ(copy.name(), "first");
	EXPECT_EQ(copy->count.value(), 7);
	EXPECT_EQ(copy.attribute("tooltip"), std::optional<std::string>("t"));
	EXPECT_EQ(copy.parent(), nullptr) << "the owner is not being copied";
	EXPECT_EQ(owner.parameters().size(), 2u);
	EXPECT_EQ(copy->parameters(), (std::vector<ParameterBase*>{&copy->count, &copy->label, &copy->scale}));

	Emissions copyEmissions(copy.signalValueChanged);
	Emissions sourceEmissions(owner.first.signalValueChanged);
	// Each signal counts only its own group's change, and the copy keeps 8 while the source gets
	// 9.
	copy->count.setValue(8);
	owner.first->count.setValue(9);
	EXPECT_EQ(copyEmissions.count, 1);
	EXPECT_EQ(sourceEmissions.count, 1);
	EXPECT_EQ(copy->count.value(), 8);
}

TEST(SubProperty, DestructionLeavesTheOwner)
{
	Configurable owner;
	{
		// Registered by hand. At the end of this scope it unregisters, so the owner is left empty
		// and writes an empty configuration.
		SubProperty<Group> group("group", Group());
		owner.registerParameter(&group);
		EXPECT_EQ(owner.parameters().size(), 1u);
		owner.configureDefaults();
	}
	EXPECT_TRUE(owner.parameters().empty());
	Properties p;
	owner.configuration(&p);
	EXPECT_TRUE(p.isEmpty());
}

TEST(SubProperty, ResetToDefaultResetsTheGroup)
{
	Owner owner;
	owner.first->count.setValue(4);
	owner.second->label.setValue("q");
	// configureDefaults resets every parameter inside both groups, giving count 1 and label "a".
	owner.configureDefaults();
	EXPECT_EQ(owner.first->count.value(), 1);
	EXPECT_EQ(owner.second->label.value(), "a");
}
