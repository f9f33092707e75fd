// Command.cpp - the command registry and the context commands run in.
#include "host/Command.h"

#include "host/LoadedPlugin.h"
#include "sdk/lib/FactoryRegistry.h"
#include "sdk/lib/HostAlgorithmFactory.h"

#include <algorithm>
#include <iostream>

namespace Tervanix::Host
{
	CommandContext::CommandContext(std::vector<std::string> arguments, std::string pluginPath, std::ostream& out, std::ostream& err)
		: m_arguments(std::move(arguments))
		, m_pluginPath(std::move(pluginPath))
		, m_out(out)
		, m_err(err)
	{
	}

	CommandContext::~CommandContext() = default;

	// The plug-in loads once per context, and later calls return the same instance.
	LoadedPlugin& CommandContext::plugin()
	{
		if (!m_plugin)
		{
			// The host's own readers and writers (NIfTI images) stand beside the plug-in's, once per process.
			static const bool hostAlgorithms = [] {
				FactoryRegistry::get().addAlgorithmFactory(std::make_unique<HostAlgorithmFactory>());
				return true;
			}();
			(void)hostAlgorithms;
			m_plugin = LoadedPlugin::load(m_pluginPath);
		}
		return *m_plugin;
	}

	Command::~Command() = default;

	CommandRegistry& CommandRegistry::get()
	{
		// Being a function-local static, the registry is built on first use. Registrations made by
		// static objects in other files therefore find it ready whatever order those files
		// initialise in.
		static CommandRegistry registry;
		return registry;
	}

	bool CommandRegistry::add(std::unique_ptr<Command> command)
	{
		if (!command)
			return false;
		// The name and every alias are checked against every name and alias already registered. A
		// clash on any one of them refuses the whole command, so the one registered first keeps
		// the name.
		std::vector<std::string> names = command->aliases();
		names.push_back(command->name());
		for (const std::string& n : names)
			if (find(n))
			{
				std::cerr << "tervanix: command name '" << n << "' is registered twice; the second is ignored\n";
				return false;
			}
		m_commands.push_back(std::move(command));
		return true;
	}

	// Searches linearly in registration order and returns the first command whose name or alias
	// matches.
	Command* CommandRegistry::find(const std::string& name) const
	{
		for (const auto& c : m_commands)
		{
			if (c->name() == name)
				return c.get();
			const std::vector<std::string> aliases = c->aliases();
			if (std::find(aliases.begin(), aliases.end(), name) != aliases.end())
				return c.get();
		}
		return nullptr;
	}

	std::vector<Command*> CommandRegistry::commands() const
	{
		std::vector<Command*> result;
		for (const auto& c : m_commands)
			result.push_back(c.get());
		// Sorts a copy of the pointers, so the registry's own order is unchanged. The registry
		// keeps ownership, and the pointers live as long as it does.
		std::sort(result.begin(), result.end(), [](const Command* a, const Command* b) { return a->name() < b->name(); });
		return result;
	}
}
