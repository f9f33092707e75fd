// RenderCommand.cpp - "tervanix render GRAPH ... -o picture.png": shows a graph the way the host's
// views would, on the headless GL context, and writes the picture. The host knows no graph type:
// it shows data through the registered display handlers and colours it through the registered
// data controller, working its panel as a user would.
#include "host/Command.h"
#include "host/DataFiles.h"
#include "host/PictureFile.h"
#include "host/PrivateRuntimeFolder.h"

#include "sdk/core/StringUtils.h"
#include "sdk/gl/wrap/Context.h"
#include "sdk/gl/controllers/DataController.h"
#include "sdk/gl/widgets/DisplayWidgetMulti.h"
#include "sdk/gl/scene/GlSliceView.h"
#include "sdk/gl/scene/GlVolumeView.h"
#include "sdk/gl/draw/InstanceManager.h"
#include "sdk/lib/AlgorithmControllerFactory.h"
#include "sdk/lib/DataDisplayHandlerFactory.h"
#include "sdk/lib/DataModel.h"
#include "sdk/lib/FactoryRegistry.h"
#include "sdk/lib/SharedImageSet.h"

#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QToolButton>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <vector>

namespace Tervanix::Host
{
	namespace
	{
		struct Options
		{
			std::string graph;
			std::string label;
			std::string feature;
			std::string colormap;
			std::vector<std::string> views;
			int width = 1600;
			int height = 800;
			std::string output;
		};

		QApplication& application()
		{
			if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
				return *existing;
			// No window system is needed: views render offscreen.
			setenv("QT_QPA_PLATFORM", "offscreen", 0);
			static PrivateRuntimeFolder runtimeFolder;
			static int argc = 1;
			static char name[] = "tervanix";
			static char* argv[] = {name, nullptr};
			static QApplication app(argc, argv);
			return app;
		}

		// The views of the picture, left to right.
		struct Panel
		{
			GUI::View* view;
			std::string name;
		};

		class RenderCommand : public Command
		{
		public:
			std::string name() const override { return "render"; }
			std::string summary() const override { return "draw a graph (over a label image) as the views show it and write a PNG picture"; }
			std::string usage() const override
			{
				return "usage: tervanix [--plugin PATH] render GRAPH [--label IMAGE] [--colour-by FEATURE] [--colormap NAME]\n"
					   "                 [--view VIEWS] [--size WxH] -o PICTURE.png\n"
					   "Shows GRAPH (any file the plug-in reads, or .tvx) in the host's views on the headless GL\n"
					   "context and writes what they show. VIEWS is a comma-separated list of 3d, 2d, axial, coronal\n"
					   "and sagittal, placed side by side (default: 3d for 3-D graphs, with axial beside it with\n"
					   "--label, and 2d for flat ones). Slice views show the middle slice of IMAGE under the graph. Nothing is\n"
					   "written (exit code 1) when the views would show nothing of the graph; a view that shows\n"
					   "none of it, and nodes that cannot be drawn, are warned of. --colour-by colours the lines by a node or edge\n"
					   "feature through the graph display controller and shows its legend in the 3-D view;\n"
					   "--colormap picks one of its colormaps by name (for example Viridis). --size is the size of\n"
					   "the whole picture (default 1600x800). PICTURE must be a .png file other than the inputs.\n";
			}

			int run(CommandContext& context) override
			{
				Options o;
				if (!parse(context, o))
					return ExitUsage;
				application();
				std::string reason;
				if (!GL::Context::makeSharedCurrent(&reason))
				{
					context.err() << "tervanix render: no OpenGL context: " << reason << "\n";
					return ExitFailure;
				}
				context.plugin();
				return render(context, o);
			}

