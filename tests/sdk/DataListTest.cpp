// DataListTest.cpp - picking entries of one type out of data lists and taking owned ones back out.
#include "sdk/lib/DataList.h"

#include <gtest/gtest.h>

using namespace Tervanix;

namespace
{
	// Keeps Data's kind. Tree derives from it and changes the kind, so filtering by type and
	// filtering by kind can give different results.
	struct Shape : Data
	{
		using Data::Data;
	};

	struct Tree : Shape
	{
		using Shape::Shape;
		Kind kind() const override { return POINTSET; }
	};

	struct Picture : Data
	{
		using Data::Data;
		Kind kind() const override { return IMAGE; }
	};

	// Collects names by index through get, to compare an OwningDataList's contents and order.
	std::vector<std::string> names(const OwningDataList& list)
	{
		std::vector<std::string> result;
		for (std::size_t i = 0; i < list.size(); ++i)
			result.push_back(list.get(i)->name());
		return result;
	}

	// Does the same for any vector of pointer-like elements, such as the results of getAll or
	// extractAll.
	template <typename T>
	std::vector<std::string> names(const std::vector<T>& list)
	{
		std::vector<std::string> result;
		for (const auto& d : list)
			result.push_back(d->name());
		return result;
	}

	// Builds a list from letter and name pairs: 's' makes a Shape, 't' a Tree, and any other
	// letter a Picture.
	OwningDataList makeList(const std::vector<std::pair<char, std::string>>& entries)
	{
		OwningDataList list;
		for (const auto& [type, name] : entries)
		{
			if (type == 's')
				list.add(std::make_unique<Shape>(name));
			else if (type == 't')
				list.add(std::make_unique<Tree>(name));
			else
				list.add(std::make_unique<Picture>(name));
		}
		return list;
	}
}

TEST(DataList, GetAllByTypeAndKind)
{
	Picture image("image");
	Shape a("A");
	Tree b("B");
	// A non-owning list over stack objects, with a null entry first to show that getAll skips it.
	const DataList list{nullptr, &image, &a, &b};

	EXPECT_EQ(names(list.getAll<Shape>()), (std::vector<std::string>{"A", "B"})) << "subclasses count, null entries never do";
	// The kind narrows the type filter: A is a Shape but keeps Data's kind, so only B, a POINTSET,
	// passes.
	EXPECT_EQ(names(list.getAll<Shape>(Data::POINTSET)), (std::vector<std::string>{"B"}));
	EXPECT_EQ(names(list.getAll<Data>(Data::IMAGE)), (std::vector<std::string>{"image"}));
	EXPECT_TRUE(list.getAll<Tree>(Data::IMAGE).empty());
	EXPECT_TRUE(DataList().getAll<Shape>().empty());
	const DataList withoutPictures{&a, nullptr, &b};
	// When no entry is a Picture, the result is empty rather than an error.
	EXPECT_TRUE(withoutPictures.getAll<Picture>().empty());
}

TEST(OwningDataList, FromVectorTakesEverythingInOrder)
{
	std::vector<std::unique_ptr<Shape>> empty;
	EXPECT_TRUE(OwningDataList(std::move(empty)).empty());

	std::vector<std::unique_ptr<Shape>> results;
	results.push_back(std::make_unique<Shape>("P1"));
	results.push_back(nullptr);	// an empty slot is handed to add, which ignores it
	results.push_back(std::make_unique<Tree>("P2"));
	// Construction moves the pointers out in order and leaves results empty. The null slot is not
	// stored.
	OwningDataList list(std::move(results));
	EXPECT_TRUE(results.empty());
	EXPECT_EQ(names(list), (std::vector<std::string>{"P1", "P2"}));

	list.add(nullptr);
	EXPECT_EQ(list.size(), 2u);
	// dataList() mirrors the owned entries one for one.
	EXPECT_EQ(list.dataList().size(), 2u);
}

TEST(OwningDataList, ExtractFirst)
{
	OwningDataList list = makeList({{'p', "image"}, {'s', "A"}, {'t', "B"}});
	// The first Shape is A, after the Picture. It leaves the list, and the others keep their
	// order.
	std::unique_ptr<Shape> a = list.extractFirst<Shape>();
	ASSERT_NE(a, nullptr);
	EXPECT_EQ(a->name(), "A");
	EXPECT_EQ(names(list), (std::vector<std::string>{"image", "B"}));

	std::unique_ptr<Shape> b = list.extractFirst<Shape>(Data::POINTSET);
	ASSERT_NE(b, nullptr);
	EXPECT_EQ(b->name(), "B");
	// B has already been taken, so no Tree is left and the result is null.
	EXPECT_EQ(list.extractFirst<Tree>(), nullptr);
	EXPECT_EQ(names(list), (std::vector<std::string>{"image"}));
}

TEST(OwningDataList, ExtractAll)
{
	OwningDataList list = makeList({{'s', "A"}, {'p', "x"}, {'t', "B"}, {'p', "y"}});
	// Every Shape leaves in list order, Trees included; the Pictures stay behind, also in order.
	const auto shapes = list.extractAll<Shape>();
	EXPECT_EQ(names(shapes), (std::vector<std::string>{"A", "B"}));
	EXPECT_EQ(names(list), (std::vector<std::string>{"x", "y"}));
	EXPECT_TRUE(list.extractAll<Shape>().empty());

	OwningDataList kinds = makeList({{'s', "A"}, {'t', "B"}, {'s', "C"}});
	// With POINTSET only B qualifies, so A and C stay in place.
	EXPECT_EQ(names(kinds.extractAll<Shape>(Data::POINTSET)), (std::vector<std::string>{"B"}));
	EXPECT_EQ(names(kinds), (std::vector<std::string>{"A", "C"}));

	OwningDataList none;
	EXPECT_TRUE(none.extractAll<Shape>().empty());
}

TEST(Container, ExtractIfKeepsBothOrders)
{
	std::vector<int> values{1, 2, 3, 4, 5, 6, 7};
	// Matches move out in order and the rest close up in their order: 1 to 7 split into 2 4 6 and
	// 1 3 5 7.
	const auto even = Container::extractIf(values, [](int v) { return v % 2 == 0; });
	EXPECT_EQ(even, (std::vector<int>{2, 4, 6}));
	EXPECT_EQ(values, (std::vector<int>{1, 3, 5, 7}));
	// A predicate that matches nothing returns an empty vector and leaves all four values in
	// place.
	EXPECT_TRUE(Container::extractIf(values, [](int) { return false; }).empty());
	EXPECT_EQ(values.size(), 4u);
}
