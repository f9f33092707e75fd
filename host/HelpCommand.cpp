// HelpCommand.cpp - "tervanix help [COMMAND]": the command list, or one command's usage.
#include "host/Command.h"

#include <iomanip>
#include <ostream>

namespace Tervanix::Host
{
	namespace
	{
		class HelpCommand : public Command
		{
		public:
			std::string name() const override { return "help"; }
			std::string summary() const override { return "show this list, or the usage of one command"; }
			std::string usage() const override { return "usage: tervanix help [COMMAND]\n"; }

			// No argument lists every command with its aliases; one argument prints that command's
			// usage on standard output; more than one is a usage error.
			int run(CommandContext& context) override
			{
				const std::vector<std::string>& args = context.arguments();
				if (args.size() > 1)
				{
					context.err() << usage();
					return ExitUsage;
				}
				if (args.size() == 1)
				{
					// Looked up through the registry, so any alias it knows finds the command as
					// well.
					const Command* command = CommandRegistry::get().find(args.front());
					if (!command)
					{
						context.err() << "tervanix help: unknown command '" << args.front() << "'\n";
						return ExitUsage;
					}
					context.out() << command->usage();
					return ExitSuccess;
				}
				std::ostream& out = context.out();
				out << "usage: tervanix [--plugin PATH] [--no-gl] COMMAND [ARGUMENTS]\n"
					   "Loads the graph plug-in through its exported entry points and works with it.\n\n"
					   "Options:\n"
					   "  --plugin PATH  the plug-in library to load (default: the one built beside this program)\n"
					   "  --no-gl        make no OpenGL context: GPU paths run on the CPU\n"
					   "  --help, -h     this text; COMMAND --help shows the command's usage\n"
					   "  --version      the program's version and build type\n\n"
					   "Commands:\n";
				for (const Command* command : CommandRegistry::get().commands())
				{
					std::string names = command->name();
					for (const std::string& alias : command->aliases())
						names += ", " + alias;
					// Names are left-aligned in 16 columns; a name list of 16 characters or more
					// runs straight into its summary with no space between.
					out << "  " << std::left << std::setw(16) << names << command->summary() << "\n";
				}
				return ExitSuccess;
			}
		};

		// A namespace-scope object, so it is constructed before main runs; nothing else in this
		// file names the command.
		CommandRegistration<HelpCommand> s_registration;
	}
}
