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
		void print(std::ostream& out) const;
	};
}