		private:
			bool parse(CommandContext& context, Options& o) const
			{
				const auto& args = context.arguments();
				auto fail = [&](const std::string& message) {
					context.err() << "tervanix render: " << message << "\n" << usage();
					return false;
				};
				for (std::size_t i = 0; i < args.size(); ++i)
				{
					const std::string& a = args[i];
					auto value = [&](std::string& into) {
						if (i + 1 >= args.size() || args[i + 1].empty())
							return false;
						into = args[++i];
						return true;
					};
					std::string text;
					if (a == "--label" || a == "--colour-by" || a == "--color-by" || a == "--colormap" || a == "-o" || a == "--output" || a == "--view" || a == "--size")
					{
						if (!value(text))
							return fail(a + " needs a value");
						if (a == "--label")
							o.label = text;
						else if (a == "--colour-by" || a == "--color-by")
							o.feature = text;
						else if (a == "--colormap")
							o.colormap = text;
						else if (a == "-o" || a == "--output")
							o.output = text;
						else if (a == "--view")
						{
							o.views = String::split(text, ",", String::Trim | String::SkipEmpty);
							for (const std::string& v : o.views)
								if (v != "3d" && v != "2d" && v != "axial" && v != "coronal" && v != "sagittal")
									return fail("unknown view '" + v + "' (3d, 2d, axial, coronal or sagittal)");
						}
						else
						{
							const auto parts = String::split(text, "x");
							char* end = nullptr;
							const long w = parts.size() == 2 ? std::strtol(parts[0].c_str(), &end, 10) : 0;
							const bool wOk = parts.size() == 2 && end && *end == '\0';
							const long h = parts.size() == 2 ? std::strtol(parts[1].c_str(), &end, 10) : 0;
							if (!wOk || !end || *end != '\0' || w < 16 || h < 16 || w > 8192 || h > 8192)
								return fail("--size wants WxH between 16x16 and 8192x8192, got '" + text + "'");
							o.width = static_cast<int>(w);
							o.height = static_cast<int>(h);
						}
					}
					else if (!a.empty() && a[0] == '-')
						return fail("unknown option '" + a + "'");
					else if (o.graph.empty())
						o.graph = a;
					else
						return fail("unexpected argument '" + a + "'");
				}
				if (o.graph.empty())
					return fail("expected a GRAPH file");
				if (o.output.empty())
					return fail("expected -o PICTURE.png");
				if (const std::string refused = PictureFile::refusal("-o", o.output, {o.graph, o.label}); !refused.empty())
					return fail(refused);
				return true;
			}

