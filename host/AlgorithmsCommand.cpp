// AlgorithmsCommand.cpp - "tervanix algorithms [--for KINDS]": the registered algorithms, or those
// that accept a selection of the given shape.
#include "host/Command.h"
#include "host/DummyData.h"
#include "host/Report.h"
#include "host/SingleValueOptions.h"

#include <iomanip>
#include <optional>
#include <ostream>

namespace Tervanix::Host
{
	namespace
	{
		class AlgorithmsCommand : public Command
		{
		public:
			std::string name() const override { return "algorithms"; }
			std::string summary() const override { return "list the registered algorithms, or those accepting --for KINDS"; }
			std::string usage() const override
			{
				std::string text =
					"usage: tervanix [--plugin PATH] algorithms [--for KIND[,KIND...]]\n"
					"Without --for: every registered algorithm (id, display name, I/O flag).\n"
					"With --for: makes a selection of that shape and lists the algorithms that accept it.\n"
					"Kinds:\n";
				// Pads each kind name to eight columns, or adds one space when it is longer, so
				// the descriptions line up: "graph" (5 characters) gets 3 spaces, and a
				// 10-character kind gets 1.
				for (const auto& [kind, what] : DummyData::kinds())
					text += "  " + kind + std::string(kind.size() < 8 ? 8 - kind.size() : 1, ' ') + what + "\n";
				return text;
			}

			int run(CommandContext& context) override
			{
				std::optional<std::string> shape;
				SingleValueOptions once;
				const std::vector<std::string>& args = context.arguments();
				for (std::size_t i = 0; i < args.size(); ++i)
				{
					// Takes both "--for LIST" and "--for=LIST". A bare "--for" as the last
					// argument fails the first test and falls to the else branch, which reports
					// that it needs a list of kinds.
					if ((args[i] == "--for" && i + 1 < args.size()) || args[i].rfind("--for=", 0) == 0)
					{
						// substr(6) drops the six characters of "--for=".
						shape = args[i] == "--for" ? args[++i] : args[i].substr(6);
						// A non-empty refusal from SingleValueOptions ends the command with
						// ExitUsage, printing the usage after it.
						if (const std::string refused = once.refusal("--for", *shape); !refused.empty())
						{
							context.err() << "tervanix algorithms: " << refused << "\n" << usage();
							return ExitUsage;
						}
					}
					else
					{
						context.err() << "tervanix algorithms: " << (args[i] == "--for" ? "--for needs a list of kinds" : "unexpected argument '" + args[i] + "'") << "\n" << usage();
						return ExitUsage;
					}
				}
				// Runs only after the arguments are checked, so a wrong command line is reported
				// without loading the plug-in. A load failure throws from here.
				context.plugin();	// the registries are filled by the plug-in's init()
				if (!shape)
				{
					Report::algorithms(context.out());
					return ExitSuccess;
				}
				// The selection is built from the kinds text, and the report lists only the
				// algorithms that accept that selection.
				DummyData data(*shape);
				Report::compatibleAlgorithms(context.out(), data);
				return ExitSuccess;
			}
		};

		CommandRegistration<AlgorithmsCommand> s_registration;
	}
}
