// ViewCommand.cpp - "tervanix view FILE...": the viewer window with the loaded data, the Graph
// menu and its panels; optionally a scripted session and a screenshot, then it closes.
#include "host/Command.h"
#include "host/DataFiles.h"
#include "host/GlStartup.h"
#include "host/PictureFile.h"
#include "host/PrivateRuntimeFolder.h"
#include "host/SingleValueOptions.h"
#include "host/viewer/ViewerScript.h"
#include "host/viewer/ViewerWindow.h"

#include "sdk/core/SystemMemory.h"
#include "sdk/core/SystemThreads.h"
#include "sdk/gl/wrap/Error.h"
#include "sdk/lib/SharedImage.h"
#include "sdk/lib/SharedImageSet.h"

#include <QApplication>
#include <QImage>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace Tervanix::Host
{
	namespace
	{
		class ViewCommand : public Command
		{
		public:
			std::string name() const override { return "view"; }
			std::string summary() const override { return "open the viewer window on data files (graphs, ...)"; }
			std::string usage() const override
			{
				return "usage: tervanix [--plugin PATH] view [--size WxH] [--script FILE] [--screenshot PNG] [FILE...]\n"
					   "Opens a window with a 3-D view and three slice views of the files' data, the data list,\n"
					   "and the 'Graph' menu with every algorithm of the plug-in; the chosen algorithm's panel\n"
					   "docks beside the views. 'Draw or edit Graph' on one selected graph edits it with the\n"
					   "mouse: a left press on a node drags it, a middle press on a node starts drawing from it\n"
					   "(left presses add nodes, a right press adds the last one), a left drag elsewhere moves\n"
					   "the nodes in the green circle, Delete removes them, Control and the wheel size the\n"
					   "circle. On nothing selected it draws a new graph.\n"
					   "--script FILE  runs a scripted session (the commands below), then closes\n"
					   "--screenshot PNG  writes a picture of the window (after the script), then closes; PNG is a\n"
					   "                  .png file other than the inputs, replaced only once the picture is whole\n"
					   "Needs a display (X server); exit codes: 0 success, 1 failure, 2 wrong command line.\n" +
					   viewerScriptUsage();
			}

			bool drawsWithGl() const override { return true; }

			int run(CommandContext& context) override
			{
				std::vector<std::string> files;
				std::optional<std::string> script;
				std::optional<std::string> screenshot;
				int width = 1200;
				int height = 800;
				SingleValueOptions once;
				const auto& args = context.arguments();
				for (std::size_t i = 0; i < args.size(); ++i)
				{
					const std::string& a = args[i];
					auto value = [&]() -> std::optional<std::string> {
						if (i + 1 >= args.size())
							return std::nullopt;
						return args[++i];
					};
					if (a == "--script" || a == "--screenshot" || a == "--size")
					{
						const std::optional<std::string> v = value();
						if (!v || v->empty())
						{
							context.err() << "tervanix view: " << a << " needs a value\n" << usage();
							return ExitUsage;
						}
						if (const std::string refused = once.refusal(a, *v); !refused.empty())
						{
							context.err() << "tervanix view: " << refused << "\n" << usage();
							return ExitUsage;
						}
						if (a == "--script")
							script = v;
						else if (a == "--screenshot")
							screenshot = v;
						else if (std::sscanf(v->c_str(), "%dx%d", &width, &height) != 2 || width < 200 || height < 200 || width > 8000 || height > 8000)
						{
							context.err() << "tervanix view: --size takes WxH between 200 and 8000 pixels, not '" << *v << "'\n";
							return ExitUsage;
						}
					}
					else if (a.size() > 1 && a.front() == '-')
					{
						context.err() << "tervanix view: unknown option '" << a << "'\n" << usage();
						return ExitUsage;
					}
					else
						files.push_back(a);
				}

				// Checked before anything is read or written: a picture never takes an input's place.
				if (screenshot)
				{
					std::vector<std::string> inputs = files;
					if (script)
						inputs.push_back(*script);
					if (const std::string refused = PictureFile::refusal("--screenshot", *screenshot, inputs); !refused.empty())
					{
						context.err() << "tervanix view: " << refused << "\n" << usage();
						return ExitUsage;
					}
				}

				std::vector<std::string> lines;
				if (script)
					lines = readViewerScript(*script);

				// Without a display Qt would end the process; say what is missing instead.
				const char* platform = std::getenv("QT_QPA_PLATFORM");
				const char* display = std::getenv("DISPLAY");
				const char* wayland = std::getenv("WAYLAND_DISPLAY");
				if ((!platform || !*platform) && (!display || !*display) && (!wayland || !*wayland))
				{
					context.err() << "tervanix view: no display; set DISPLAY (for example run it under xvfb-run or scripts/xvfb-run.sh)\n";
					return ExitFailure;
				}

				// The files are read before the window is made, so that what they take is in use
				// when the room for the renderer is counted.
				context.plugin();
				std::vector<std::pair<std::string, OwningDataList>> loaded;
				double imageBytes = 0.0;
				for (const std::string& f : files)
				{
					OwningDataList data = loadDataFile(f);
					for (std::size_t k = 0; k < data.size(); ++k)
						if (const auto* set = dynamic_cast<const SharedImageSet*>(data.get(k)))
							for (int i = 0; i < set->size(); ++i)
								imageBytes += static_cast<double>(set->get(i)->descriptor().byteSize());
					loaded.emplace_back(f, std::move(data));
				}

				// The window system's connection reads its events on a thread of its own, and the
				// window waits forever for one that could not start.
				constexpr int windowThreads = 2;
				if (const int startable = SystemThreads::startable(windowThreads); startable < windowThreads)
				{
					context.err() << "tervanix view: "
								  << SystemThreads::cannotStart("the window needs " + std::to_string(windowThreads) + " threads beside this one, " + std::to_string(startable) + " may start")
								  << "\n";
					return ExitFailure;
				}

				// The window draws through the software renderer too, which crashes when its memory
				// runs out. Measured: the window and its views take 150 MB and 32 bytes a pixel more
				// than a picture of render, and its two contexts (the window's and the one its
				// algorithms share) start threads of their own. An image read is in use already;
				// the views upload it once more, as a texture.
				if (const std::string refused = glMemoryRefusal(150e6 + 32.0 * width * height + imageBytes, 2); !refused.empty())
				{
					context.err() << "tervanix view: " << refused << "\n";
					return ExitFailure;
				}
				const PrivateRuntimeFolder runtimeFolder;
				static int argc = 1;
				static char programName[] = "tervanix";
				static char* argv[] = {programName, nullptr};
				QApplication application(argc, argv);

				int code = ExitSuccess;
				{
					ViewerWindow window;
					window.resize(width, height);
					window.show();
					QApplication::processEvents();
					try
					{
						for (auto& [f, data] : loaded)
							window.add(f, std::move(data));
						window.fitViews();
						QApplication::processEvents();
						if (!lines.empty())
							runViewerScript(window, lines, context.out(), *script);
						if (screenshot)
						{
							const QImage picture = window.screenshot();
							if (std::string error; !PictureFile::write(picture, *screenshot, error))
								throw std::runtime_error("cannot write '" + *screenshot + "': " + error);
							context.out() << "screenshot " << *screenshot << " (" << picture.width() << "x" << picture.height() << ")\n";
						}
						if (!script && !screenshot)
							code = QApplication::exec();
					}
					catch (const std::bad_alloc&)
					{
						context.err() << "tervanix view: " << SystemMemory::ranOut("in 'view'") << "\n";
						code = ExitFailure;
					}
					catch (const std::exception& e)
					{
						context.err() << "tervanix view: " << GL::explainError(e.what()) << "\n";
						code = ExitFailure;
					}
				}
				return code;
			}
		};

		CommandRegistration<ViewCommand> s_registration;
	}
}
