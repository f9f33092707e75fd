// ExtractCommand.cpp - "tervanix extract [LABEL] [key=value ...] [-o GRAPH]": the main job. Extracts
// the centerline graph of a NIfTI label image (or of the built-in vessel phantom), measures its edge
// lengths and diameters, saves it and prints a summary with the time of every stage.
#include "host/AlgorithmSettings.h"
#include "host/Command.h"
#include "host/GraphSummary.h"
#include "host/HeldSignals.h"
#include "host/MeasuringLabel.h"
#include "host/SingleValueOptions.h"
#include "host/StageTimer.h"
#include "host/DataFiles.h"
#include "host/VesselPhantom.h"

#include "sdk/core/AtomicFile.h"
#include "sdk/core/Filesystem.h"
#include "sdk/core/Log.h"
#include "sdk/core/StringUtils.h"
#include "sdk/lib/AlgorithmFactory.h"
#include "sdk/lib/FactoryRegistry.h"
#include "sdk/lib/MeshIo.h"
#include "sdk/lib/NiftiIo.h"
#include "sdk/lib/NiftiIoAlgorithm.h"
#include "sdk/lib/SharedImageSet.h"

#include <chrono>
#include <iomanip>
#include <optional>
#include <tuple>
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
			bool sizeGiven = false;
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

		/// What each parameter of the extraction does, with its unit, for "extract --help".
		ParameterNotes extractionParameterNotes()
		{
			const std::string noEffect = "Has no effect in the extraction; kept so that stored settings still load (no unit).";
			return {
				{"mode", {"How the centerlines are found: thinning of the resampled labels, the only method (no unit)."}},
				{"labelProcessing", {noEffect, "It names no value: only its default, 0, is taken here."}},
				{"minPixelResolution", {"Voxels across the thinnest vessel: labels are resampled to minVesselDiameter / minPixelResolution mm, never finer than the image (voxels)."}},
				{"minComponentSize", {"Separate pieces of the centerline graph with fewer nodes are dropped (nodes)."}},
				{"graphSmoothing", {"Strength of the final smoothing of node positions: a heat-kernel step of this width (in the image's length unit, usually mm), then 5 averaging runs; 0 smooths nothing."}},
				{"prunePathsSensitivity", {"Terminal branches shorter than this factor times the largest vessel radius along them are removed (no unit)."}},
				{"removeCycles", {"Cuts every cycle with a minimum spanning tree by edge length (true/false)."}},
				{"addLabelID", {noEffect}},
			};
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
					   "voxels above 0.5 otherwise), measures edge lengths and, with Graph.ComputeFeatures mode\n"
					   "VesselDiameter, diameters on that mask with its enclosed cavities filled (a 2-D mask closed\n"
					   "with a disk of closeHolesSize pixels; vessels below 6 voxels across on voxels split to half the\n"
					   "finest spacing), writes the graph to GRAPH (.graphml or .tvx) and prints a summary:\n"
					   "nodes, edges, components, cycles, branch and end points, total length, diameter range and the\n"
					   "time of every stage. Without LABEL it extracts a built-in vessel tree of N^3 voxels of 0.5 mm\n"
					   "(N = 128 unless --size says otherwise): branching, tapering vessels, one loop, one separate\n"
					   "vessel; --save-phantom also writes that label image. The key=value pairs set the\n"
					   "extraction's parameters; 'tervanix extract --help' lists them.\n"
					   "Example: tervanix extract label.nii.gz minVesselDiameter=0.5 -o graph.graphml\n";
			}

			int run(CommandContext& context) override { return extract(context); }

		private:
			static ExtractArguments parse(const std::vector<std::string>& args, bool& help)
			{
				ExtractArguments parsed;
				SingleValueOptions once;
				for (std::size_t i = 0; i < args.size(); ++i)
				{
					const std::string& a = args[i];
					if (a == "--help" || a == "-h")
						help = true;
					else if (a == "-o" || a == "--output")
					{
						if (i + 1 >= args.size() || args[i + 1].empty())
							throw CommandError(ExitUsage, a + " needs a file name");
						once.take("-o", args[i + 1]);
						parsed.output = args[++i];
					}
					else if (a == "--save-phantom")
					{
						if (i + 1 >= args.size() || !NiftiIo::isNiftiPath(args[i + 1]))
							throw CommandError(ExitUsage, "--save-phantom needs a NIfTI file name (.nii or .nii.gz)");
						once.take(a, args[i + 1]);
						parsed.phantomOutput = args[++i];
					}
					else if (a == "--size")
					{
						if (i + 1 >= args.size())
							throw CommandError(ExitUsage, "--size needs a number of voxels");
						once.take(a, args[i + 1]);
						try
						{
							parsed.phantomSize = std::stoi(args[++i]);
						}
						catch (const std::exception&)
						{
							throw CommandError(ExitUsage, "--size needs a number of voxels, not '" + args[i] + "'");
						}
						if (parsed.phantomSize < 16 || parsed.phantomSize > 1024)
							throw CommandError(ExitUsage, "--size must lie between 16 and 1024 voxels");
						parsed.sizeGiven = true;
					}
					else if (a.size() > 1 && a.front() == '-')
						throw CommandError(ExitUsage, "unknown option '" + a + "'");
					else if (const std::size_t eq = a.find('='); eq != std::string::npos && eq > 0 && !Filesystem::Path(a).exists())
					{
						// The last of two values would win without a word.
						once.take(a.substr(0, eq), a.substr(eq + 1));
						parsed.settings.emplace_back(a.substr(0, eq), a.substr(eq + 1));
					}
					else if (parsed.label.empty())
						parsed.label = a;
					else
						throw CommandError(ExitUsage, "only one label image can be extracted at a time ('" + parsed.label + "' and '" + a + "')");
				}
				// The whole command line is checked before anything is read, run or written (the output's
				// format once the plug-in is loaded).
				if (!parsed.label.empty() && !parsed.phantomOutput.empty())
					throw CommandError(ExitUsage, "--save-phantom writes the built-in phantom, which is extracted only without a label image; '" + parsed.label +
							"' was given: leave out --save-phantom or the label image");
				if (!parsed.label.empty() && parsed.sizeGiven)
					throw CommandError(ExitUsage, "--size sets the size of the built-in phantom, which is extracted only without a label image; '" + parsed.label +
							"' was given: leave out --size or the label image");
				return parsed;
			}

			/// A name a graph can be written to: the native file, or an extension that an I/O
			/// algorithm other than the host's image writer takes; not a mesh file.
			static bool isGraphFileName(const std::string& path)
			{
				const Filesystem::Path file(path);
				if (file.extension() == nativeExtension)
					return true;
				if (MeshIo::canWrite(file.extension()))
					return false;
				// The image writer claims ".nii" and ".gz" in any case ("g.graphml.gz", "g.NII") and takes no graph.
				for (const AlgorithmFactory* factory : FactoryRegistry::get().getAlgorithmFactories())
					for (const auto* descriptor : factory->compatibleIoDescriptors(file))
						if (const auto loader = factory->instantiateIoAlgorithm(descriptor->id, DataList()); loader && !dynamic_cast<const NiftiIoAlgorithm*>(loader.get()))
							return true;
				return false;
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
					describeParameters(out, findAlgorithm("Graph.CenterlineGraphExtraction"), extractionParameterNotes());
					return ExitSuccess;
				}
				// Known once the plug-in's writers are registered.
				if (!args.output.empty() && !isGraphFileName(args.output))
					throw CommandError(ExitUsage, "-o names the graph file (.graphml or ." + std::string(nativeExtension) + "), not '" + args.output + "'" +
							(NiftiIo::isNiftiPath(String::toLowerCopy(args.output)) ? "; a NIfTI image holds no graph (--save-phantom names the phantom's label image)" : ""));
				// Different names may still reach one file through a link, which the save would follow.
				for (const auto& [option, other] : {std::pair<const char*, const std::string&>{"the label image", args.label}, {"the phantom's label image (--save-phantom)", args.phantomOutput}})
					if (!args.output.empty() && !other.empty() && sameFile(args.output, other))
						throw CommandError(ExitUsage, "-o '" + args.output + "' is " + option + " '" + other + "'; choose another name for the graph");
				for (const std::string& output : {args.output, args.phantomOutput})
					if (const Filesystem::Path folder = Filesystem::Path(output).parentPath(); !output.empty() && !folder.empty() && !folder.exists())
					{
						err << "tervanix extract: the output folder '" << folder.string() << "' does not exist\n";
						return ExitFailure;
					}
				// The phantom is staged under a name that keeps its ending, in any case: the writer
				// compresses by it.
				const std::string phantomSuffix = String::toLowerCopy(args.phantomOutput).ends_with(".nii.gz") ? ".nii.gz" : ".nii";
				// Found out now, not once the extraction is done and the phantom written; the phantom's
				// target as thoroughly as the graph's, as it is replaced only after the graph.
				for (const auto& [option, output, suffix] : {std::tuple<const char*, const std::string&, std::string>{"-o", args.output, ""}, {"--save-phantom", args.phantomOutput, phantomSuffix}})
					if (const std::string refused = output.empty() ? std::string() : AtomicFile::refusal(output, suffix); !refused.empty())
					{
						err << "tervanix extract: " << option << " '" << output << "' cannot be written: " << refused << "; nothing done\n";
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
					out << "Built-in vessel phantom: " << args.phantomSize << "^3 voxels of 0.5 mm; true centerlines " << GraphSummary::figure(truth, 4) << " mm long, "
						<< VesselPhantom::components << " components, " << VesselPhantom::cycles << " cycle, " << VesselPhantom::branchPoints << " branch points, "
						<< VesselPhantom::endPoints << " end points\n";
				}
				else
				{
					if (!NiftiIo::isNiftiPath(args.label))
						throw CommandError(ExitUsage, "the label image must be a NIfTI file (.nii or .nii.gz), not '" + args.label + "'");
					std::string error;
					labels = NiftiIo::load(args.label, &error);
					if (!labels)
					{
						err << "tervanix extract: " << error << "\n";
						return ExitFailure;
					}
					// A 4-D file is a set of volumes; which one holds the vessels only the user knows.
					if (labels->size() != 1)
					{
						err << "tervanix extract: '" << args.label << "' holds " << labels->size()
							<< " volumes (a 4-D image); the extraction takes a single 3-D or 2-D label image: save the volume to extract as a file of its own\n";
						return ExitFailure;
					}
					const ImageDescriptor& d = labels->get()->descriptor();
					out << args.label << ": " << d.width << " x " << d.height << " x " << d.slices << " voxels of " << d.spacing.x() << " x " << d.spacing.y() << " x "
						<< d.spacing.z() << " mm\n";
				}

				std::unique_ptr<Algorithm> extraction = create("Graph.CenterlineGraphExtraction", DataList{labels.get()});
				configure(*extraction, "Graph.CenterlineGraphExtraction", args.settings);
				// Written once the settings are known to be good, beside its target, which it replaces
				// only with the graph: a run that fails or is stopped leaves the old pair.
				std::optional<AtomicFile::Staged> phantom;
				if (!args.phantomOutput.empty())
				{
					phantom.emplace(args.phantomOutput, phantomSuffix);
					std::string error;
					if (!NiftiIo::save(*labels, phantom->path(), &error))
					{
						err << "tervanix extract: cannot write '" << args.phantomOutput << "': " << error << "\n";
						return ExitFailure;
					}
				}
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
				// Diameters closest to the truth: the vessel diameter (a trimmed mean of 36 rays
				// across each edge, so that one short or long ray does not decide) on the mask with
				// its cavities filled, so that centerlines through cavities find their vessel.
				// No sliding median: over three edges it would lift a stenosis to its neighbours.
				// Clamping to the segment's bound would cut a trunk down to its largest branch; only
				// a single slice needs it, where the one line across an edge inside a junction runs
				// along the other vessel.
				MeasuringLabel measuringLabel(std::move(labels), *extraction);
				const bool flat = measuringLabel.set().get(-1)->descriptor().slices == 1;
				std::vector<std::pair<std::string, std::string>> diameterSettings = {
					{"mode", "VesselDiameter"}, {"clampEdges", flat ? "true" : "false"}, {"slidingAverage", ""}, {"averageZeroEdges", "false"}};
				const auto measure = [&](SharedImageSet& image, const std::vector<std::pair<std::string, std::string>>& settings) {
					std::unique_ptr<Algorithm> features = create("Graph.ComputeFeatures", DataList{&graph, &image});
					configure(*features, "Graph.ComputeFeatures", settings);
					features->compute();
					if (features->status() != Algorithm::Success)
					{
						err << "tervanix extract: Graph.ComputeFeatures mode " << settings.front().second << " ended with status " << features->status() << " ("
							<< statusName(features->status()) << "); nothing written\n";
						return false;
					}
					return true;
				};
				if (!measure(measuringLabel.set(), {{"mode", "EdgeLength"}}) || !measure(measuringLabel.set(), diameterSettings))
				{
					timer.finish();
					return ExitFailure;
				}
				// A result made while something reported an error is not one to trust.
				const auto errorsLogged = [&] {
					if (echo.errors() == 0)
						return false;
					timer.finish();
					err << "tervanix extract: " << echo.errors() << (echo.errors() == 1 ? " error was" : " errors were") << " logged on the way (above); nothing written\n";
					return true;
				};
				if (errorsLogged())
					return ExitFailure;

				// The summary is the plug-in's own, made from the graph in memory.
				GraphSummary summary = GraphSummary::of(graph);
				// A vessel narrower than two voxels passes no ring of the search, and one a few
				// voxels across measures 5 to 15 % narrow on its own voxels (MeasuringLabel::refine
				// says why). Only then is a mask of eight times the memory (more for thick slices) worth it; wider vessels
				// measure within a few percent either way. What stays 0 on it (a centre that falls
				// between the voxels of a diagonal chain) takes its neighbours' diameter, which the
				// zeros of the coarse mask could not: they were whole thin branches, whose
				// neighbours are their parents.
				constexpr double thinVessel = 6.0;	// voxels across
				if (summary.minDiameter && *summary.minDiameter < thinVessel * measuringLabel.voxelSize())
				{
					timer.begin("Measuring thin vessels");
					if (measuringLabel.refine())
					{
						diameterSettings.back().second = "true";
						if (!measure(measuringLabel.set(), diameterSettings))
						{
							timer.finish();
							return ExitFailure;
						}
						summary = GraphSummary::of(graph);
					}
					else
						err << "warning: no memory for the label image on split voxels (" << measuringLabel.refinedBytes() / 1048576.0
							<< " MB); vessels below " << thinVessel << " voxels across are measured on the input's voxels, those narrower than two voxels at 0\n";
				}
				if (errorsLogged())
					return ExitFailure;
				{
					// The writers replace the file only once the whole graph is written; the phantom
					// follows it before a signal may end the program.
					const HeldSignals held;
					if (!args.output.empty())
					{
						timer.begin("Saving");
						saveDataFile(graph, args.output);
					}
					if (std::string error; phantom && !phantom->commit(&error))
					{
						timer.finish();
						err << "tervanix extract: the phantom's label image could not be written: " << error
							<< (args.output.empty() ? std::string() : "; the graph was written to " + args.output) << "\n";
						return ExitFailure;
					}
				}
				timer.finish();
				if (phantom)
					out << "Phantom label image written to " << args.phantomOutput << "\n";

				out << "Diameters: vessel diameter (Graph.ComputeFeatures mode VesselDiameter, clampEdges " << (flat ? "true" : "false") << ", no sliding median"
					<< (measuringLabel.isRefined() ? ", averageZeroEdges true" : "") << ") in " << measuringLabel.description()
					<< (flat ? ", across each edge in the image plane" : "") << "\n";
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
