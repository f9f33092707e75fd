// AlgorithmSettings.cpp - algorithm look-up, key=value configuration and parameter listings.
#include "host/AlgorithmSettings.h"

#include "host/DummyData.h"
#include "sdk/core/Log.h"
#include "sdk/core/Properties.h"
#include "sdk/core/StringUtils.h"
#include "sdk/lib/FactoryRegistry.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <variant>

namespace Tervanix::Host
{
	namespace
	{
		const char* levelName(int level)
		{
			switch (level)
			{
			case Log::Trace: return "trace";
			case Log::Debug: return "debug";
			case Log::Info: return "info";
			case Log::Warning: return "warning";
			case Log::Error: return "error";
			default: return "fatal";
			}
		}

		std::vector<std::string> enumerationLabels(const Properties::Param& param)
		{
			std::vector<std::string> labels;
			for (const auto& attribute : param.attributes)
				if (attribute.key == "values")
					for (const std::string& label : String::split(attribute.value, ","))
						labels.push_back(String::trimCopy(label));
			return labels;
		}

		std::string attribute(const Properties::Param& param, const std::string& key)
		{
			for (const auto& a : param.attributes)
				if (a.key == key)
					return a.value;
			return {};
		}

		/// The type of a parameter as users write it.
		std::string typeName(const Properties::Param& param)
		{
			if (!enumerationLabels(param).empty())
				return "enumeration";
			return std::visit(
				[](const auto& v) -> std::string {
					using T = std::decay_t<decltype(v)>;
					if constexpr (std::is_same_v<T, int>)
						return "integer";
					else if constexpr (std::is_same_v<T, unsigned long>)
						return "unsigned integer";
					else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, float>)
						return "number";
					else if constexpr (std::is_same_v<T, bool>)
						return "true/false";
					else if constexpr (std::is_same_v<T, std::string>)
						return "text";
					else if constexpr (std::is_same_v<T, std::optional<int>>)
						return "integer or unset";
					else if constexpr (std::is_same_v<T, std::optional<std::string>>)
						return "text or unset";
					else
						return "colour (4 numbers)";
				},
				param.value);
		}

		/// The text of a key=value setting as a value of the parameter's own type; enumerations also
		/// take their labels.
		PropertiesDetail::Value convertSetting(const std::string& id, const Properties::Param& param, const std::string& text)
		{
			const PropertiesDetail::Value given(text);
			const std::vector<std::string> labels = enumerationLabels(param);
			if (std::holds_alternative<int>(param.value) && !labels.empty())
			{
				std::string choices;
				for (std::size_t i = 0; i < labels.size(); ++i)
					choices += (i ? ", " : "") + std::to_string(i) + " " + labels[i];
				// Labels with blanks ("Largest Diameter") are also taken without them and in any case,
				// as a shell user types them.
				const auto squeeze = [](const std::string& t) {
					std::string out;
					for (char c : t)
						if (!std::isspace(static_cast<unsigned char>(c)))
							out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
					return out;
				};
				auto label = std::find(labels.begin(), labels.end(), String::trimCopy(text));
				if (label == labels.end())
					label = std::find_if(labels.begin(), labels.end(), [&](const std::string& l) { return squeeze(l) == squeeze(text); });
				if (label != labels.end())
					return PropertiesDetail::Value(static_cast<int>(label - labels.begin()));
				int number = 0;
				if (!PropertiesDetail::convert(given, number) || number < 0 || number >= static_cast<int>(labels.size()))
					throw UsageError(id + ": " + param.name + "=" + text + " is none of the values offered here (" + choices + ")");
				return PropertiesDetail::Value(number);
			}
			return std::visit(
				[&](const auto& current) -> PropertiesDetail::Value {
					using T = std::decay_t<decltype(current)>;
					T converted{};
					if (!PropertiesDetail::convert(given, converted))
						throw UsageError(id + ": " + param.name + "=" + text + " is not a valid value for this parameter (its current value is " + PropertiesDetail::toString(param.value) + ")");
					return PropertiesDetail::Value(converted);
				},
				param.value);
		}

