// RenderCommand.cpp - "tervanix render GRAPH ... -o picture.png": shows a graph the way the host's
// views would, on the headless GL context, and writes the picture. The host knows no graph type:
// it shows data through the registered display handlers and colours it through the registered
// data controller, working its panel as a user would.
#include "host/AlgorithmSettings.h"
#include "host/Command.h"
#include "host/DataFiles.h"
#include "host/GlStartup.h"
#include "host/PictureFile.h"
#include "host/PrivateRuntimeFolder.h"
#include "host/SingleValueOptions.h"

#include "sdk/core/Log.h"
#include "sdk/core/StringUtils.h"
#include "sdk/core/SystemMemory.h"
#include "sdk/gl/wrap/Context.h"
#include "sdk/gl/controllers/DataController.h"
#include "sdk/gl/widgets/ColorBarOverlay.h"
#include "sdk/gl/widgets/DisplayWidgetMulti.h"
#include "sdk/gl/widgets/ImageView3D.h"
#include "sdk/gl/scene/GlSliceView.h"
#include "sdk/gl/scene/GlVolumeView.h"
#include "sdk/gl/draw/InstanceManager.h"
#include "sdk/lib/AlgorithmControllerFactory.h"
#include "sdk/lib/DataDisplayHandlerFactory.h"
#include "sdk/lib/DataModel.h"
#include "sdk/lib/FactoryRegistry.h"
#include "sdk/lib/PointCloud.h"
#include "sdk/lib/SharedImage.h"
#include "sdk/lib/SharedImageSet.h"

#include <Eigen/Geometry>

