// DemoCommand.cpp - "tervanix demo": the walk-through run by scripts/run.sh: load the plug-in, show
// what it registered, and which algorithms the host would offer for typical selections.
#include "host/Command.h"
#include "host/DummyData.h"
#include "host/GlStartup.h"
#include "host/Report.h"

#include <exception>
#include <ostream>

namespace Tervanix::Host
{
	namespace
	{
		class DemoCommand : public Command
		{
		public:
			std::string name() const override { return "demo"; }
			// The walk-through reports the GL state.
			bool wantsHeadlessGl() const override { return true; }
			std::string summary() const override { return "load the plug-in, list its registrations and what it offers for typical selections"; }
			std::string usage() const override { return "usage: tervanix [--plugin PATH] [--no-gl] demo\n"; }

			int run(CommandContext& context) override
			{
				if (!context.arguments().empty())
				{
					context.err() << "tervanix demo: unexpected argument '" << context.arguments().front() << "'\n" << usage();
					return ExitUsage;
				}
				std::ostream& out = context.out();
				out << glStatus() << "\n\n";
				Report::everything(out, context.plugin());
				out << "\n";
				for (const char* shape : {"none", "graph", "label", "graph,image", "graph,graph"})
				{
					try
					{
						DummyData data(shape);
						Report::compatibleAlgorithms(out, data);
					}
					catch (const std::exception& e)
					{
						// A selection the host cannot make yet is reported, the rest of the walk goes on.
						out << "Selection [" << shape << "]: " << e.what() << "\n";
					}
				}
				return ExitSuccess;
			}
		};

		CommandRegistration<DemoCommand> s_registration;
	}
}
