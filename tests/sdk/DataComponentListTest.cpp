// DataComponentListTest.cpp - finding, adding (once per dynamic type) and creating components.
#include "frame/DataComponent.h"
#include "sdk/core/Properties.h"
#include "sdk/lib/Data.h"
#include "sdk/lib/DataComponentList.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Tervanix;

namespace
{
	// Equality compares only value, so two Comps holding the same number count as equal.
	struct Comp : DataComponent<Comp>
	{
		explicit Comp(int v = 0)
			: value(v)
		{
		}
		std::string id() const override { return "Comp"; }
		bool operator==(const Comp& other) const { return value == other.value; }
		int value;
	};

	/// Is a Comp, but not of dynamic type Comp.
	struct DerivedComp : Comp
	{
		using Comp::Comp;
	};

	// A temporary component with two values, used to see whether a later add or getOrCreate
	// changed it. The defaults let getOrCreate<Temp>() be called without arguments.
	struct Temp : TemporaryDataComponent
	{
		Temp(int entries = 256, double maximum = 1.0)
			: entries(entries)
			, maximum(maximum)
		{
		}
		int entries;
		double maximum;
	};

	// Counts setParent calls and keeps the owner it was given. This lets the tests tell an
	// appended component, which learns the list's owning Data, from one whose values were only
	// assigned into it.
	struct WithParent : DataComponent<WithParent>, DataComponentWithParentInterface
	{
		WithParent() = default;
		WithParent(const WithParent&) = default;
		/// Values only: the owner it was told stays.
		WithParent& operator=(const WithParent&) { return *this; }
		std::string id() const override { return "WithParent"; }
		bool operator==(const WithParent&) const { return true; }
		void setParent(Data* owner) override
		{
			parent = owner;
			++calls;
		}
		Data* parent = nullptr;
		int calls = 0;
	};

	// The constructor always throws, so getOrCreate<Throwing> fails while building the component.
	struct Throwing : DataComponent<Throwing>
	{
		Throwing() { throw std::runtime_error("cannot make"); }
		std::string id() const override { return "Throwing"; }
		bool operator==(const Throwing&) const { return true; }
	};

	/// Counts the emissions of a list's change signal.
	struct ChangeCounter : SignalReceiver
	{
		explicit ChangeCounter(const DataComponentList& list)
		{
			// Connects with this object as receiver; each emission of signalComponentsChanged
			// increments count.
			list.signalComponentsChanged.connect(this, [this] { ++count; });
		}
		int count = 0;
	};
}

// The host matches the types of its own scripted components by id, whatever their C++ type.
struct PyDataComponentA : DataComponent<PyDataComponentA>
{
	explicit PyDataComponentA(int v = 0)
		: value(v)
	{
	}
	std::string id() const override { return "py"; }
	bool operator==(const PyDataComponentA& other) const { return value == other.value; }
	int value;
};

// Has the same id "py" as PyDataComponentA but is another C++ type with other values, so the list
// must never assign one into the other.
struct PyDataComponentB : DataComponent<PyDataComponentB>
{
	explicit PyDataComponentB(std::string t = {})
		: text(std::move(t))
	{
	}
	std::string id() const override { return "py"; }
	bool operator==(const PyDataComponentB& other) const { return text == other.text; }
	std::string text;
};

TEST(DataComponentList, GetFindsExactlyTheDynamicType)
{
	DataComponentList list;
	EXPECT_EQ(list.get<Comp>(), nullptr);
	// DerivedComp's dynamic type is not Comp, even though it gets DataComponent<Comp> through
	// Comp. The list keys on the exact dynamic type, so only get<DerivedComp> finds it.
	list.add(std::make_unique<DerivedComp>(5));
	EXPECT_EQ(list.get<Comp>(), nullptr) << "a subclass is not the type sought";
	ASSERT_NE(list.get<DerivedComp>(), nullptr);
	EXPECT_EQ(list.get<DerivedComp>()->value, 5);
	// Because the key is the exact dynamic type, a Comp can sit beside the DerivedComp, and the
	// size goes to 2.
	list.add(std::make_unique<Comp>(1));
	EXPECT_EQ(list.size(), 2u);
	EXPECT_EQ(list.get<Comp>()->value, 1);
}

