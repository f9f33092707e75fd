// DataComponentTest.cpp - clone, assign and equals of components built on their own copy, assignment
// and comparison; another type handed in is refused without any change.
#include "TestGroups.h"

#include "frame/DataComponent.h"

#include <gtest/gtest.h>

using namespace Tervanix;
using namespace Tervanix::Testing;

namespace
{
	// Options relies on its defaulted copy constructor and copy assignment. The tests expect clone
	// and assign to carry the nested group's values through them, and to give the copy or target
	// its own registered group.
	struct Options : DataComponent<Options>
	{
		Options() { registerParameter(&group); }
		Options(const Options&) = default;
		Options& operator=(const Options&) = default;

		std::string id() const override { return "Options"; }
		// Writes both objects' configurations into fresh Properties and compares those. Two
		// Options are therefore equal exactly when every registered parameter, the nested group
		// included, writes the same values.
		bool operator==(const Options& other) const
		{
			Properties a;
			Properties b;
			configuration(&a);
			other.configuration(&b);
			return a == b;
		}

		SubProperty<Group> group{"group", Group()};
	};

	// Shares the id "Options" and compares equal to anything of its own type. When assign or
	// equals refuse it below, the refusal cannot come from the id or the values, only from the
	// dynamic type.
	struct OtherOptions : DataComponent<OtherOptions>
	{
		std::string id() const override { return "Options"; }
		bool operator==(const OtherOptions&) const { return true; }
	};

	// Adds nothing to Options. The test expects assign and equals to accept it through its Options
	// part.
	struct DerivedOptions : Options
	{
	};
}

TEST(DataComponent, CloneIsAnIndependentCopy)
{
	Options source;
	source.group->count.setValue(4);
	// clone hands back the base type, so the cast below checks that the dynamic type survived.
	std::unique_ptr<DataComponentBase> clone = source.clone();
	ASSERT_NE(clone, nullptr);
	auto* options = dynamic_cast<Options*>(clone.get());
	ASSERT_NE(options, nullptr);
	EXPECT_TRUE(clone->equals(source));
	// The clone's list holds its own group member, not the source's, so the two change
	// independently.
	EXPECT_EQ(options->parameters(), std::vector<ParameterBase*>{&options->group});

	Emissions cloneChanges(options->signalParametersChanged);
	Emissions sourceChanges(source.signalParametersChanged);
	// The change reaches only the clone's signal: counts 1 and 0. The values now differ, so equals
	// turns false.
	options->group->count.setValue(5);
	EXPECT_EQ(source.group->count.value(), 4);
	EXPECT_EQ(cloneChanges.count, 1);
	EXPECT_EQ(sourceChanges.count, 0);
	EXPECT_FALSE(clone->equals(source));
}

TEST(DataComponent, AssignAndEqualsTestTheDynamicType)
{
	Options target;
	target.group->count.setValue(2);
	Options source;
	source.group->count.setValue(3);
	EXPECT_FALSE(target.equals(source));
	EXPECT_TRUE(target.assign(source));
	EXPECT_EQ(target.group->count.value(), 3);
	EXPECT_TRUE(target.equals(source));
	EXPECT_TRUE(target.assign(target)) << "assigning itself is harmless";

	// Another type with the same id: refused, nothing changes, no signal.
	OtherOptions other;
	Emissions changes(target.signalParametersChanged);
	// Refused: assign returns false, the count stays 3 and no change signal goes out.
	EXPECT_FALSE(target.assign(other));
	EXPECT_FALSE(target.equals(other));
	EXPECT_FALSE(other.equals(target));
	EXPECT_FALSE(other.assign(target));
	EXPECT_EQ(target.group->count.value(), 3);
	EXPECT_EQ(changes.count, 0);

	// A subclass is still an Options: its Options part is taken.
	DerivedOptions derived;
	derived.group->count.setValue(9);
	// Takes 9 from the Options part of the subclass.
	EXPECT_TRUE(target.assign(derived));
	EXPECT_EQ(target.group->count.value(), 9);
	EXPECT_TRUE(target.equals(derived));
}
