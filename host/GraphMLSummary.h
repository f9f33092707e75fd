// GraphMLSummary.h - what a user wants to know first about a centerline graph, read from the
// GraphML file the plug-in wrote: size, components, cycles, branch and end points, length, diameters.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

namespace Tervanix::Host
{
	struct GraphMLSummary
	{
		long nodes = 0;
		long edges = 0;
		long components = 0;
		/// Independent cycles: edges - nodes + components.
		long cycles = 0;
		long branchPoints = 0;	///< nodes with three or more neighbours
		long endPoints = 0;		///< nodes with one neighbour
		/// The sum of the edges' "length" values, or of the distances of their end positions.
		double totalLength = 0.0;
		std::optional<double> minDiameter;
		std::optional<double> maxDiameter;

		/// Reads the file; throws std::runtime_error naming what is wrong.
		static GraphMLSummary read(const std::string& path);
		void print(std::ostream& out) const;
	};
}