TEST(DataComponentList, AddAssignsIntoThePresentComponentOfItsType)
{
	Data owner;
	// A list taken from a Data has that Data as owner, which the WithParent steps below check.
	DataComponentList& list = owner.components();
	ChangeCounter changes(list);

	// An empty pointer is refused with nullptr and changes neither the size nor the signal count.
	EXPECT_EQ(list.add(std::unique_ptr<Comp>()), nullptr);
	EXPECT_EQ(list.size(), 0u);
	EXPECT_EQ(changes.count, 0);

	Comp* first = list.add(std::make_unique<Comp>(1));
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(changes.count, 1);

	// Same dynamic type again: the list copies the new values into the present object, returns its
	// address and drops the new one, so the list itself does not change.
	Comp* again = list.add(std::make_unique<Comp>(2));
	EXPECT_EQ(again, first);
	EXPECT_EQ(first->value, 2) << "the present component takes the new values";
	EXPECT_EQ(list.size(), 1u);
	EXPECT_EQ(changes.count, 1) << "assigning is no change of the list";

	// A temporary component cannot be assigned: the present one stays as it is.
	Temp* temp = list.add(std::make_unique<Temp>(16, 4.0));
	// Temp's assign refuses, so the list returns the first Temp, still holding 16 and 4.0.
	Temp* temp2 = list.add(std::make_unique<Temp>(8, 2.0));
	EXPECT_EQ(temp2, temp);
	EXPECT_EQ(temp->entries, 16);
	EXPECT_EQ(temp->maximum, 4.0);
	EXPECT_EQ(list.size(), 2u);

	// Only an appended component learns its owner, once.
	WithParent* withParent = list.add(std::make_unique<WithParent>());
	// The second WithParent is only assigned, and its operator= copies nothing. So parent and
	// calls keep what the first append set.
	EXPECT_EQ(list.add(std::make_unique<WithParent>()), withParent);
	EXPECT_EQ(withParent->parent, &owner);
	EXPECT_EQ(withParent->calls, 1);
	// Three appends emitted the signal: the Comp, the Temp and the first WithParent.
	EXPECT_EQ(changes.count, 3);
}

TEST(DataComponentList, GetOrCreate)
{
	DataComponentList list;
	ChangeCounter changes(list);

	// No Temp is present yet, so 32 and 9.0 go to the new component and the list signals once.
	Temp& made = list.getOrCreate<Temp>(32, 9.0);
	EXPECT_EQ(list.size(), 1u);
	EXPECT_EQ(changes.count, 1);
	EXPECT_EQ(made.entries, 32);

	Temp& found = list.getOrCreate<Temp>(64, 1.0);
	EXPECT_EQ(&found, &made);
	EXPECT_EQ(found.entries, 32) << "the arguments are not applied to a present component";
	EXPECT_EQ(found.maximum, 9.0);
	EXPECT_EQ(changes.count, 1);

	// A failing constructor leaves the list as it was.
	EXPECT_THROW(list.getOrCreate<Throwing>(), std::runtime_error);
	// After the throw, size and signal count are still those left by the Temp: 1 and 1.
	EXPECT_EQ(list.size(), 1u);
	EXPECT_EQ(changes.count, 1);
}

TEST(DataComponentList, ComponentsMatchedByIdOfAnotherTypeAreNeverMixedUp)
{
	DataComponentList list;
	PyDataComponentA* a = list.add(std::make_unique<PyDataComponentA>(7));
	ASSERT_NE(a, nullptr);

	// Same id, other type: the present one refuses the values and is not handed out as the other type.
	EXPECT_EQ(list.add(std::make_unique<PyDataComponentB>("text")), nullptr);
	EXPECT_EQ(a->value, 7);
	EXPECT_EQ(list.size(), 1u);
	// The id "py" is taken by a PyDataComponentA, so getOrCreate throws std::logic_error. It
	// neither returns that object as a B nor adds a second one.
	EXPECT_THROW(list.getOrCreate<PyDataComponentB>("x"), std::logic_error);
	EXPECT_EQ(list.size(), 1u);

	// Same id, same type: assigned as usual.
	EXPECT_EQ(list.add(std::make_unique<PyDataComponentA>(8)), a);
	EXPECT_EQ(a->value, 8);
}

TEST(DataComponentList, CopiedDataCarriesClonesButNoTemporaryComponents)
{
	Data source("source");
	source.components().add(std::make_unique<Comp>(3));
	source.components().add(std::make_unique<Temp>());
	// Copying Data clones only the persistent components; the Temp is left out, so one component
	// arrives.
	Data copy(source);
	ASSERT_EQ(copy.components().size(), 1u);
	Comp* cloned = copy.components().get<Comp>();
	ASSERT_NE(cloned, nullptr);
	EXPECT_NE(cloned, source.components().get<Comp>());
	// Changing the clone leaves the source at 3, so the copy holds an object of its own.
	cloned->value = 4;
	EXPECT_EQ(source.components().get<Comp>()->value, 3);
	EXPECT_EQ(copy.components().owner(), &copy);

	// remove reports whether the component was found; the second call finds nothing.
	EXPECT_TRUE(copy.components().remove(cloned));
	EXPECT_FALSE(copy.components().remove(cloned));
	EXPECT_EQ(copy.components().size(), 0u);
}

TEST(TemporaryDataComponent, NeitherStoredCopiedNorCompared)
{
	Temp a(1, 1.0);
	Temp b(2, 2.0);
	// Temporary components always compare equal, are never cloned and refuse assign, so they take
	// no part in copying Data or in add's merging.
	EXPECT_TRUE(a.equals(b));
	EXPECT_EQ(a.clone(), nullptr);
	EXPECT_FALSE(a.assign(b));
	EXPECT_EQ(a.entries, 1);
	EXPECT_EQ(a.id(), "");
	Properties p;
	// configuration writes nothing into the properties, and configure must simply accept them.
	a.configuration(&p);
	EXPECT_TRUE(p.isEmpty());
	a.configure(&p);
}
