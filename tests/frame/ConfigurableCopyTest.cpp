// ConfigurableCopyTest.cpp - copies and moves of a configurable with sub-property groups own their
// parameters: the source may go, and the copy keeps working on itself alone.
#include "TestGroups.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Tervanix;
using namespace Tervanix::Testing;

namespace
{
	/// Every registered parameter lies inside the object, and names it as its parent.
	template <typename C>
	void expectParametersInside(const C& object)
	{
		const auto* begin = reinterpret_cast<const char*>(&object);
		const auto* end = begin + sizeof(C);
		for (ParameterBase* p : object.parameters())
		{
			const auto* at = reinterpret_cast<const char*>(p);
			EXPECT_TRUE(at >= begin && at < end) << p->name() << " points outside the object";
			EXPECT_EQ(p->parent(), static_cast<const Configurable*>(&object));
		}
	}

	/// Copies one group and makes the other anew: its copy leaves work undone for the bookkeeping.
	struct PartialOwner : Configurable
	{
		PartialOwner()
		{
			registerParameter(&copied);
			registerParameter(&remade);
		}
		PartialOwner(const PartialOwner& other)
			: Configurable(other)
			, copied(other.copied)
		{
			registerParameter(&remade);
		}

		SubProperty<Group> copied{"copied", Group()};
		SubProperty<Group> remade{"remade", Group()};
	};
}

TEST(ConfigurableCopy, CopyOutlivesItsSource)
{
	auto source = std::make_unique<Owner>();
	source->first->count.setValue(3);
	source->second.setAttribute("tooltip", "t");
	Owner copy(*source);
	source.reset();

	ASSERT_EQ(copy.parameters(), (std::vector<ParameterBase*>{&copy.first, &copy.second}));
	expectParametersInside(copy);
	expectParametersInside(copy.first.value());
	EXPECT_EQ(copy.first->count.value(), 3);
	EXPECT_EQ(copy.second.attribute("tooltip"), std::optional<std::string>("t"));

	Emissions changes(copy.signalParametersChanged);
	Properties p;
	p.subProperties("first", true)->setParam("count", 6);
	copy.configure(&p);
	copy.second->label.setValue("x");
	EXPECT_EQ(copy.first->count.value(), 6);
	EXPECT_EQ(changes.count, 2);

	Properties out;
	copy.configuration(&out);
	EXPECT_EQ(out.subProperties("first")->paramOr("count", 0), 6);
	EXPECT_EQ(out.subProperties("second")->paramOr("label", std::string()), "x");
}

TEST(ConfigurableCopy, MovedOwnerOutlivesItsSource)
{
	auto source = std::make_unique<Owner>();
	source->second->scale.setValue(2.5);
	Owner moved(std::move(*source));
	// The moved-from object stays whole and keeps its own parameters.
	EXPECT_EQ(source->parameters(), (std::vector<ParameterBase*>{&source->first, &source->second}));
	source.reset();

	expectParametersInside(moved);
	expectParametersInside(moved.second.value());
	EXPECT_EQ(moved.second->scale.value(), 2.5);
	Emissions changes(moved.signalParametersChanged);
	moved.first->count.setValue(2);
	moved.configureDefaults();
	EXPECT_EQ(moved.second->scale.value(), 1.0);
	EXPECT_EQ(changes.count, 3);
}

TEST(ConfigurableCopy, ChainOfCopiesEachOwnsItself)
{
	Owner a;
	a.first->count.setValue(2);
	auto b = std::make_unique<Owner>(a);
	auto c = std::make_unique<Owner>(*b);
	b.reset();
	Owner d(std::move(*c));
	c.reset();
	expectParametersInside(d);
	EXPECT_EQ(d.first->count.value(), 2);
	d.first->count.setValue(5);
	EXPECT_EQ(a.first->count.value(), 2);
	expectParametersInside(a);
}

TEST(ConfigurableCopy, ParametersCopiedOnTheirOwnJoinNoUnrelatedObject)
{
	PartialOwner source;
	source.remade->count.setValue(4);
	{
		PartialOwner copy(source);	// leaves its bookkeeping unfinished: "remade" was not copied
		expectParametersInside(copy);
		EXPECT_EQ(copy.parameters().size(), 2u);

		// A sub-property copied from the source on its own, while that copy lives, stays unowned.
		SubProperty<Group> loose(source.remade);
		EXPECT_EQ(loose.parent(), nullptr);
		EXPECT_EQ(copy.parameters().size(), 2u);
		EXPECT_EQ(loose->count.value(), 4);
	}
	expectParametersInside(source);
}
