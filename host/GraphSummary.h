// GraphSummary.h - what a user wants to know first about a centerline graph, as the plug-in that
// owns the graph gives it: size, components, cycles, branch and end points, length, diameters.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

namespace Tervanix
{
	class Data;
}

namespace Tervanix::Host
{
	struct GraphSummary
	{
		long nodes = 0;
		long edges = 0;
		long components = 0;
		long cycles = 0;
		long branchPoints = 0;
		long endPoints = 0;
		double totalLength = 0.0;
		std::optional<double> minDiameter;
		std::optional<double> maxDiameter;

		/// Reads the attributes that a registered data annotation factory gives of the data, in
		/// memory. Throws std::runtime_error when no factory summarises it or a value is not a number.
		static GraphSummary of(const Data& data);
		/// Lengths to four significant digits and diameters to three: what a measurement on voxels
		/// supports (a diameter measured on 0.5 mm voxels is good to a few hundredths of a mm).
		void print(std::ostream& out) const;

		/// A value to that many significant digits, without an exponent: 204.2, 1.47, 0.0123, 12350.
		static std::string figure(double value, int digits);
	};
}
