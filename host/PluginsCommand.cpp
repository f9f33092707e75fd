// PluginsCommand.cpp - "tervanix plugins": loads the plug-in and lists what it registered.
#include "host/Command.h"
#include "host/Report.h"

#include <ostream>

namespace Tervanix::Host
{
	namespace
	{
		// The command behind "tervanix plugins" and its alias "list": it takes no arguments of its
		// own and writes one report.
		class PluginsCommand : public Command
		{
		public:
			std::string name() const override { return "plugins"; }
			std::vector<std::string> aliases() const override { return {"list"}; }
			std::string summary() const override { return "load the plug-in and list everything it registered"; }
			std::string usage() const override
			{
				return "usage: tervanix [--plugin PATH] plugins\n"
					   "Lists the plug-in (id, maker, descriptor), its algorithms, controller and annotation\n"
					   "factories, display handlers, data-file plug-ins and resources.\n";
			}

			int run(CommandContext& context) override
			{
				// Any argument is refused, with the usage after the message; only the global
				// --plugin option, given before the command name, picks the plug-in.
				if (!context.arguments().empty())
				{
					context.err() << "tervanix plugins: unexpected argument '" << context.arguments().front() << "'\n" << usage();
					return ExitUsage;
				}
				// The report goes to the output stream and errors to the error stream, so the two
				// can be redirected apart.
				Report::everything(context.out(), context.plugin());
				return ExitSuccess;
			}
		};

		// Constructed at namespace scope before main runs; being in an unnamed namespace, the
		// class is reachable only through this object.
		CommandRegistration<PluginsCommand> s_registration;
	}
}