		/// Refuses a number outside the parameter's "min" and "max" attributes, NaN included, before
		/// anything runs: an algorithm given such a value fails late or, worse, quietly.
		void checkRange(const std::string& id, const Properties::Param& param, const std::string& text, const PropertiesDetail::Value& value)
		{
			const std::string min = attribute(param, "min"), max = attribute(param, "max");
			if (min.empty() && max.empty())
				return;
			const std::optional<double> number = std::visit(
				[](const auto& v) -> std::optional<double> {
					using T = std::decay_t<decltype(v)>;
					if constexpr (std::is_same_v<T, int> || std::is_same_v<T, unsigned long> || std::is_same_v<T, double> || std::is_same_v<T, float>)
						return static_cast<double>(v);
					else if constexpr (std::is_same_v<T, std::optional<int>>)
						return v ? std::optional<double>(*v) : std::nullopt;
					else
						return std::nullopt;
				},
				value);
			if (!number)
				return;
			const bool belowMin = !min.empty() && !(*number >= std::strtod(min.c_str(), nullptr));
			const bool aboveMax = !max.empty() && !(*number <= std::strtod(max.c_str(), nullptr));
			if (!belowMin && !aboveMax)
				return;
			const std::string allowed = !min.empty() && !max.empty() ? "from " + min + " to " + max : !min.empty() ? "at least " + min : "at most " + max;
			throw UsageError(id + ": " + param.name + "=" + text + (std::isnan(*number) ? " is not a number" : " is out of range") + "; it must be " + allowed);
		}
	}

	FoundAlgorithm findAlgorithm(const std::string& id)
	{
		const auto factories = FactoryRegistry::get().getAlgorithmFactories();
		for (const AlgorithmFactory* f : factories)
			if (const auto* d = f->algorithmDescriptor(id, true))
				return {f, d};
		for (const AlgorithmFactory* f : factories)
			if (const auto* d = f->algorithmDescriptor(f->name() + "." + id))
				return {f, d};
		return {};
	}

	std::string statusName(int status)
	{
		switch (status)
		{
		case Algorithm::Success: return "success";
		case Algorithm::Error: return "failure";
		case Algorithm::InvalidInput: return "invalid input";
		case Algorithm::IncompleteInput: return "incomplete input";
		case Algorithm::Unknown: return "not set";
		default: return "unknown status";
		}
	}

	void configure(Algorithm& algorithm, const std::string& id, const std::vector<std::pair<std::string, std::string>>& settings)
	{
		if (settings.empty())
			return;
		Properties current;
		algorithm.configuration(&current);
		Properties wanted;
		for (const auto& [key, text] : settings)
		{
			const Properties::Param* param = current.findParam(key);
			if (!param)
			{
				std::string names;
				for (const std::string& n : current.paramNames())
					names += (names.empty() ? "" : ", ") + n;
				throw UsageError(id + " has no parameter '" + key + "'; its parameters are: " + (names.empty() ? "none" : names));
			}
			PropertiesDetail::Value value = convertSetting(id, *param, text);
			checkRange(id, *param, text, value);
			wanted.setValue(key, std::move(value), std::nullopt);
		}
		algorithm.configure(&wanted);
	}

	void describeParameters(std::ostream& out, const Algorithm& algorithm)
	{
		Properties p;
		algorithm.configuration(&p);
		if (p.params().empty())
		{
			out << "  (no parameters)\n";
			return;
		}
		for (const Properties::Param& param : p.params())
		{
			out << "  " << param.name << " (" << typeName(param) << ")";
			if (attribute(param, "hidden") == "true")
				out << ", hidden";
			out << "\n";
			const std::vector<std::string> labels = enumerationLabels(param);
			auto show = [&](const PropertiesDetail::Value& v) {
				const std::string text = PropertiesDetail::toString(v);
				if (const int* i = std::get_if<int>(&v); i && !labels.empty() && *i >= 0 && *i < static_cast<int>(labels.size()))
					return labels[static_cast<std::size_t>(*i)] + " (" + text + ")";
				return text.empty() ? std::string("unset") : text;
			};
			out << "      default: " << (param.defaultValue ? show(*param.defaultValue) : std::string("none")) << "; current: " << show(param.value) << "\n";
			if (!labels.empty())
			{
				out << "      values:";
				for (std::size_t i = 0; i < labels.size(); ++i)
					out << (i ? ", " : " ") << labels[i] << " (" << i << ")";
				out << "\n";
			}
			const std::string min = attribute(param, "min"), max = attribute(param, "max");
			if (!min.empty() || !max.empty())
				out << "      range: " << (min.empty() ? "-" : min) << " to " << (max.empty() ? "-" : max) << "\n";
			if (const std::string tip = attribute(param, "tooltip"); !tip.empty())
				out << "      " << tip << "\n";
		}
	}

	bool withSampleInstance(const FoundAlgorithm& found, const std::function<void(const Algorithm&)>& use)
	{
		if (!found.descriptor || !found.descriptor->create)
			return false;
		for (const char* shape : {"label", "volume", "image", "graph", "graph,label", "graph,graph", "none"})
		{
			try
			{
				DummyData data(shape);
				if (found.descriptor->compatible && !found.descriptor->compatible(data.list()))
					continue;
				if (auto algorithm = found.descriptor->create(data.list()))
				{
					use(*algorithm);
					return true;
				}
			}
			catch (const std::exception&)
			{
				// A shape the host cannot make here: try the next.
			}
		}
		return false;
	}

	LogEcho::LogEcho(std::ostream& err, int minimumLevel)
		: m_id(Log::addSink([this, &err, minimumLevel](const Log::Message& m) {
			if (m.level >= Log::Error)
				++m_errors;
			if (m.level < minimumLevel)
				return;
			std::string text = m.text;
			while (!text.empty() && text.back() == '\n')
				text.pop_back();
			err << levelName(m.level) << ": ";
			if (!m.category.empty())
				err << "[" << m.category << "] ";
			err << text << "\n";
		}))
	{
	}

	LogEcho::~LogEcho()
	{
		Log::removeSink(m_id);
	}
}
