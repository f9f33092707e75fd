// GraphMLWriterPiecesTest.cpp - the fast number formatting agrees with %.17g everywhere, and the
// document written in pieces is the document written whole.
#include "graph/Graph.h"
#include "io/GraphMLWriter.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace Tervanix;

namespace
{
	// Reference text from std::to_chars in general format with 17 digits. This matches printf's
	// %.17g in the "C" locale, whatever the global locale is.
	std::string printfStyle(double value)
	{
		char buf[40];
		auto res = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::general, 17);
		return std::string(buf, res.ptr);
	}

	/// Values where a shortcut in rounding or choosing the exponent would show: exact ties at the
	/// 17th digit, neighbours of powers of ten, 9.999... that round up into the next decade,
	/// both notations and the ends of every range.
	std::vector<double> hardValues()
	{
		std::vector<double> values;
		std::mt19937_64 random(17);
		// For each power of ten from 1e-20 to 1e20, the 30 doubles just above it and the 30 just
		// below it.
		for (int e = -20; e <= 20; ++e)
		{
			double up = std::pow(10.0, e), down = up;
			for (int i = 0; i < 30; ++i)
			{
				values.push_back(up);
				values.push_back(down);
				up = std::nextafter(up, HUGE_VAL);
				down = std::nextafter(down, 0.0);
			}
		}
		for (int j = 0; j <= 12; ++j)
			for (int i = 0; i < 2000; ++i)
			{
				// A random 53-bit significand with its top bit set, scaled by 2^-j for j from 0 to
				// 12. A copy is also shifted right by 0 to 39 bits, giving exact integers and
				// short binary fractions.
				const std::uint64_t m = (random() >> 11) | (std::uint64_t(1) << 52);
				values.push_back(std::ldexp(static_cast<double>(m), -j));
				values.push_back(std::ldexp(static_cast<double>(m >> (random() % 40)), -j));
			}
		// Each round adds a power of ten with a random exponent in [-14, 19) and a coordinate in
		// [0, 512). It also adds a random bit pattern with the sign cleared, kept only when
		// finite; the test adds the negatives.
		std::uniform_real_distribution<double> exponent(-14.0, 19.0), coordinate(0.0, 512.0);
		for (int i = 0; i < 50000; ++i)
		{
			values.push_back(std::pow(10.0, exponent(random)));
			values.push_back(coordinate(random));
			std::uint64_t bits = random() & ~(std::uint64_t(1) << 63);
			double any;
			std::memcpy(&any, &bits, sizeof(any));
			if (std::isfinite(any))
				values.push_back(any);
		}
		// Decimal-looking values: integers 1 to 19999, their tenths, thousandths and billionths,
		// and points offset by 0.0005 from the thousandths grid.
		for (int i = 1; i < 20000; ++i)
			values.insert(values.end(), {static_cast<double>(i), i / 10.0, i / 1000.0, i * 1e-9, 0.0005 + i * 0.001});
		return values;
	}
}

TEST(GraphMLWriterPieces, NumbersMatchPrintfSeventeenDigits)
{
	// Each value is checked with both signs. Only the first 10 mismatches are reported, in
	// hexfloat so the exact double is visible.
	int wrong = 0;
	for (double value : hardValues())
		for (double signedValue : {value, -value})
		{
			std::string out;
			GraphMLWriter::appendNumber(out, signedValue);
			if (out != printfStyle(signedValue) && ++wrong <= 10)
				ADD_FAILURE() << std::hexfloat << signedValue << ": " << out << " instead of " << printfStyle(signedValue);
		}
	EXPECT_EQ(wrong, 0);
}

TEST(GraphMLWriterPieces, PiecesJoinToTheWholeDocumentAndAFailingSinkStops)
{
	Graph g(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	g.getOrCreateEdgeFeatureIdx("length", 0.0);
	g.getOrCreateNodeFeatureIdx("r", 0.0);
	std::mt19937_64 random(3);
	std::uniform_real_distribution<double> value(-1000.0, 1000.0);
	// 30000 nodes, with each node i from 2 on linked to node i / 2. For example, 2 and 3 link to
	// 1. The graph is large enough that write hands over more than one piece.
	for (int i = 0; i < 30000; ++i)
		g.addNode(Graph::NodeInfo({value(random), value(random), value(random)}, {value(random)}));
	for (unsigned long i = 2; i <= 30000; ++i)
		g.addEdge(i / 2, i, {{value(random)}, {}});

	const std::string whole = GraphMLWriter::toText(g, true);
	std::string joined;
	int pieces = 0;
	EXPECT_TRUE(GraphMLWriter::write(g, true, [&](std::string_view piece) {
		joined += piece;
		++pieces;
		return true;
	}));
	EXPECT_GT(pieces, 1);
	// Joining the pieces in order must give exactly the text toText produces.
	EXPECT_EQ(joined, whole);

	int calls = 0;
	// A sink that fails on its first call must stop write at once: a second call would add a
	// failure, and write must return false.
	EXPECT_FALSE(GraphMLWriter::write(g, true, [&](std::string_view) { return ++calls > 1 ? (ADD_FAILURE() << "called after failing", false) : false; }));
	EXPECT_EQ(calls, 1);
}
