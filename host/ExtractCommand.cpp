// ExtractCommand.cpp - "tervanix extract [LABEL] [key=value ...] [-o GRAPH]": the main job. Extracts
// the centerline graph of a NIfTI label image (or of the built-in vessel phantom), measures its edge
// lengths and diameters, saves it and prints a summary with the time of every stage.
#include "host/AlgorithmSettings.h"
#include "host/Command.h"
#include "host/GraphMLSummary.h"
#include "host/StageTimer.h"
#include "host/DataFiles.h"
#include "host/VesselPhantom.h"

#include "sdk/core/Filesystem.h"
#include "sdk/core/Log.h"
#include "sdk/core/Progress.h"
#include "sdk/lib/FactoryRegistry.h"
#include "sdk/lib/IoAlgorithm.h"
#include "sdk/lib/NiftiIo.h"
#include "sdk/lib/SharedImageSet.h"
#include "sdk/lib/TervanixFile.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iomanip>
#include <ostream>
#include <unistd.h>

namespace Tervanix::Host
{
	namespace
	{
		using Clock = std::chrono::steady_clock;

		double seconds(Clock::duration d)
		{
			return std::chrono::duration<double>(d).count();
		}

		struct ExtractArguments
		{
			std::string label;
			std::string output;
			std::string phantomOutput;
			int phantomSize = 128;
			std::vector<std::pair<std::string, std::string>> settings;
		};

		std::unique_ptr<Algorithm> create(const std::string& id, const DataList& data)
		{
			const FoundAlgorithm found = findAlgorithm(id);
			if (!found.descriptor)
				throw std::runtime_error(id + " is not registered; is the plug-in built?");
			std::unique_ptr<Algorithm> algorithm = found.factory->instantiateAlgorithm(found.descriptor->id, data);
			if (!algorithm)
				throw std::runtime_error(id + " does not accept the data");
			return algorithm;
		}

		class ExtractCommand : public Command
		{
		public:
			std::string name() const override { return "extract"; }
			std::string summary() const override { return "extract the centerline graph of a label image (the built-in vessel phantom without one)"; }
			bool handlesHelp() const override { return true; }
			std::string usage() const override
			{
				return "usage: tervanix [--plugin PATH] extract [LABEL.nii[.gz]] [key=value ...] [-o GRAPH] [--size N] [--save-phantom LABEL.nii[.gz]]\n"
					   "Runs Graph.CenterlineGraphExtraction on the label image (non-zero voxels of an 8-bit image,\n"
					   "voxels above 0.5 otherwise), measures edge lengths and diameters with Graph.ComputeFeatures\n"
					   "on the same labels, writes the graph to GRAPH (.graphml or .tvx) and prints a summary:\n"
					   "nodes, edges, components, cycles, branch and end points, total length, diameter range and the\n"
					   "time of every stage. Without LABEL it extracts a built-in vessel tree of N^3 voxels of 0.5 mm\n"
					   "(N = 128 unless --size says otherwise): branching, tapering vessels, one loop, one separate\n"
					   "vessel; --save-phantom also writes that label image. The key=value pairs set the\n"
					   "extraction's parameters; 'tervanix extract --help' lists them.\n"
					   "Example: tervanix extract label.nii.gz minVesselDiameter=0.5 -o graph.graphml\n";
			}

			int run(CommandContext& context) override
			{
				try
				{
					return extract(context);
				}
				catch (const UsageError& e)
				{
					context.err() << "tervanix extract: " << e.what() << "\n";
					return ExitUsage;
				}
			}

		private:
			static ExtractArguments parse(const std::vector<std::string>& args, bool& help)
			{
				ExtractArguments parsed;
				for (std::size_t i = 0; i < args.size(); ++i)
				{
					const std::string& a = args[i];
					if (a == "--help" || a == "-h")
						help = true;
					else if (a == "-o" || a == "--output")
					{
						if (i + 1 >= args.size() || args[i + 1].empty())
							throw UsageError(a + " needs a file name");
						parsed.output = args[++i];
					}
					else if (a == "--save-phantom")
					{
						if (i + 1 >= args.size() || !NiftiIo::isNiftiPath(args[i + 1]))
							throw UsageError("--save-phantom needs a NIfTI file name (.nii or .nii.gz)");
						parsed.phantomOutput = args[++i];
					}
					else if (a == "--size")
					{
						if (i + 1 >= args.size())
							throw UsageError("--size needs a number of voxels");
						try
						{
							parsed.phantomSize = std::stoi(args[++i]);
						}
						catch (const std::exception&)
						{
							throw UsageError("--size needs a number of voxels, not '" + args[i] + "'");
						}
						if (parsed.phantomSize < 16 || parsed.phantomSize > 1024)
							throw UsageError("--size must lie between 16 and 1024 voxels");
					}
					else if (a.size() > 1 && a.front() == '-')
						throw UsageError("unknown option '" + a + "'");
					else if (const std::size_t eq = a.find('='); eq != std::string::npos && eq > 0 && !Filesystem::Path(a).exists())
						parsed.settings.emplace_back(a.substr(0, eq), a.substr(eq + 1));
					else if (parsed.label.empty())
						parsed.label = a;
					else
						throw UsageError("only one label image can be extracted at a time ('" + parsed.label + "' and '" + a + "')");
				}
				return parsed;
			}

