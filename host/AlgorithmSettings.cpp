// AlgorithmSettings.cpp - algorithm look-up, key=value configuration and parameter listings.
#include "host/AlgorithmSettings.h"

#include "host/DummyData.h"
#include "sdk/core/Log.h"
#include "sdk/core/Properties.h"
#include "sdk/core/StringUtils.h"
#include "sdk/lib/FactoryRegistry.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <variant>

namespace Tervanix::Host
{
	namespace
	{
		std::vector<std::string> enumerationLabels(const Properties::Param& param)
		{
			// Every "values" attribute adds its comma-separated labels in order, trimmed. For
			// example, "Mean, Largest Diameter" gives {"Mean", "Largest Diameter"}. An empty list
			// means the parameter is not treated as an enumeration.
			std::vector<std::string> labels;
			for (const auto& attribute : param.attributes)
				if (attribute.key == "values")
					for (const std::string& label : String::split(attribute.value, ","))
						labels.push_back(String::trimCopy(label));
			return labels;
		}

		std::string attribute(const Properties::Param& param, const std::string& key)
		{
			// The first attribute with the key wins. An absent key and a value of "" both give an
			// empty string, so callers cannot tell them apart.
			for (const auto& a : param.attributes)
				if (a.key == key)
					return a.value;
			return {};
		}

		/// The type of a parameter as users write it.
		std::string typeName(const Properties::Param& param)
		{
			// A parameter with any labels is called an enumeration whatever type its value holds,
			// text values included.
			if (!enumerationLabels(param).empty())
				return "enumeration";
			// The final else catches every remaining alternative of the value variant and names it
			// a colour.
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
			// The text is wrapped as a Value once, so convert can read it as whatever type the
			// parameter needs.
			const PropertiesDetail::Value given(text);
			const std::vector<std::string> labels = enumerationLabels(param);
			// Only integer parameters with labels take labels here. A text parameter with labels
			// goes through the generic conversion below and keeps the text as typed.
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
				// An exact match on the trimmed text is tried first, then the squeezed form, so
				// "largestdiameter" matches "Largest Diameter". The value is the matching label's
				// index, and a duplicated label resolves to its first position.
				auto label = std::find(labels.begin(), labels.end(), String::trimCopy(text));
				if (label == labels.end())
					label = std::find_if(labels.begin(), labels.end(), [&](const std::string& l) { return squeeze(l) == squeeze(text); });
				if (label != labels.end())
					return PropertiesDetail::Value(static_cast<int>(label - labels.begin()));
				// A number is accepted only as a label index from 0 to labels.size()-1. With three
				// labels, "3" and "-1" are both refused, and the error lists every choice as "0
				// Mean, 1 ...".
				int number = 0;
				if (!PropertiesDetail::convert(given, number) || number < 0 || number >= static_cast<int>(labels.size()))
					throw CommandError(ExitUsage, id + ": " + param.name + "=" + text + " is none of the values offered here (" + choices + ")");
				return PropertiesDetail::Value(number);
			}
			// Any other parameter converts the text to the type it currently holds, so the stored
			// value keeps its alternative. On failure, the error shows the current value as an
			// example of the form expected.
			return std::visit(
				[&](const auto& current) -> PropertiesDetail::Value {
					using T = std::decay_t<decltype(current)>;
					T converted{};
					if (!PropertiesDetail::convert(given, converted))
						throw CommandError(ExitUsage, id + ": " + param.name + "=" + text + " is not a valid value for this parameter (its current value is " + PropertiesDetail::toString(param.value) + ")");
					return PropertiesDetail::Value(converted);
				},
				param.value);
		}

		/// Enumerations that the plug-in registers without value labels, so that their parameter
		/// looks like a plain integer: no value but the default names anything, and any other would
		/// be taken without a word.
		struct UnlabelledEnumeration
		{
			const char* algorithm;
			const char* parameter;
		};
		// Each entry pairs an algorithm id with a parameter name, both matched exactly.
		constexpr UnlabelledEnumeration kUnlabelledEnumerations[] = {
			{"Graph.CenterlineGraphExtraction", "labelProcessing"},
		};

