// AlgorithmSettings.h - what the commands that run algorithms share: finding an algorithm by id,
// setting its parameters from key=value text, listing its parameters, echoing the host log.
#pragma once

#include "sdk/lib/AlgorithmFactory.h"

#include <atomic>
#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Tervanix::Host
{
	/// A command line that names something that is not there or a value that does not fit.
	struct UsageError : std::runtime_error
	{
		using std::runtime_error::runtime_error;
	};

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
	/// (enumerations also by label). Throws UsageError naming the parameter for an unknown name or
	/// a text that does not fit.
	void configure(Algorithm& algorithm, const std::string& id, const std::vector<std::pair<std::string, std::string>>& settings);

	/// One block per parameter: name, type, default, current value, allowed values, range, tooltip.
	void describeParameters(std::ostream& out, const Algorithm& algorithm);

	/// Calls use with an instance made only to be asked about its parameters, created for the first
	/// of the host's sample selections that the algorithm accepts (alive while use runs); false when
	/// it accepts none of them.
	bool withSampleInstance(const FoundAlgorithm& found, const std::function<void(const Algorithm&)>& use);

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
