// GraphSummary.cpp - the summary read by name from the data annotation factories' attributes.
#include "host/GraphSummary.h"

#include "sdk/lib/Data.h"
#include "sdk/lib/DataAnnotationFactory.h"
#include "sdk/lib/FactoryRegistry.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iomanip>
#include <map>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace Tervanix::Host
{
	namespace
	{
		// from_chars takes no leading spaces or '+', so "12 " or " 12" is rejected along with text
		// that is no number or is out of range for T.
		template <typename T>
		T number(const std::map<std::string, std::string>& attributes, const std::string& name)
		{
			const auto it = attributes.find(name);
			if (it == attributes.end())
				throw std::runtime_error("the graph's summary has no \"" + name + "\"");
			T value{};
			const std::string& text = it->second;
			const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
			if (error != std::errc() || end != text.data() + text.size())
				throw std::runtime_error("the graph's summary gives \"" + name + "\" as '" + text + "', not a number");
			return value;
		}
	}

	GraphSummary GraphSummary::of(const Data& data)
	{
		std::map<std::string, std::string> attributes;
		// Only the first factory that gives any attributes is used: once attributes holds
		// something, no later factory is asked, and nothing is merged.
		for (const DataAnnotationFactory* factory : FactoryRegistry::get().getDataAnnotationFactories())
			if (attributes.empty())
				for (auto& [name, value] : factory->dataAttributes(data))
					attributes.emplace(std::move(name), std::move(value));
		if (attributes.empty())
			throw std::runtime_error("no loaded plug-in summarises '" + data.name() + "'");
		GraphSummary s;
		s.nodes = number<long>(attributes, "nodes");
		s.edges = number<long>(attributes, "edges");
		s.components = number<long>(attributes, "components");
		s.cycles = number<long>(attributes, "cycles");
		s.branchPoints = number<long>(attributes, "branch points");
		s.endPoints = number<long>(attributes, "end points");
		s.totalLength = number<double>(attributes, "total length");
		// The maximum is read only beside a minimum; a summary with "diameter min" but no
		// "diameter max" throws.
		if (attributes.count("diameter min"))
		{
			s.minDiameter = number<double>(attributes, "diameter min");
			s.maxDiameter = number<double>(attributes, "diameter max");
		}
		return s;
	}

	void GraphSummary::print(std::ostream& out) const
	{
		out << "  nodes " << nodes << ", edges " << edges << ", components " << components << ", cycles " << cycles << "\n";
		out << "  branch points " << branchPoints << ", end points " << endPoints << "\n";
		out << "  total length " << figure(totalLength, 4) << " mm";
		if (minDiameter)
			out << ", diameter " << figure(*minDiameter, 3) << " to " << figure(*maxDiameter, 3) << " mm";
		out << "\n";
	}

	std::string GraphSummary::figure(double value, int digits)
	{
		std::ostringstream text;
		// log10 of zero or of a non-finite value has no meaningful magnitude, so these are printed
		// as the stream writes them.
		if (value == 0.0 || !std::isfinite(value))
		{
			text << value;
			return text.str();
		}
		// The digits of the value once rounded to them: 9.996 to three digits is 10.0, not 10.00.
		std::ostringstream scientific;
		scientific << std::scientific << std::setprecision(digits - 1) << value;
		// Worked through: 9.996 to 3 digits is "1.00e+01", so 10, magnitude 1, 1 decimal, "10.0";
		// 0.012345 gives 1.23e-02, magnitude -2, 4 decimals, "0.0123"; 123456 to 4 gives 123500,
		// whose 0 decimals print "123500".
		const double rounded = std::stod(scientific.str());
		const int magnitude = static_cast<int>(std::floor(std::log10(std::abs(rounded))));
		text << std::fixed << std::setprecision(std::max(0, digits - 1 - magnitude)) << rounded;
		return text.str();
	}
}
