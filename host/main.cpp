// main.cpp - the tervanix host program: global options, then the named command.
#include "host/Command.h"
#include "host/DrawingProcess.h"
#include "host/GlStartup.h"
#include "host/HeldSignals.h"
#include "host/LoadedPlugin.h"
#include "host/SingleValueOptions.h"

#include "sdk/core/SystemMemory.h"
#include "sdk/core/SystemThreads.h"
#include "sdk/core/TemporaryPath.h"
#include "sdk/gl/wrap/Error.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <omp.h>
#include <signal.h>

using namespace Tervanix::Host;

namespace
{
	/// What an exit() called from inside a command means. The OpenMP runtime calls it, after its
	/// own message, when it cannot start a thread or allocate its memory: memory ran out. Made
	/// before the command runs, as there may be none to make it with then.
	std::string s_exitInsideCommand;
	std::atomic<bool> s_commandRunning{false};

	void explainExitInsideCommand()
	{
		if (!s_commandRunning.load())
			return;
		Tervanix::TemporaryPath::removeAll();
		std::fputs(s_exitInsideCommand.c_str(), stderr);
	}

	/// Marks the command as running while it lives.
	struct RunningCommand
	{
		explicit RunningCommand(const std::string& name)
		{
			const std::string threadLimits = Tervanix::SystemThreads::describeLimits();
			s_exitInsideCommand = "tervanix " + name + ": " +
								  (threadLimits.empty() ? Tervanix::SystemMemory::ranOut("in a library that ended the program (above)")
														: "a library ended the program (above), short of threads under " + threadLimits + " or of memory; raise the limit") +
								  "; the result was not written\n";
			std::atexit(explainExitInsideCommand);
			s_commandRunning = true;
		}
		~RunningCommand() { s_commandRunning = false; }
		RunningCommand(const RunningCommand&) = delete;
		RunningCommand& operator=(const RunningCommand&) = delete;
	};

