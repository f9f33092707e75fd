// ResultTest.cpp - a value or its failure message, and the fixed-text errors thrown from one place.
#include "graph/GraphErrors.h"
#include "graph/Result.h"
#include "tests/support/GraphBuilders.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

using namespace Tervanix;

// A Result made from a value converts to true and holds an empty message. failure(msg) converts to
// false and keeps msg.
TEST(Result, CarriesTheValueOrTheMessage)
{
	const Result<int> seven = 7;
	ASSERT_TRUE(seven);
	EXPECT_EQ(seven.value(), 7);
	EXPECT_TRUE(seven.message().empty());

	const auto failed = Result<std::unique_ptr<int>>::failure("expected a label image, found a mesh");
	EXPECT_FALSE(failed);
	EXPECT_EQ(failed.message(), "expected a label image, found a mesh");
	// value() on a failure throws logic_error, whose text is "no value: " followed by the message.
	try
	{
		(void)failed.value();
		ADD_FAILURE() << "a failure has no value";
	}
	catch (const std::logic_error& e)
	{
		EXPECT_EQ(std::string(e.what()), "no value: expected a label image, found a mesh");
	}
	// valueOr gives the fallback in place of a failure's missing value.
	EXPECT_EQ(Result<int>::failure("no").valueOr(-1), -1);
}

TEST(GraphErrors, FixedTextsAndTypes)
{
	try
	{
		// The thrown text matches the standard map lookup's "map::at".
		throwMissingEntry();
	}
	catch (const std::out_of_range& e)
	{
		EXPECT_EQ(std::string(e.what()), "map::at");
	}
	const Graph g = makeNumberedGraph(Graph::Type::Undirected, 2, {{1, 2}});
	// A feature the graph carries gives its index. A missing one throws bad_optional_access.
	EXPECT_EQ(requireEdgeFeatureIdx(g, "diameter"), 0);
	EXPECT_THROW(requireEdgeFeatureIdx(g, "length"), std::bad_optional_access);
}