#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QStringList>
#include <QToolButton>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <sstream>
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

		// The views of the picture, left to right; a slice view over an image names its slice (a
		// caption of more than one line has them apart by '\n').
		struct Panel
		{
			GUI::View* view;
			std::string name;
			std::string caption;
		};

		/// The world positions of the graph's nodes, as the plug-in exports them to a point cloud;
		/// empty when it exports none.
		std::vector<Eigen::Vector3d> nodePositions(const std::vector<Data*>& data)
		{
			// The export is the program's own business: a graph it refuses is spoken of when shown.
			const Log::Capture quiet;
			std::vector<Eigen::Vector3d> positions;
			const FoundAlgorithm found = findAlgorithm("GraphToPointCloud");
			if (!found.descriptor)
				return positions;
			std::unique_ptr<Algorithm> algorithm = found.factory->instantiateAlgorithm(found.descriptor->id, DataList(data));
			if (!algorithm)
				return positions;
			algorithm->compute();
			if (algorithm->status() != Algorithm::Success)
				return positions;
			OwningDataList clouds = algorithm->takeOutput();
			for (std::size_t i = 0; i < clouds.size(); ++i)
				if (const auto* cloud = dynamic_cast<const PointCloud*>(clouds.get(i)))
				{
					const Eigen::Matrix4d toWorld = cloud->matrixToWorld();
					for (const Eigen::Vector3d& p : cloud->points())
					{
						const Eigen::Vector3d world = toWorld.topLeftCorner<3, 3>() * p + toWorld.topRightCorner<3, 1>();
						if (world.allFinite())
							positions.push_back(world);
					}
				}
			return positions;
		}

		struct ChosenSlice
		{
			std::int64_t index = 0;
			std::int64_t count = 0;
			double position = 0.0;
			std::string why;
			/// No node of the graph lies in the label's box.
			bool outside = false;
		};

		std::string point(const Eigen::Vector3d& p)
		{
			std::ostringstream text;
			text << "(" << p.x() << ", " << p.y() << ", " << p.z() << ")";
			return text.str();
		}

		/// The slice of the image across `axis` (0 x, 1 y, 2 z) that holds most of the nodes that
		/// lie in the image's box, ties going to the one nearest their middle. An extracted
		/// centerline has a node at every voxel step, so this is the slice holding most of its
		/// length, and it always passes through the graph, where the centre of its box can fall
		/// between two pieces and the image's middle beside a tree that lies off it. When no node
		/// lies in the image's box, its middle slice, saying that the graph lies outside the label.
		/// Without the nodes, the slice through the centre of the graph's box; without that, the
		/// image's middle.
		ChosenSlice chooseSlice(const SharedImage& image, int axis, const Eigen::Vector3d& normal, const std::vector<Eigen::Vector3d>& nodes, const Geometry::AlignedBox& dataBox)
		{
			const ImageDescriptor& d = image.descriptor();
			const std::int64_t dims[3] = {d.width, d.height, d.slices};
			const Eigen::Matrix4d toPixel = image.worldToPixelMatrix();
			ChosenSlice chosen;
			chosen.count = std::max<std::int64_t>(dims[axis], 1);
			auto voxelOf = [&](const Eigen::Vector3d& p) -> Eigen::Vector3d { return (toPixel * p.homogeneous()).head<3>().array().round(); };
			auto within = [&](double k, int a) { return k >= 0.0 && k < static_cast<double>(std::max<std::int64_t>(dims[a], 1)); };

			std::vector<int> counts(static_cast<std::size_t>(chosen.count), 0);
			double sum = 0.0;
			int inside = 0;
			for (const Eigen::Vector3d& p : nodes)
				if (const Eigen::Vector3d v = voxelOf(p); within(v.x(), 0) && within(v.y(), 1) && within(v.z(), 2))
				{
					++counts[static_cast<std::size_t>(v[axis])];
					sum += v[axis];
					++inside;
				}
			const double centre = dataBox.isValid() ? voxelOf(dataBox.center())[axis] : -1.0;
			if (inside > 0)
			{
				const double middle = sum / inside;
				int most = 0;
				for (std::size_t k = 0; k < counts.size(); ++k)
					if (counts[k] > most || (counts[k] == most && most > 0 && std::abs(static_cast<double>(k) - middle) < std::abs(static_cast<double>(chosen.index) - middle)))
					{
						chosen.index = static_cast<std::int64_t>(k);
						most = counts[k];
					}
				chosen.why = "the one holding most of the graph's nodes";
			}
			else if (nodes.empty() && within(centre, axis))
			{
				chosen.index = static_cast<std::int64_t>(centre);
				chosen.why = "the one through the centre of the graph's box";
			}
			else
			{
				chosen.index = chosen.count / 2;
				if (nodes.empty())
					chosen.why = "the middle one: the centre of the graph's box lies outside the image";
				else
				{
					chosen.outside = true;
					Geometry::AlignedBox nodeBox;
					for (const Eigen::Vector3d& p : nodes)
						nodeBox.addPoint(p);
					Eigen::Vector3d lo, hi;
					image.descriptorWorld().cornerBounds(lo, hi);
					chosen.why = "the middle one: the graph lies outside the label (its nodes between " + point(nodeBox.min()) + " and " + point(nodeBox.max()) + ", the label between " + point(lo) +
								 " and " + point(hi) + ")";
				}
			}
			Eigen::Vector3d pixel(0.5 * static_cast<double>(dims[0] - 1), 0.5 * static_cast<double>(dims[1] - 1), 0.5 * static_cast<double>(dims[2] - 1));
			pixel[axis] = static_cast<double>(chosen.index);
			chosen.position = image.descriptorWorld().pixelToWorld(pixel).dot(normal);
			return chosen;
		}

		/// Nothing when a slice view slices the image across the axis of its name; else which image
		/// axis it slices across, "image x along world z", or "nearest to" for a slanted one.
		std::string facingNote(const SharedImage& image, int axis, const GlSliceView& slice)
		{
			const int own = slice.orientation() == GlSliceView::Orientation::Axial ? 2 : (slice.orientation() == GlSliceView::Orientation::Coronal ? 1 : 0);
			if (axis == own)
				return {};
			const Eigen::Vector3d direction = image.descriptorWorld().pixelToWorldMatrix().topLeftCorner<3, 3>().col(axis).normalized();
			const bool along = std::abs(direction.dot(slice.normal())) > 1.0 - 1e-9;
			return std::string("image ") + "xyz"[axis] + (along ? " along" : " nearest to") + " world " + "xyz"[own];
		}

		/// The slice view for a label: the one facing a label of a single slice, whichever axis it
		/// is stored across (1 x H x S lies in the sagittal plane), as the others would cut a
		/// one-pixel strip from it; axial for any other label.
		std::string planeOfSlice(const DisplayWidgetMulti& display, const SharedImageSet& label)
		{
			const SharedImage* image = label.get();
			if (!image)
				return "axial";
			const ImageDescriptor& d = image->descriptor();
			const std::int64_t extents[3] = {d.width, d.height, d.slices};
			int flat = -1;
			for (int axis = 0; axis < 3; ++axis)
				if (extents[axis] == 1)
					flat = flat < 0 ? axis : 3; // 3: more than one axis of one pixel, no plane
			if (flat < 0 || flat > 2)
				return "axial";
			const char* names[3] = {"axial", "coronal", "sagittal"};
			// Each view's own choice of the image axis that faces it, as it slices the label.
			for (int i = 0; i < 3; ++i)
				if (const GlSliceView* slice = display.glSliceView(i); slice && slice->imageAxisOf(*image) == flat)
					return names[i];
			return "axial";
		}

		/// Fits the view to the box within its width less `room` pixels at its right edge, where a
		/// legend goes.
		void fitBeside(GUI::View& view, int room, const Geometry::AlignedBox& box)
		{
			const QSize size = view.size();
			view.setSize(QSize(size.width() - room, size.height()));
			view.glView()->fitToBounds(box);
			view.setSize(size);
			if (room <= 0)
				return;
			GL::ViewState state = view.glView()->viewState();
			Eigen::Matrix4d shifted = state.viewMatrix();
			shifted(0, 3) -= 0.5 * room * state.pixelSize(box.center());
			state.setViewMatrix(shifted);
			view.glView()->setViewState(state);
		}

		/// Why views that were given the data drew none of it, as far as the host can tell.
		template <typename ShowsAny>
		std::string whyNothingShows(const std::vector<Panel>& panels, const ShowsAny& showsAny, const Geometry::AlignedBox& dataBox)
		{
			bool shownSomewhere = false;
			for (const Panel& p : panels)
				shownSomewhere = shownSomewhere || showsAny(*p.view);
			if (!shownSomewhere)
				return "none of the views shows data of its kind";
			if (!dataBox.isValid())
				return "no node at a finite position";
			// The views draw in single precision.
			const double reach = std::max(dataBox.min().cwiseAbs().maxCoeff(), dataBox.max().cwiseAbs().maxCoeff());
			if (reach > 1e37)
			{
				std::ostringstream text;
				text << "a node coordinate reaches " << reach << ", too large for the single precision that the views draw in";
				return text.str();
			}
			const std::string where = dataBox.min() == dataBox.max() ? "all at " + point(dataBox.min()) : "between " + point(dataBox.min()) + " and " + point(dataBox.max());
			return "its nodes at finite positions, " + where +
				   ", give nothing to draw: a node on a chain shows only through its edges, and edges to nodes at NaN or infinity are not drawn";
		}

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
					   "--label, or the view that faces a label of a single slice, and 2d for flat ones). Slice views show the slice of IMAGE that holds most of the graph's\n"
					   "nodes under the graph, across the image axis that lies nearest to the view's normal, named in\n"
					   "the picture (counted from 0). Nothing is\n"
					   "written (exit code 1) when the views would show nothing of the graph; a view that shows\n"
					   "none of it, and nodes that cannot be drawn, are warned of. --colour-by colours the lines by a node or edge\n"
					   "feature through the graph display controller and shows its legend in the 3-D view, or over the\n"
					   "first view of a picture without one (a feature that holds one value throughout is warned of:\n"
					   "its colours tell nothing);\n"
					   "--colormap picks one of its colormaps by name (for example Viridis). --size is the size of\n"
					   "the whole picture (default 1600x800). PICTURE must be a .png file other than the inputs.\n";
			}

			bool drawsWithGl() const override { return true; }

			int run(CommandContext& context) override
			{
				Options o;
				if (!parse(context, o))
					return ExitUsage;
				application();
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
				SingleValueOptions once;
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
						const std::string option = a == "--output" ? "-o" : (a == "--color-by" ? "--colour-by" : a);
						if (const std::string refused = once.refusal(option, text); !refused.empty())
							return fail(refused);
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
				// Made once the data is in memory, so that the room left for the renderer is known.
				if (!makeContext(context, o, label))
					return ExitFailure;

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
						views.push_back(planeOfSlice(*display, *label));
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
					panels.push_back({view, v, v});
				}

				Geometry::AlignedBox box;
				for (auto& [data, handler] : shown)
				{
					box.addBox(data->bounds());
					for (const Panel& p : panels)
						if (handler->canBeShownInView(data, *p.view))
							handler->show(data, *p.view);
				}
				// The box of what can be drawn, before the label widens it: it tells why nothing was.
				const Geometry::AlignedBox dataBox = box;
				if (label)
					box.addBox(label->bounds());
				std::vector<Eigen::Vector3d> nodes;
				if (label)
					nodes = nodePositions(shownData);
				// The legend lives in the 3-D view; a picture without it gets the same legend over
				// its first panel.
				std::size_t legendPanel = 0;
				for (std::size_t i = 0; i < panels.size(); ++i)
					if (panels[i].view == display->view3D(0))
						legendPanel = i;
				for (Panel& p : panels)
				{
					// With a legend at the right edge, the graph fits into the rest of the view.
					const int legendRoom = o.feature.empty() || panelWidth < 400 || &p != &panels[legendPanel] ? 0 : 170;
					if (auto* slice = dynamic_cast<GlSliceView*>(p.view->glView()))
					{
						if (label)
						{
							slice->setImage(label);
							slice->setImageOpacity(0.8f);
							// The slice through the graph, not the image's middle, which may hold
							// none of it.
							if (const SharedImage* image = label->get())
							{
								// An image stored in another axis order is sliced across the axis
								// that faces the view, not the one of the view's name.
								const int axis = slice->imageAxis();
								const ChosenSlice chosen = chooseSlice(*image, axis, slice->normal(), nodes, dataBox);
								slice->setSlicePosition(chosen.position);
								const std::string sliceText = std::string(1, "xyz"[axis]) + " = " + std::to_string(slice->shownSlice()) + " of " + std::to_string(chosen.count);
								const std::string facing = facingNote(*image, axis, *slice);
								// The note goes on a line of its own: a narrow panel would cut it.
								p.caption = p.name + " slice " + sliceText + (chosen.outside ? ", the graph lies outside the label" : "") + (facing.empty() ? "" : "\n(" + facing + ")");
								context.out() << "the " << p.name << " view shows slice " << sliceText << " of '" << o.label << "'" << (facing.empty() ? "" : " (" + facing + ")") << ", "
											  << chosen.why << "\n";
							}
						}
						fitBeside(*p.view, legendRoom, box);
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
						fitBeside(*p.view, legendRoom, box);
					}
					p.view->glView()->setBackgroundColor(Eigen::Vector4f(0.08f, 0.08f, 0.1f, 1.0f));
				}

				std::unique_ptr<DataController> controller;
				int code = ExitSuccess;
				if (!o.feature.empty())
					code = colour(context, o, model, *display, shownData, controller);
				const GUI::ColorBarOverlay* legend = code == ExitSuccess ? shownLegend(*display) : nullptr;
				if (legend && !legend->labels().empty())
					context.out() << "the " << panels[legendPanel].name << " view's legend reads \"" << legend->title() << "\" from " << legend->labels().front() << " to " << legend->labels().back() << "\n";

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
						context.err() << "tervanix render: the views show nothing of '" << o.graph << "' (" << whyNothingShows(panels, showsAny, dataBox) << "); no picture written\n";
						code = ExitFailure;
					}
				}
				if (code == ExitSuccess && legend && panels[legendPanel].view != display->view3D(0))
				{
					QPainter painter(&rendered[legendPanel]);
					legend->paint(painter, legend->placement(rendered[legendPanel].size(), display->view3D(0)->anchor(legend)));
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
							const QStringList lines = QString::fromStdString(panels[i].caption).split('\n');
							for (int line = 0; line < lines.size(); ++line)
								painter.drawText(x + 8, 18 + painter.fontMetrics().height() * line, lines[line]);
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

			/// The headless context, if the renderer has room to start and draw the picture.
			static bool makeContext(CommandContext& context, const Options& o, const SharedImageSet* label)
			{
				// Measured: the views' buffers, the panels and the picture take 24 bytes a pixel of
				// the picture; a label takes twice its bytes again beside its copy in memory.
				double drawingBytes = 24.0 * o.width * o.height;
				for (int i = 0; label && i < label->size(); ++i)
					drawingBytes += 2.0 * static_cast<double>(label->get(i)->descriptor().byteSize());
				if (const std::string refused = glMemoryRefusal(drawingBytes); !refused.empty())
				{
					context.err() << "tervanix render: " << refused << "; no picture written\n";
					return false;
				}
				std::string reason;
				if (GL::Context::makeSharedCurrent(&reason))
					return true;
				// Under a limit the driver's failures (EGL_NOT_INITIALIZED, EGL_BAD_ALLOC) are its memory.
				if (!SystemMemory::describeLimits().empty())
					context.err() << "tervanix render: " << SystemMemory::ranOut("making the OpenGL context (" + reason + ")") << "; no picture written\n";
				else
					context.err() << "tervanix render: no OpenGL context: " << reason << "\n";
				return false;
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
				// Positions and the lengths measured from them are in the images' millimetres.
				if (GUI::ColorBarOverlay* bar = shownLegend(display); bar && !bar->title().empty())
					if (const std::string unit = unitOf(o.feature); !unit.empty())
						bar->setTitle(bar->title() + " (" + unit + ")");
				const bool isEdgeFeature = features->itemText(index).startsWith(QChar(0x2015));
				warnOfOneValue(context, o, display, isEdgeFeature);
				return ExitSuccess;
			}

			/// The legend the controller shows in the 3-D view, or null.
			static GUI::ColorBarOverlay* shownLegend(DisplayWidgetMulti& display)
			{
				GUI::ColorBarOverlay* shown = nullptr;
				for (GUI::ViewOverlay* overlay : display.view3D(0)->overlays())
					if (auto* bar = dynamic_cast<GUI::ColorBarOverlay*>(overlay); bar && bar->isVisible())
						shown = bar;
				return shown;
			}

			/// The unit of a feature that measures lengths or areas; none for counts and the like.
			static std::string unitOf(const std::string& feature)
			{
				const std::string name = String::toLowerCopy(feature);
				const auto endsWith = [&](const std::string& end) { return name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0; };
				if (endsWith("diameter") || endsWith("length") || endsWith("radius"))
					return "mm";
				if (endsWith("crosssection"))
					return "mm\u00b2";
				return {};
			}

			/// A legend whose labels all read the same says the feature holds one value (to the
			/// legend's digits): every line takes one colour, which tells nothing. Say so, and what
			/// gives the feature values.
			void warnOfOneValue(CommandContext& context, const Options& o, DisplayWidgetMulti& display, bool isEdgeFeature) const
			{
				const GUI::ColorBarOverlay* shown = shownLegend(display);
				if (!shown || shown->labels().empty())
					return;
				const std::vector<std::string>& labels = shown->labels();
				for (const std::string& l : labels)
					if (l != labels.front())
						return;
				std::string readings;
				for (const std::string& l : labels)
					readings += (readings.empty() ? "" : " ") + l;
				const std::string& f = o.feature;
				const std::string element = isEdgeFeature ? "edge" : "node";
				// 0 is what a feature holds before anything measured it.
				std::string remedy = "whatever made the graph gave every " + element + " the same value";
				const bool unmeasured = labels.front() == "0";
				if (unmeasured && f == "diameter")
					remedy = "Graph.CenterlineGraphExtraction alone leaves \"diameter\" at 0: `tervanix extract LABEL` measures it, or "
							 "`tervanix run Graph.ComputeFeatures mode=VesselDiameter GRAPH LABEL -o GRAPH` after the extraction";
				else if (unmeasured && f == "length")
					remedy = "`tervanix run Graph.ComputeFeatures mode=EdgeLength GRAPH -o GRAPH` measures it";
				else if (unmeasured && f == "crossSection")
					remedy = "`tervanix run Graph.ComputeFeatures mode=CrossSection GRAPH -o GRAPH` computes it from the diameters";
				else if (unmeasured && f == "degree")
					remedy = "`tervanix run Graph.ComputeFeatures mode=Degree GRAPH -o GRAPH` counts it";
				context.err() << "tervanix render: warning: " << element << " feature \"" << f << "\" is " << labels.front()
							  << " on every " << element << " of '" << o.graph << "' (the legend reads " << readings
							  << "), so the colours tell nothing; " << remedy << "\n";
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
