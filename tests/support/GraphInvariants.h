// GraphInvariants.h - one checker for the storage rules of a Graph, for any test or fuzzer.
#pragma once

#include "graph/Graph.h"
#include "support/SourceLocation.h"

#include <gtest/gtest.h>

#include <string>

namespace Tervanix
{
	/// Empty when the graph keeps every storage rule of its node store (see Graph.h): ids and
	/// maxNodeId, symmetric adjacency, engaged copies and markers by graph type, self loops, feature
	/// counts. Otherwise one line per broken rule (the first few of them), naming the nodes.
	std::string graphInvariantViolations(const Graph& graph);

	/// For EXPECT_TRUE / ASSERT_TRUE: fails with the violations as its message.
	::testing::AssertionResult keepsGraphInvariants(const Graph& graph);

	/// Adds a non-fatal failure listing the violations, if there are any, at the caller's line.
	void expectGraphInvariants(const Graph& graph, SourceLocation where = SourceLocation::current());

	/// For EXPECT_TRUE: type, dimension, maxNodeId, both descriptor lists and every node with its
	/// adjacency (markers included) are equal; the message names the first difference. The Data part
	/// (name, matrix, components) is not compared.
	::testing::AssertionResult sameGraphContent(const Graph& expected, const Graph& actual);
}
