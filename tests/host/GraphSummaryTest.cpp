// GraphSummaryTest.cpp - the summary extract prints, read by name from the attributes an annotation
// factory gives: numbers read back exactly, a missing or broken value named, no factory no summary.
#include "host/GraphSummary.h"

#include "sdk/lib/Data.h"
#include "sdk/lib/DataAnnotationFactory.h"
#include "sdk/lib/FactoryRegistry.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

using Tervanix::Host::GraphSummary;
using namespace Tervanix;

namespace
{
	using Attributes = std::vector<std::pair<std::string, std::string>>;

	// Gives the same attribute list for any data, so each test decides exactly what
	// GraphSummary::of gets to read.
	class FixedAttributes : public DataAnnotationFactory
	{
	public:
		explicit FixedAttributes(Attributes attributes)
			: m_attributes(std::move(attributes))
		{
		}
		Attributes dataAttributes(const Data&) const override { return m_attributes; }

	private:
		Attributes m_attributes;
	};

	GraphSummary summaryWith(Attributes attributes)
	{
		// The registry is global, so it is emptied first; factories left by an earlier test cannot
		// answer here.
		FactoryRegistry::get().clear();
		FactoryRegistry::get().addDataAnnotationFactory(std::make_unique<DataAnnotationFactory>());	// says nothing
		FactoryRegistry::get().addDataAnnotationFactory(std::make_unique<FixedAttributes>(std::move(attributes)));
		const Data data("vessels");
		try
		{
			GraphSummary s = GraphSummary::of(data);
			// Emptied again on success so no factory outlives this call.
			FactoryRegistry::get().clear();
			return s;
		}
		catch (...)
		{
			// Also emptied before rethrowing, so a refused summary leaves the registry empty for
			// the next test too.
			FactoryRegistry::get().clear();
			throw;
		}
	}

	// "0.30000000000000004" is the shortest text that reads back as the double 0.1 + 0.2, which
	// lets the test check an exact round trip.
	const Attributes counts = {{"nodes", "5"}, {"edges", "3"}, {"components", "2"}, {"cycles", "0"}, {"branch points", "0"}, {"end points", "4"},
		{"total length", "0.30000000000000004"}};

	// Returns the runtime_error's text, or "no error" when the read succeeds, so a missing refusal
	// shows up as a wrong message.
	std::string messageOf(Attributes attributes)
	{
		try
		{
			summaryWith(std::move(attributes));
		}
		catch (const std::runtime_error& e)
		{
			return e.what();
		}
		return "no error";
	}
}

TEST(GraphSummary, ReadsTheAttributesByName)
{
	Attributes withDiameters = counts;
	withDiameters.emplace_back("diameter min", "0.25");
	withDiameters.emplace_back("diameter max", "2");
	const GraphSummary s = summaryWith(withDiameters);
	EXPECT_EQ(s.nodes, 5);
	EXPECT_EQ(s.edges, 3);
	EXPECT_EQ(s.components, 2);
	EXPECT_EQ(s.endPoints, 4);
	EXPECT_EQ(s.totalLength, 0.1 + 0.2);	// to the last bit
	ASSERT_TRUE(s.minDiameter && s.maxDiameter);
	EXPECT_EQ(*s.minDiameter, 0.25);
	std::ostringstream printed;
	s.print(printed);
	// Lengths to four significant digits, diameters to three: no more than the voxels tell.
	EXPECT_EQ(printed.str(), "  nodes 5, edges 3, components 2, cycles 0\n  branch points 0, end points 4\n  total length 0.3000 mm, diameter 0.250 to 2.00 mm\n");

	// Without the two diameter attributes, the diameters stay empty rather than defaulting to a
	// number.
	EXPECT_FALSE(summaryWith(counts).minDiameter);
}

TEST(GraphSummary, FiguresKeepTheirSignificantDigitsWithoutAnExponent)
{
	// For example, 9.996 to three digits rounds up to "10.0", keeping three significant digits;
	// 12345.6 to four gives "12350", with no exponent.
	const struct
	{
		double value;
		int digits;
		const char* text;
	} cases[] = {
		{1.4668, 3, "1.47"},
		{6.01136, 3, "6.01"},
		{204.23, 4, "204.2"},
		{211.674, 4, "211.7"},
		{0.012345, 3, "0.0123"},
		{9.996, 3, "10.0"},
		{12345.6, 4, "12350"},
		{-2.5, 3, "-2.50"},
		{0.0, 3, "0"},
	};
	for (const auto& c : cases)
		EXPECT_EQ(GraphSummary::figure(c.value, c.digits), c.text) << c.value << " to " << c.digits;
}

TEST(GraphSummary, MissingOrBrokenValuesAreNamed)
{
	Attributes broken = counts;
	// A number followed by other text is refused whole, not read as 3.
	broken[1].second = "3 edges";
	EXPECT_EQ(messageOf(broken), "the graph's summary gives \"edges\" as '3 edges', not a number");
	// Dropping the last entry removes "total length", so its absence is named.
	EXPECT_EQ(messageOf(Attributes(counts.begin(), counts.end() - 1)), "the graph's summary has no \"total length\"");
	// With no attributes at all, the message names the data instead of a key.
	EXPECT_EQ(messageOf({}), "no loaded plug-in summarises 'vessels'");
}
