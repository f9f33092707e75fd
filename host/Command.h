// Command.h - the host program's sub-commands: each lives in its own file and registers itself
// through a static CommandRegistration, so a new command only adds a file.
#pragma once

#include "host/CommandError.h"

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace Tervanix::Host
{
	class LoadedPlugin;

	/// What a command gets to work with: its own arguments, the output streams, and the plug-in,
	/// loaded on first use from the path given with --plugin or the default one.
	class CommandContext
	{
	public:
		CommandContext(std::vector<std::string> arguments, std::string pluginPath, std::ostream& out, std::ostream& err);
		~CommandContext();

		const std::vector<std::string>& arguments() const { return m_arguments; }
		std::ostream& out() const { return m_out; }
		std::ostream& err() const { return m_err; }
		const std::string& pluginPath() const { return m_pluginPath; }

		/// Loads and initialises the plug-in on first call; throws std::runtime_error with a clear
		/// message when that fails.
		LoadedPlugin& plugin();

	private:
		std::vector<std::string> m_arguments;
		std::string m_pluginPath;
		std::ostream& m_out;
		std::ostream& m_err;
		std::unique_ptr<LoadedPlugin> m_plugin;
	};

	class Command
	{
	public:
		virtual ~Command();

		virtual std::string name() const = 0;
		/// Further names the command answers to.
		virtual std::vector<std::string> aliases() const { return {}; }
		/// One line for the command list.
		virtual std::string summary() const = 0;
		/// The usage text shown by "tervanix help <command>" and on wrong arguments.
		virtual std::string usage() const = 0;
		/// True for a command that reads --help itself when it follows further arguments
		/// ("tervanix run ID --help"); otherwise --help shows the usage.
		virtual bool handlesHelp() const { return false; }

		/// True for commands whose work may take a GPU path: the program makes the headless OpenGL
		/// context current before running them. Making it costs about a second, so commands that
		/// need no GL, or bring their own context (a window's), leave it out.
		virtual bool wantsHeadlessGl() const { return false; }
		/// True for commands that draw with OpenGL whatever --no-gl says (a picture, the window).
		/// They run in a process of their own, so that a renderer that ends it is reported.
		virtual bool drawsWithGl() const { return false; }
		/// Runs the command; the exit code of the program (0 on success). A CommandError is reported
		/// by the caller and gives its code; other exceptions derived from std::exception give 1.
		virtual int run(CommandContext& context) = 0;
	};

	class CommandRegistry
	{
	public:
		static CommandRegistry& get();

		/// Refuses (returns false for) a command whose name or alias is taken already.
		bool add(std::unique_ptr<Command> command);
		/// The command of that name or alias, or null.
		Command* find(const std::string& name) const;
		/// Every command, ordered by name.
		std::vector<Command*> commands() const;

	private:
		std::vector<std::unique_ptr<Command>> m_commands;
	};

	/// Put one static instance in a command's file: `static CommandRegistration<MyCommand> s_registration;`
	template <typename T>
	struct CommandRegistration
	{
		CommandRegistration() { CommandRegistry::get().add(std::make_unique<T>()); }
	};
}
