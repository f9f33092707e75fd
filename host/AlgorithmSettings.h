// AlgorithmSettings.h - what the commands that run algorithms share: finding an algorithm by id,
// setting its parameters from key=value text, listing its parameters, echoing the host log.
#pragma once

#include "host/CommandError.h"

#include "sdk/lib/AlgorithmFactory.h"

#include <atomic>
#include <iosfwd>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Tervanix::Host
{
	struct FoundAlgorithm
	{
		const AlgorithmFactory* factory = nullptr;
		const AlgorithmFactory::Descriptor* descriptor = nullptr;
	};

	/// By registered id ("Graph.GraphSmoothing"), short id ("GraphSmoothing") or display name.
	FoundAlgorithm findAlgorithm(const std::string& id);

	/// "success", "failure", ... for an algorithm status.
	std::string statusName(int status);

	/// Sets the parameters named in the settings, converting each text to the parameter's type
	/// (enumerations also by label). Throws CommandError (ExitUsage) naming the parameter for an
	/// unknown name or a text that does not fit: out of range, no value of the enumeration (one
	/// registered without labels takes only its default).
	void configure(Algorithm& algorithm, const std::string& id, const std::vector<std::pair<std::string, std::string>>& settings);

	/// Lines the caller adds under a parameter of the listing, by parameter name.
	using ParameterNotes = std::map<std::string, std::vector<std::string>>;

	/// One block per parameter: name, type, default, allowed values, range, tooltip, as they hold
	/// for any input. The algorithm is asked through instances made for every sample selection it
	/// accepts, each with two graphs of different size and features: what differs between them is
	/// described by what it depends on ("at most the highest node id of the input graph"), not by
	/// a sample's figure. False (nothing written) when no sample selection is accepted.
	bool describeParameters(std::ostream& out, const FoundAlgorithm& found, const ParameterNotes& notes = {});

	/// Prints the host log while it lives, so that the algorithm's messages reach the user; level
	/// names in front. Messages below minimumLevel are left out.
	class LogEcho
	{
	public:
		explicit LogEcho(std::ostream& err, int minimumLevel = 0);
		~LogEcho();
		LogEcho(const LogEcho&) = delete;
		LogEcho& operator=(const LogEcho&) = delete;

		/// Errors logged so far (level error or above), printed or not.
		int errors() const { return m_errors; }

	private:
		std::atomic<int> m_errors{0};
		int m_id;
	};
}