		void checkUnlabelledEnumeration(const std::string& id, const Properties::Param& param, const std::string& text, const PropertiesDetail::Value& value)
		{
			const bool listed = std::any_of(std::begin(kUnlabelledEnumerations), std::end(kUnlabelledEnumerations),
				[&](const UnlabelledEnumeration& e) { return id == e.algorithm && param.name == e.parameter; });
			// Only listed parameters that have a default are checked. There, a value equal to the
			// default passes and any other value throws.
			if (!listed || !param.defaultValue || value == *param.defaultValue)
				return;
			throw CommandError(ExitUsage, id + ": " + param.name + "=" + text + " is none of the values offered here (" + PropertiesDetail::toString(*param.defaultValue) +
					", the only one: the parameter has no labelled values and no effect)");
		}

		/// Refuses a number outside the parameter's "min" and "max" attributes, NaN included, before
		/// anything runs: an algorithm given such a value fails late or, worse, quietly.
		void checkRange(const std::string& id, const Properties::Param& param, const std::string& text, const PropertiesDetail::Value& value)
		{
			// The bounds stay as text for the message and are parsed with strtod when compared; a
			// bound that does not parse compares as 0.
			const std::string min = attribute(param, "min"), max = attribute(param, "max");
			if (min.empty() && max.empty())
				return;
			// Only numbers are checked: int, unsigned long, double, float and a set optional int.
			// Text, booleans, colours and an unset optional skip the range test.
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
			// The negated comparisons make NaN fail both tests, because any comparison with NaN is
			// false; so "nan" against min 0 is refused as not a number. Bounds are inclusive: with
			// min 0 and max 10, 10 passes and 10.5 fails.
			const bool belowMin = !min.empty() && !(*number >= std::strtod(min.c_str(), nullptr));
			const bool aboveMax = !max.empty() && !(*number <= std::strtod(max.c_str(), nullptr));
			if (!belowMin && !aboveMax)
				return;
			const std::string allowed = !min.empty() && !max.empty() ? "from " + min + " to " + max : !min.empty() ? "at least " + min : "at most " + max;
			throw CommandError(ExitUsage, id + ": " + param.name + "=" + text + (std::isnan(*number) ? " is not a number" : " is out of range") + "; it must be " + allowed);
		}
	}

	FoundAlgorithm findAlgorithm(const std::string& id)
	{
		// Every factory is first asked for the id as given (with the true flag), then for its own
		// name, a dot and the id. The first answer wins, and an empty result means no factory
		// knows the id.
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
		// Maps the algorithm's status codes to words; any other value reads "unknown status".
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
		// With no settings, the algorithm is not reconfigured at all.
		if (settings.empty())
			return;
		Properties current;
		// The current configuration supplies each parameter's type, labels and attributes, which
		// the texts are checked against.
		algorithm.configuration(&current);
		Properties wanted;
		// Every setting is converted and checked before configure runs, so one bad setting throws
		// and the algorithm is left as it was. Only the keys given are passed in wanted.
		for (const auto& [key, text] : settings)
		{
			const Properties::Param* param = current.findParam(key);
			if (!param)
			{
				std::string names;
				for (const std::string& n : current.paramNames())
					names += (names.empty() ? "" : ", ") + n;
				// The message lists every parameter the algorithm has, or "none".
				throw CommandError(ExitUsage, id + " has no parameter '" + key + "'; its parameters are: " + (names.empty() ? "none" : names));
			}
			PropertiesDetail::Value value = convertSetting(id, *param, text);
			checkRange(id, *param, text, value);
			checkUnlabelledEnumeration(id, *param, text, value);
			wanted.setValue(key, std::move(value), std::nullopt);
		}
		algorithm.configure(&wanted);
	}

	namespace
	{
		/// The configuration of one instance made for a sample selection.
		struct Sample
		{
			std::string shape;			 ///< the kinds as asked for ("graph,label")
			bool variant = false;		 ///< made with the second sample graph
			std::optional<DummyData::GraphFacts> graph;	 ///< the first graph of the selection
			Properties configuration;
		};

		/// "a graph and an image" for "graph,label".
		std::string inputWords(const std::string& shape)
		{
			// Kinds are joined with commas and a final "and", so "graph,graph,mesh" gives "a
			// graph, a graph and a mesh". Any kind other than graph, mesh or data reads "an
			// image", so label and volume do too.
			if (shape == "none")
				return "no data";
			std::string words;
			const std::vector<std::string> kinds = String::split(shape, ",");
			for (std::size_t i = 0; i < kinds.size(); ++i)
			{
				const std::string& k = kinds[i];
				const std::string word = k == "graph" ? "a graph" : k == "mesh" ? "a mesh" : k == "data" ? "other data" : "an image";
				words += (i == 0 ? "" : i + 1 == kinds.size() ? " and " : ", ") + word;
			}
			return words;
		}

		std::vector<Sample> samples(const FoundAlgorithm& found)
		{
			// Creates the algorithm on sample data for each listed shape, once plainly and once
			// with the tree as its first graph. Shapes the descriptor rejects, that create refuses
			// or that throw are skipped, so the result may be empty.
			std::vector<Sample> result;
			if (!found.descriptor || !found.descriptor->create)
				return result;
			for (const char* shape : {"none", "graph", "graph,label", "graph,graph", "graph,mesh", "label", "volume", "image"})
				for (const bool variant : {false, true})
				{
					std::string made = shape;
					if (variant)
					{
						// The first graph becomes the other sample graph.
						const std::size_t at = made.find("graph");
						if (at == std::string::npos)
							continue;
						// 5 is the length of "graph". Only the first occurrence is replaced, so
						// "graph,graph" becomes "tree,graph" and a shape without a graph has no
						// variant.
						made.replace(at, 5, "tree");
					}
					try
					{
						DummyData data(made);
						if (found.descriptor->compatible && !found.descriptor->compatible(data.list()))
							continue;
						const std::unique_ptr<Algorithm> algorithm = found.descriptor->create(data.list());
						if (!algorithm)
							continue;
						// A variant always has a graph, and its facts come from "tree"; the sample
						// keeps the shape as asked, not the shape made.
						const bool hasGraph = variant || made.find("graph") != std::string::npos;
						Sample sample{shape, variant, hasGraph ? DummyData::graphFacts(variant ? "tree" : "graph") : std::nullopt, {}};
						algorithm->configuration(&sample.configuration);
						result.push_back(std::move(sample));
					}
					catch (const std::exception&)
					{
						// A shape the host cannot make here: try the next.
					}
				}
			return result;
		}

		std::string joined(const std::vector<std::string>& texts, const std::string& separator)
		{
			// The separator is added only after the text is non-empty, so leading empty texts add
			// nothing.
			std::string text;
			for (const std::string& t : texts)
				text += (text.empty() ? "" : separator) + t;
			return text;
		}

		/// The value as a user writes it: enumerations by label and number, texts quoted (so that an
		/// empty text is seen), an unset optional as "unset".
		std::string shown(const PropertiesDetail::Value& v, const std::vector<std::string>& labels)
		{
			// For example, 1 with labels {"Mean", "Max"} shows "Max (1)". An index outside the
			// labels falls through and is shown as a plain number.
			if (const int* i = std::get_if<int>(&v); i && !labels.empty() && *i >= 0 && *i < static_cast<int>(labels.size()))
				return labels[static_cast<std::size_t>(*i)] + " (" + std::to_string(*i) + ")";
			if (const auto* text = std::get_if<std::string>(&v))
				return "\"" + *text + "\"";
			if (const auto* text = std::get_if<std::optional<std::string>>(&v))
				return *text ? "\"" + **text + "\"" : std::string("unset");
			if (const auto* number = std::get_if<std::optional<int>>(&v); number && !*number)
				return "unset";
			if (const float* f = std::get_if<float>(&v))
			{
				// The shortest text that reads back as the same float: 0.9, not 0.8999999761581421.
				char text[32];
				const auto end = std::to_chars(text, text + sizeof text, *f).ptr;
				return std::string(text, end);
			}
			return PropertiesDetail::toString(v);
		}

		/// What a range bound is: a figure that holds for every input, or what it follows; and the
		/// inputs it holds for when some selections set none.
		std::optional<std::string> bound(const std::vector<std::pair<const Sample*, const Properties::Param*>>& seen, const std::string& key)
		{
			// Only selections whose parameter has the attribute take part; the others only make
			// the "when" clause appear.
			std::vector<std::pair<const Sample*, std::string>> set;
			for (const auto& [sample, param] : seen)
				if (std::string text = attribute(*param, key); !text.empty())
					set.emplace_back(sample, std::move(text));
			if (set.empty())
				return std::nullopt;
			std::string text;
			// If every text is the same, that figure is shown. If each equals its sample graph's
			// highest node id (say 41 for one graph and 17 for the tree), the bound is said to
			// follow it. Anything else is called input-dependent.
			if (std::all_of(set.begin(), set.end(), [&](const auto& s) { return s.second == set.front().second; }))
				text = set.front().second;
			else if (std::all_of(set.begin(), set.end(), [](const auto& s) { return s.first->graph && s.second == std::to_string(s.first->graph->highestNodeId); }))
				text = "the highest node id of the input graph";
			else
				text = "a value that depends on the input";
			if (set.size() < seen.size())
			{
				std::vector<std::string> when;
				for (const auto& [sample, t] : set)
					if (const std::string words = inputWords(sample->shape); std::find(when.begin(), when.end(), words) == when.end())
						when.push_back(words);
				text += " (when the input is " + joined(when, " or ") + ")";
			}
			return text;
		}

		bool isText(const Properties::Param& param)
		{
			return std::holds_alternative<std::string>(param.value) || std::holds_alternative<std::optional<std::string>>(param.value);
		}
	}

	bool describeParameters(std::ostream& out, const FoundAlgorithm& found, const ParameterNotes& notes)
	{
		// Returns false when no sample instance could be made. Otherwise it writes one block per
		// parameter, in the order names first appear across the samples.
		const std::vector<Sample> all = samples(found);
		if (all.empty())
			return false;
		std::vector<std::string> names;
		for (const Sample& sample : all)
			for (const std::string& n : sample.configuration.paramNames())
				if (std::find(names.begin(), names.end(), n) == names.end())
					names.push_back(n);
		if (names.empty())
		{
			out << "  (no parameters)\n";
			return true;
		}
		for (const std::string& name : names)
		{
			std::vector<std::pair<const Sample*, const Properties::Param*>> seen;
			for (const Sample& sample : all)
				if (const Properties::Param* p = sample.configuration.findParam(name))
					seen.emplace_back(&sample, p);
			// front() relies on findParam finding each name that paramNames listed for the same
			// sample.
			const Properties::Param& first = *seen.front().second;

			// Labels: a text's labels that follow the input graph's features are named as such; an
			// enumeration lists every label any selection offers, saying which selections offer
			// the ones that not all do.
			std::string valuesText;
			std::vector<std::string> labels;
			if (isText(first))
			{
				auto follows = [&](auto pick) {
					return std::all_of(seen.begin(), seen.end(), [&](const auto& s) { return s.first->graph && enumerationLabels(*s.second) == pick(*s.first->graph); });
				};
				// Text labels that differ between selections are described by what they follow
				// rather than listed. Labels shared by every selection are listed as they are.
				const bool differ = std::any_of(seen.begin(), seen.end(), [&](const auto& s) { return enumerationLabels(*s.second) != enumerationLabels(first); });
				if (differ && follows([](const DummyData::GraphFacts& f) { return f.edgeFeatures; }))
					valuesText = "the name of one of the input graph's edge features";
				else if (differ && follows([](const DummyData::GraphFacts& f) { return f.nodeFeatures; }))
					valuesText = "the name of one of the input graph's node features";
				else if (differ)
					valuesText = "one of the names the input offers";
				else if (!enumerationLabels(first).empty())
					valuesText = joined(enumerationLabels(first), ", ");
			}
			else
			{
				// Labels are merged by index: the first selection to offer index i names it, and
				// later ones only add their shape to offeredBy[i], whatever their own label at
				// that index.
				std::vector<std::vector<std::string>> offeredBy;
				for (const auto& [sample, param] : seen)
				{
					const std::vector<std::string> own = enumerationLabels(*param);
					for (std::size_t i = 0; i < own.size(); ++i)
					{
						if (i == labels.size())
						{
							labels.push_back(own[i]);
							offeredBy.emplace_back();
						}
						if (std::find(offeredBy[i].begin(), offeredBy[i].end(), sample->shape) == offeredBy[i].end())
							offeredBy[i].push_back(sample->shape);
					}
				}
				// A label offered by fewer shapes than have the parameter gets a note, for example
				// "Tree (2; only when the input is a graph)".
				std::vector<std::string> shapes;
				for (const auto& [sample, param] : seen)
					if (std::find(shapes.begin(), shapes.end(), sample->shape) == shapes.end())
						shapes.push_back(sample->shape);
				std::vector<std::string> items;
				for (std::size_t i = 0; i < labels.size(); ++i)
				{
					std::string item = labels[i] + " (" + std::to_string(i);
					if (offeredBy[i].size() < shapes.size())
					{
						std::vector<std::string> when;
						for (const std::string& shape : offeredBy[i])
							when.push_back(inputWords(shape));
						item += "; only when the input is " + joined(when, " or ");
					}
					items.push_back(item + ")");
				}
				valuesText = joined(items, ", ");
			}

			// The parameter is marked hidden only when its attribute is exactly "true" in every
			// selection.
			const bool hidden = std::all_of(seen.begin(), seen.end(), [](const auto& s) { return attribute(*s.second, "hidden") == "true"; });
			// Text parameters are called text even when they have labels; those labels appear only
			// on the values line.
			out << "  " << name << " (" << (labels.empty() ? (isText(first) ? (std::holds_alternative<std::string>(first.value) ? "text" : "text or unset") : typeName(first)) : "enumeration") << ")"
				<< (hidden ? ", hidden" : "") << "\n";

			// The default, and the value an instance starts with where the input changes it.
			out << "      default: " << (first.defaultValue ? shown(*first.defaultValue, labels) : shown(first.value, labels));
			std::vector<std::string> startsDone;
			for (const auto& [sample, param] : seen)
			{
				const std::string start = shown(param->value, labels);
				// Each plain shape whose starting value differs from the default is reported once.
				// Tree variants are skipped, and nothing is added when the first selection has no
				// default.
				if (sample->variant || !first.defaultValue || start == shown(*first.defaultValue, labels) || std::find(startsDone.begin(), startsDone.end(), sample->shape) != startsDone.end())
					continue;
				startsDone.push_back(sample->shape);
				out << "; " << start << " when the input is " << inputWords(sample->shape);
			}
			out << "\n";
			if (!valuesText.empty())
				out << "      values: " << valuesText << "\n";

			// Each bound may be a figure, a description, and a "when" clause.
			const std::optional<std::string> min = bound(seen, "min"), max = bound(seen, "max");
			if (min && max)
				out << "      range: at least " << *min << ", at most " << *max << "\n";
			else if (min)
				out << "      range: at least " << *min << "\n";
			else if (max)
				out << "      range: at most " << *max << "\n";
			if (const std::string tip = attribute(first, "tooltip"); !tip.empty())
				out << "      " << tip << "\n";
			// Notes are keyed by parameter name and printed after the tooltip, one line each.
			if (const auto note = notes.find(name); note != notes.end())
				for (const std::string& line : note->second)
					out << "      " << line << "\n";
		}
		return true;
	}

	LogEcho::LogEcho(std::ostream& err, int minimumLevel)
		: m_id(Log::addSink([this, &err, minimumLevel](const Log::Message& m) {
			if (m.level >= Log::Error)
				++m_errors;
			if (m.level < minimumLevel)
				return;
			err << Log::format(m) << "\n";
		}))
	{
	}

	LogEcho::~LogEcho()
	{
		// Removing the sink here stops the lambda from using this or err after destruction.
		Log::removeSink(m_id);
	}
}