			int render(CommandContext& context, const Options& o) const
			{
				DataModel model;
				OwningDataList graphData = loadDataFile(o.graph);
				nameAfterFile(graphData, o.graph);
				std::vector<Data*> shownData;
				for (auto& d : graphData.entries())
					shownData.push_back(model.add(std::move(d)));
				SharedImageSet* label = nullptr;
				if (!o.label.empty())
				{
					OwningDataList images = loadDataFile(o.label);
					std::unique_ptr<SharedImageSet> image = images.extractFirstImage();
					if (!image)
						throw CommandError(ExitFailure, "'" + o.label + "' holds no image");
					label = static_cast<SharedImageSet*>(model.add(std::move(image)));
				}

				// The display handlers registered for the graph's data.
				std::vector<std::pair<Data*, std::unique_ptr<DataDisplayHandler>>> shown;
				for (Data* d : shownData)
					for (const std::string& name : DataDisplayHandlerFactory::handlersFor(d))
						if (auto handler = DataDisplayHandlerFactory::create(name))
						{
							shown.emplace_back(d, std::move(handler));
							break;
						}
				if (shown.empty())
				{
					context.err() << "tervanix render: no display handler shows the data of '" << o.graph << "'\n";
					return ExitFailure;
				}

				auto display = std::make_unique<DisplayWidgetMulti>();
				GUI::View* flat = display->addFlatSliceView();
				auto showsAny = [&](const GUI::View& view) {
					for (auto& [data, handler] : shown)
						if (handler->canBeShownInView(data, view))
							return true;
					return false;
				};
				// By default the views that show the data: 3-D data in the 3-D view, flat data in the 2-D one.
				std::vector<std::string> views = o.views;
				if (views.empty())
				{
					// A label image lies under the 2-D view's graph, or in the axial view beside the 3-D one.
					const bool spatial = showsAny(*display->view3D(0)) || !showsAny(*flat);
					if (spatial)
						views.push_back("3d");
					if (spatial && label)
						views.push_back("axial");
					if (showsAny(*flat))
						views.push_back("2d");
				}
				const int panelWidth = o.width / static_cast<int>(views.size());
				std::vector<Panel> panels;
				for (const std::string& v : views)
				{
					GUI::View* view = v == "3d" ? static_cast<GUI::View*>(display->view3D(0)) : v == "2d" ? flat : display->sliceView(v == "axial" ? 0 : (v == "coronal" ? 1 : 2));
					// Flat graphs go into a slice view of flat data.
					if (!showsAny(*view) && v != "3d" && v != "2d")
						view = display->addFlatSliceView();
					if (!showsAny(*view))
						context.err() << "tervanix render: warning: the " << v << " view shows none of the data of '" << o.graph << "'"
									  << (v != "2d" && showsAny(*flat) ? "; the 2d view does" : (v != "3d" && showsAny(*display->view3D(0)) ? "; the 3d view does" : "")) << "\n";
					view->setSize(QSize(panelWidth, o.height));
					panels.push_back({view, v});
				}

				Geometry::AlignedBox box;
				for (auto& [data, handler] : shown)
				{
					box.addBox(data->bounds());
					for (const Panel& p : panels)
						if (handler->canBeShownInView(data, *p.view))
							handler->show(data, *p.view);
				}
				if (label)
					box.addBox(label->bounds());
				for (const Panel& p : panels)
				{
					if (auto* slice = dynamic_cast<GlSliceView*>(p.view->glView()))
					{
						if (label)
						{
							slice->setImage(label);
							slice->centreSlice();
							slice->setImageOpacity(0.8f);
						}
						slice->fitToBounds(box);
					}
					else if (auto* volume = dynamic_cast<GlVolumeView*>(p.view->glView()))
					{
						if (label)
							volume->setOutline(label->bounds());
						// Look at the box's broadest side, a little from above and aside.
						const Eigen::Vector3d e = box.extent();
						if (e.z() <= e.x() && e.z() <= e.y())
							volume->setCameraAngles(20.0, 60.0);
						else if (e.y() <= e.x())
							volume->setCameraAngles(20.0, 20.0);
						else
							volume->setCameraAngles(70.0, 20.0);
						// With a legend at the right edge, the graph fits into the rest of the view.
						const int legendRoom = o.feature.empty() || panelWidth < 400 ? 0 : 170;
						p.view->setSize(QSize(panelWidth - legendRoom, o.height));
						volume->fitToBounds(box);
						p.view->setSize(QSize(panelWidth, o.height));
						if (legendRoom > 0)
						{
							GL::ViewState state = volume->viewState();
							Eigen::Matrix4d shifted = state.viewMatrix();
							shifted(0, 3) -= 0.5 * legendRoom * state.pixelSize(box.center());
							state.setViewMatrix(shifted);
							volume->setViewState(state);
						}
					}
					p.view->glView()->setBackgroundColor(Eigen::Vector4f(0.08f, 0.08f, 0.1f, 1.0f));
				}

				std::unique_ptr<DataController> controller;
				int code = ExitSuccess;
				if (!o.feature.empty())
					code = colour(context, o, model, *display, shownData, controller);

				std::vector<QImage> rendered;
				if (code == ExitSuccess)
					for (const Panel& p : panels)
						rendered.push_back(p.view->render());

				// Views drop the renderers before the handlers and graphs go; GL objects go while
				// the context is current.
				for (auto& [data, handler] : shown)
					for (const Panel& p : panels)
						handler->hide(data, *p.view);

				if (code == ExitSuccess)
				{
					// What the views show without the data (a legend stays) tells whether the data
					// drew anything.
					bool drawn = false;
					for (std::size_t i = 0; i < panels.size() && !drawn; ++i)
						drawn = panels[i].view->render() != rendered[i];
					if (!drawn)
					{
						context.err() << "tervanix render: the views show nothing of '" << o.graph << "' (no node at a finite position in a view that shows it); no picture written\n";
						code = ExitFailure;
					}
				}
				if (code == ExitSuccess)
				{
					QImage picture(o.width, o.height, QImage::Format_ARGB32);
					picture.fill(Qt::black);
					{
						QPainter painter(&picture);
						for (std::size_t i = 0; i < panels.size(); ++i)
						{
							const int x = static_cast<int>(i) * panelWidth;
							painter.drawImage(x, 0, rendered[i]);
							painter.setPen(QColor(200, 200, 200));
							painter.drawText(x + 8, 18, QString::fromStdString(panels[i].name));
						}
					}
					code = write(context, picture, o.output);
				}
				controller.reset();
				shown.clear();
				graphData = OwningDataList();
				while (model.size() > 0)
					model.remove(model.getAll().get(model.size() - 1));
				display.reset();
				GL::InstanceManagerBase::clear();
				return code;
			}