			int extract(CommandContext& context)
			{
				bool help = false;
				const ExtractArguments args = parse(context.arguments(), help);
				std::ostream& out = context.out();
				std::ostream& err = context.err();
				context.plugin();
				if (help)
				{
					out << usage() << "\nParameters of Graph.CenterlineGraphExtraction:\n";
					withSampleInstance(findAlgorithm("Graph.CenterlineGraphExtraction"), [&](const Algorithm& a) { describeParameters(out, a); });
					return ExitSuccess;
				}
				if (!args.output.empty())
					if (const Filesystem::Path folder = Filesystem::Path(args.output).parentPath(); !folder.empty() && !folder.exists())
					{
						err << "tervanix extract: the output folder '" << folder.string() << "' does not exist\n";
						return ExitFailure;
					}
				LogEcho echo(err, Log::Warning);
				out << std::flush;
				StageTimer timer(err, ::isatty(STDERR_FILENO) == 1);
				const Clock::time_point start = Clock::now();

				timer.begin("Reading the label image");
				std::unique_ptr<SharedImageSet> labels;
				double truth = 0.0;
				if (args.label.empty())
				{
					labels = VesselPhantom::image(args.phantomSize);
					truth = VesselPhantom::centerlineLength(args.phantomSize * 0.5);
					out << "Built-in vessel phantom: " << args.phantomSize << "^3 voxels of 0.5 mm; true centerlines " << truth << " mm long, "
						<< VesselPhantom::components << " components, " << VesselPhantom::cycles << " cycle, " << VesselPhantom::branchPoints << " branch points, "
						<< VesselPhantom::endPoints << " end points\n";
					if (!args.phantomOutput.empty())
					{
						std::string error;
						if (!NiftiIo::save(*labels, args.phantomOutput, &error))
						{
							err << "tervanix extract: " << error << "\n";
							return ExitFailure;
						}
						out << "Phantom label image written to " << args.phantomOutput << "\n";
					}
				}
				else
				{
					if (!NiftiIo::isNiftiPath(args.label))
						throw UsageError("the label image must be a NIfTI file (.nii or .nii.gz), not '" + args.label + "'");
					std::string error;
					labels = NiftiIo::load(args.label, &error);
					if (!labels)
					{
						err << "tervanix extract: " << error << "\n";
						return ExitFailure;
					}
					const ImageDescriptor& d = labels->get()->descriptor();
					out << args.label << ": " << d.width << " x " << d.height << " x " << d.slices << " voxels of " << d.spacing.x() << " x " << d.spacing.y() << " x "
						<< d.spacing.z() << " mm\n";
				}

				std::unique_ptr<Algorithm> extraction = create("Graph.CenterlineGraphExtraction", DataList{labels.get()});
				configure(*extraction, "Graph.CenterlineGraphExtraction", args.settings);
				extraction->setProgress(&timer);
				extraction->compute();
				if (extraction->status() != Algorithm::Success)
				{
					timer.finish();
					err << "tervanix extract: Graph.CenterlineGraphExtraction ended with status " << extraction->status() << " (" << statusName(extraction->status())
						<< "); nothing written\n";
					return ExitFailure;
				}
				OwningDataList result = extraction->takeOutput();
				if (result.empty())
				{
					err << "tervanix extract: the extraction handed out no graph\n";
					return ExitFailure;
				}
				Data& graph = *result.get(0);

				timer.begin("Measuring lengths and diameters");
				for (const char* mode : {"EdgeLength", "Diameter"})
				{
					std::unique_ptr<Algorithm> features = create("Graph.ComputeFeatures", DataList{&graph, labels.get()});
					configure(*features, "Graph.ComputeFeatures", {{"mode", mode}});
					features->compute();
					if (features->status() != Algorithm::Success)
						err << "warning: Graph.ComputeFeatures mode " << mode << " ended with status " << features->status() << "\n";
				}

				timer.begin("Saving");
				// The summary is read from the saved file; without -o from a temporary one.
				std::string path = args.output;
				bool temporary = false;
				if (path.empty() || Filesystem::Path(path).extension() != "graphml")
				{
					if (!path.empty())
						saveDataFile(graph, path);
					path = (std::filesystem::temp_directory_path() / ("tervanix-extract-" + std::to_string(::getpid()) + ".graphml")).string();
					temporary = true;
				}
				saveDataFile(graph, path);
				const GraphMLSummary summary = GraphMLSummary::read(path);
				if (temporary)
					std::remove(path.c_str());
				timer.finish();

				out << "Centerline graph" << (args.output.empty() ? " (not saved; -o GRAPH saves it)" : " written to " + args.output) << ":\n";
				summary.print(out);
				if (truth > 0.0)
					out << "  length found / true length " << std::fixed << std::setprecision(3) << summary.totalLength / truth << std::defaultfloat << std::setprecision(6) << "\n";
				out << "Time per stage:\n";
				for (const auto& [stage, time] : timer.stages())
					out << "  " << std::left << std::setw(34) << stage << std::right << std::fixed << std::setprecision(3) << time << " s\n" << std::defaultfloat << std::setprecision(6);
				out << "  " << std::left << std::setw(34) << "total" << std::right << std::fixed << std::setprecision(3) << seconds(Clock::now() - start) << " s\n"
					<< std::defaultfloat << std::setprecision(6);
				return ExitSuccess;
			}
		};

		CommandRegistration<ExtractCommand> s_registration;
	}
}
