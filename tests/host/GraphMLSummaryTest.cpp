// GraphMLSummaryTest.cpp - the summary extract prints, read from GraphML files of other writers too:
// data found through key names or bare key ids, values that are no number, broken files.
#include "host/GraphMLSummary.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

using Tervanix::Host::GraphMLSummary;

namespace
{
	GraphMLSummary summaryOf(const std::string& body)
	{
		const std::filesystem::path path = std::filesystem::temp_directory_path() / ("tvx-summary-" + std::to_string(::getpid()) + ".graphml");
		std::ofstream(path) << "<?xml version=\"1.0\"?>\n<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\n" << body << "</graphml>\n";
		const GraphMLSummary s = GraphMLSummary::read(path.string());
		std::filesystem::remove(path);
		return s;
	}
}

TEST(GraphMLSummary, ReadsPositionsLengthsAndDiametersByKeyName)
{
	// A path a-b-c and a lone edge d-e. Keys k0..k2 name x and y; the edge a-b has a length, b-c
	// is measured from its ends, d-e's length is no number (also measured) and its diameter is
	// out of range, which leaves the earlier value of the same key.
	const GraphMLSummary s = summaryOf(
		"<key id=\"k0\" for=\"node\" attr.name=\"x\" attr.type=\"double\"/>\n"
		"<key id=\"k1\" for=\"node\" attr.name=\"y\" attr.type=\"double\"/>\n"
		"<key id=\"k2\" for=\"edge\" attr.name=\"length\" attr.type=\"double\"/>\n"
		"<key id=\"k3\" for=\"edge\" attr.name=\"diameter\" attr.type=\"double\"/>\n"
		"<graph edgedefault=\"undirected\">\n"
		"<node id=\"a\"><data key=\"k0\">0</data><data key=\"k1\">0</data></node>\n"
		"<node id=\"b\"><data key=\"k0\">3</data><data key=\"k1\">0</data></node>\n"
		"<node id=\"c\"><data key=\"k0\">3</data><data key=\"k1\"> 4</data></node>\n"
		"<edge source=\"a\" target=\"b\"><data key=\"k2\">10</data><data key=\"k3\">1.5</data></edge>\n"
		"<edge source=\"b\" target=\"c\"><data key=\"k3\">0.25</data></edge>\n"
		"<edge source=\"d\" target=\"e\"><data key=\"k2\">long</data><data key=\"k3\">2</data><data key=\"k3\">1e999</data></edge>\n"
		"<node id=\"d\"><data key=\"k0\">0</data><data key=\"y\">1</data></node>\n"
		"<node id=\"e\"><data key=\"x\">0</data><data key=\"y\">3</data></node>\n"
		"</graph>\n");
	EXPECT_EQ(s.nodes, 5);
	EXPECT_EQ(s.edges, 3);
	EXPECT_EQ(s.components, 2);
	EXPECT_EQ(s.cycles, 0);
	EXPECT_EQ(s.endPoints, 4);
	EXPECT_EQ(s.branchPoints, 0);
	// 10 + |b - c| = 4 + |d - e| = 2 (y read through the bare key id "y").
	EXPECT_DOUBLE_EQ(s.totalLength, 16.0);
	ASSERT_TRUE(s.minDiameter && s.maxDiameter);
	EXPECT_DOUBLE_EQ(*s.minDiameter, 0.25);
	EXPECT_DOUBLE_EQ(*s.maxDiameter, 2.0);
}

TEST(GraphMLSummary, BrokenFilesAreRefusedByName)
{
	EXPECT_THROW(summaryOf("<key id=\"k\"/>\n"), std::runtime_error);
	try
	{
		summaryOf("<graph><edge source=\"a\" target=\"b\"/></graph>\n");
		FAIL() << "an edge to undefined nodes was accepted";
	}
	catch (const std::runtime_error& e)
	{
		EXPECT_NE(std::string(e.what()).find("has an edge between nodes it does not define"), std::string::npos) << e.what();
	}
}