			int colour(CommandContext& context, const Options& o, DataModel& model, DisplayWidgetMulti& display, const std::vector<Data*>& data, std::unique_ptr<DataController>& controller) const
			{
				DataList selection(data);
				for (const AlgorithmControllerFactory* factory : FactoryRegistry::get().getAlgorithmControllerFactories())
				{
					const auto& names = factory->dataControllerNames();
					const auto& creators = factory->dataControllerCreators();
					for (std::size_t i = 0; i < creators.size() && i < names.size() && !controller; ++i)
					{
						DataController* made = nullptr;
						if (!creators[i](selection, names[i], &made).empty() && made)
							controller.reset(made);
					}
				}
				if (!controller)
				{
					context.err() << "tervanix render: no data controller colours the data of '" << o.graph << "'\n";
					return ExitFailure;
				}
				controller->setDisplay(&display);
				controller->setDataModel(&model);
				controller->init();
				controller->onSelectedDataChanged(selection);
				controller->onVisibleDataChanged(selection);

				auto* features = controller->findChild<QComboBox*>("featureList");
				auto* legend = controller->findChild<QToolButton*>("legendButton");
				if (!features || !legend)
				{
					context.err() << "tervanix render: the data controller offers no feature choice\n";
					return ExitFailure;
				}
				if (!o.colormap.empty())
				{
					auto* colormaps = controller->findChild<QComboBox*>("colormapList");
					const int index = colormaps ? colormaps->findText(QString::fromStdString(o.colormap), Qt::MatchFixedString) : -1;
					if (index < 0)
					{
						context.err() << "tervanix render: unknown colormap '" << o.colormap << "'";
						if (colormaps)
							for (int i = 0; i < colormaps->count(); ++i)
								context.err() << (i ? ", " : "; choose one of ") << colormaps->itemText(i).toStdString();
						context.err() << "\n";
						return ExitFailure;
					}
					colormaps->setCurrentIndex(index);
				}
				// Items read "<mark>  name": edge features come first.
				const QString wanted = "  " + QString::fromStdString(o.feature);
				int index = -1;
				for (int i = 1; i < features->count() && index < 0; ++i)
					if (features->itemText(i).endsWith(wanted) && features->itemText(i).size() == wanted.size() + 1)
						index = i;
				if (index < 0)
				{
					context.err() << "tervanix render: the graph has no feature '" << o.feature << "'";
					if (features->count() <= 1)
						context.err() << "; it has no features";
					for (int i = 1; i < features->count(); ++i)
						context.err() << (i > 1 ? ", " : "; it has ") << features->itemText(i).mid(3).toStdString();
					context.err() << "\n";
					return ExitFailure;
				}
				features->setCurrentIndex(index);
				if (!legend->isChecked())
					legend->click();
				return ExitSuccess;
			}

			int write(CommandContext& context, const QImage& picture, const std::string& path) const
			{
				std::string error;
				if (!PictureFile::write(picture, path, error))
				{
					context.err() << "tervanix render: cannot write '" << path << "': " << error << "\n";
					return ExitFailure;
				}
				context.out() << "wrote " << path << " (" << picture.width() << "x" << picture.height() << ")\n";
				return ExitSuccess;
			}
		};

		CommandRegistration<RenderCommand> s_registration;
	}
}