	void removeTemporariesOnSignals()
	{
		for (const int number : HeldSignals::endingSignals())
		{
			struct sigaction current {};
			// A signal the caller chose to ignore (nohup, a background job) stays ignored, and a
			// handler set up before main (a sanitizer's) stays in place.
			if (::sigaction(number, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL)
				continue;
			struct sigaction action {};
			action.sa_handler = HeldSignals::onSignal;
			sigfillset(&action.sa_mask);
			::sigaction(number, &action, nullptr);
		}
	}
}

int main(int argc, char** argv)
{
	// A write beyond the file-size limit then fails with EFBIG, and the writer cleans up after
	// itself, instead of the process being killed with a temporary file left behind.
	std::signal(SIGXFSZ, SIG_IGN);
	removeTemporariesOnSignals();
	std::vector<std::string> args(argv + 1, argv + argc);
	std::string pluginPath = LoadedPlugin::defaultPath();
	std::vector<std::string> rest;
	bool wantsHelp = false;
	bool wantsGl = true;
	bool isDrawingProcess = false;
	SingleValueOptions once;
	const auto choosePlugin = [&](const std::string& path) {
		const std::string refused = once.refusal("--plugin", path);
		if (refused.empty())
			pluginPath = path;
		else
			std::cerr << "tervanix: " << refused << "\n";
		return refused.empty();
	};
	for (std::size_t i = 0; i < args.size(); ++i)
	{
		if (args[i] == "--plugin")
		{
			if (i + 1 >= args.size() || args[i + 1].empty())
			{
				std::cerr << "tervanix: --plugin needs a path\n";
				return ExitUsage;
			}
			if (!choosePlugin(args[++i]))
				return ExitUsage;
		}
		else if (args[i].rfind("--plugin=", 0) == 0)
		{
			if (!choosePlugin(args[i].substr(9)))
				return ExitUsage;
		}
		else if (args[i] == "--no-gl")
			wantsGl = false;
		else if (args[i] == DrawingProcess::marker)
			isDrawingProcess = true;
		else if (args[i] == "--help" || args[i] == "-h")
			wantsHelp = true;
		else if (args[i] == "--version")
		{
			std::cout << "tervanix " TVX_VERSION " (" TVX_BUILD_TYPE " build)\n";
			return ExitSuccess;
		}
		else
			rest.push_back(args[i]);
	}

	Command* help = CommandRegistry::get().find("help");
	if (rest.empty())
	{
		CommandContext context({}, pluginPath, std::cout, std::cerr);
		help->run(context);
		return wantsHelp ? ExitSuccess : ExitUsage;
	}

	Command* command = CommandRegistry::get().find(rest.front());
	if (!command)
	{
		std::cerr << "tervanix: unknown command '" << rest.front() << "'; 'tervanix --help' lists the commands\n";
		return ExitUsage;
	}
	if (wantsHelp && command->handlesHelp())
		rest.push_back("--help");
	else if (wantsHelp)
	{
		std::cout << command->usage();
		return ExitSuccess;
	}

	if (command->drawsWithGl() && !isDrawingProcess)
	{
		if (!wantsGl)
			std::cerr << "tervanix " << command->name() << ": note: --no-gl does not apply here: '" << command->name() << "' draws with OpenGL\n";
		if (const std::optional<int> code = DrawingProcess::run(command->name(), argc, argv))
			return *code;
	}

	// GPU paths need a current context on this thread; without one they run on the CPU.
	// Under an address-space or data limit the software renderer ends the program when its memory
	// runs out, where the CPU paths fail cleanly and give the same results.
	if (wantsGl && command->wantsHeadlessGl() && Tervanix::SystemMemory::addressSpace().isLimited())
		disableGl("not made under an address-space limit (ulimit -v)");
	else if (wantsGl && command->wantsHeadlessGl() && Tervanix::SystemMemory::dataLimit() > 0.0)
		disableGl("not made under a data limit (ulimit -d)");
	else if (wantsGl && command->wantsHeadlessGl())
		startGl();
	else
		disableGl();

	// The OpenMP runtime ends the program when it cannot start a thread of a parallel region: under
	// a limit on threads (ulimit -u, a container's pids) its teams take half of what may start.
	if (const int wanted = omp_get_max_threads(); wanted > 1)
		if (const int startable = Tervanix::SystemThreads::startable(wanted); startable < wanted)
			omp_set_num_threads(std::max(1, startable / 2));

	int code = ExitFailure;
	try
	{
		const RunningCommand running(command->name());
		CommandContext context(std::vector<std::string>(rest.begin() + 1, rest.end()), pluginPath, std::cout, std::cerr);
		code = command->run(context);
		std::cout.flush();
	}
	catch (const CommandError& e)
	{
		std::cerr << "tervanix " << command->name() << ": " << e.what() << "\n";
		if (e.showUsage)
			std::cerr << command->usage();
		else if (e.code == ExitUsage)
			std::cerr << "'tervanix help " << command->name() << "' shows the usage\n";
		return e.code;
	}
	catch (const std::bad_alloc&)
	{
		std::cerr << "tervanix " << command->name() << ": " << Tervanix::SystemMemory::ranOut("in '" + command->name() + "'") << "\n";
		return ExitFailure;
	}
	catch (const std::system_error& e)
	{
		// A thread that cannot be started met a thread limit or found no room for its stack.
		if (e.code() == std::errc::resource_unavailable_try_again)
			std::cerr << "tervanix " << command->name() << ": " << Tervanix::SystemThreads::cannotStart(e.what()) << "\n";
		else
			std::cerr << "tervanix " << command->name() << ": " << e.what() << "\n";
		return ExitFailure;
	}
	catch (const std::exception& e)
	{
		std::cerr << "tervanix " << command->name() << ": " << Tervanix::GL::explainError(e.what()) << "\n";
		return ExitFailure;
	}
	return code;
}
