// RunCommand.cpp - "tervanix run ID [key=value ...] INPUT... -o OUTPUT": loads the inputs through the
// plug-in's readers, runs one algorithm configured from the command line, and writes its result.
#include "host/Command.h"
#include "host/DataFiles.h"
#include "host/GlStartup.h"

#include "host/AlgorithmSettings.h"
#include "host/SingleValueOptions.h"

#include "sdk/core/AtomicFile.h"
#include "sdk/core/Filesystem.h"
#include "sdk/core/Log.h"
#include "sdk/core/Properties.h"
#include "sdk/core/StringUtils.h"
#include "sdk/lib/AlgorithmFactory.h"
#include "sdk/lib/FactoryRegistry.h"
#include "sdk/lib/IoAlgorithm.h"
#include "sdk/lib/SaveNotice.h"
#include "sdk/lib/Mesh.h"
#include "sdk/lib/MeshIo.h"
#include "sdk/lib/PointCloud.h"
#include "sdk/lib/TervanixFile.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace Tervanix::Host
{
	namespace
	{
		/// Algorithms whose result is only what they hand out: when one of them hands out nothing
		/// (a partition whose every component is below the size filter), there is no result. Any
		/// other algorithm that hands out nothing worked on its inputs in place, and they are its
		/// result whether or not it had to change them (smoothing a chain that is already straight).
		bool handsOutItsResult(const std::string& id)
		{
			// Looked up by exact match, so only a registered id is recognised; run passes the
			// descriptor's id, never the short id or display name the user typed.
			static const std::set<std::string> ids = {"Graph.CenterlineGraphExtraction", "Graph.CombineGraphs", "Graph.GraphToLabelMapAlgorithm", "Graph.GraphToPointCloud", "Graph.MinimumSpanningTree", "Graph.PartitionGraphs"};
			return ids.count(id) > 0;
		}

		// What parse makes of the command line: output is always filled unless help is set, and
		// settings keep the order in which they were given.
		struct Arguments
		{
			std::string id;
			bool help = false;
			std::vector<std::pair<std::string, std::string>> settings;
			std::vector<std::string> inputs;
			std::string output;
		};

		// Tells a setting from an input path: the text before '=' must read like an identifier, so
		// "smoothingStrength=2" is a setting while "./a=b" or "2=x" stays an input.
		bool isParameterName(const std::string& text)
		{
			if (text.empty() || !(std::isalpha(static_cast<unsigned char>(text.front())) || text.front() == '_'))
				return false;
			return std::all_of(text.begin(), text.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
		}

		// Each argument is taken in turn. The first plain word is the id, later ones are settings
		// or inputs, and '-o' may come anywhere. For example, "X a=1 in.graphml -o out.graphml"
		// gives the id X, the setting a=1 and the input in.graphml.
		Arguments parse(const std::vector<std::string>& args)
		{
			Arguments parsed;
			// Set by "--". From then on nothing is read as an option or a setting.
			bool onlyInputs = false;
			std::optional<std::string> output;
			// Records '-o' and every setting key, so that a second value for either is refused
			// rather than silently replacing the first.
			SingleValueOptions once;
			// Shared by both spellings and recorded under "-o", so "-o a --output b" counts as the
			// same option given twice.
			auto setOutput = [&](const std::string& path) {
				if (path.empty())
					throw CommandError(ExitUsage, "-o needs a file name", true);
				once.take("-o", path);
				output = path;
			};
			for (std::size_t i = 0; i < args.size(); ++i)
			{
				const std::string& a = args[i];
				if (onlyInputs)
					parsed.inputs.push_back(a);
				else if (a == "--")
					onlyInputs = true;
				else if (a == "--help" || a == "-h")
					parsed.help = true;
				else if (a == "-o" || a == "--output")
				{
					// A trailing "-o" with nothing after it is refused here, before args[++i]
					// could read past the end.
					if (i + 1 >= args.size())
						throw CommandError(ExitUsage, a + " needs a file name", true);
					// Consumes the next argument as the file name, so it is never taken as an
					// input.
					setOutput(args[++i]);
				}
				else if (a.rfind("-o=", 0) == 0 || a.rfind("--output=", 0) == 0)
					setOutput(a.substr(a.find('=') + 1));
				else if (a.size() > 1 && a.front() == '-')
					throw CommandError(ExitUsage, "unknown option '" + a + "'", true);
				else if (parsed.id.empty())
					parsed.id = a;
				else if (const std::size_t eq = a.find('='); eq != std::string::npos && isParameterName(a.substr(0, eq)) && !Filesystem::Path(a).exists())
				{
					// The last of two values would win without a word.
					once.take(a.substr(0, eq), a.substr(eq + 1));
					// Only reached once the key was accepted as new, and a token with '=' that
					// names an existing file was already sent to the inputs.
					parsed.settings.emplace_back(a.substr(0, eq), a.substr(eq + 1));
				}
				else
					parsed.inputs.push_back(a);
			}
			// Returned before the id and -o are required, so "run ID --help" and a bare "--help"
			// need neither.
			if (parsed.help)
				return parsed;
			if (parsed.id.empty())
				throw CommandError(ExitUsage, "no algorithm id given", true);
			if (!output)
				throw CommandError(ExitUsage, "no output file given (-o OUTPUT)", true);
			parsed.output = *output;
			return parsed;
		}

		/// The I/O algorithms that read or write files of this path's extension.
		std::vector<FoundAlgorithm> ioAlgorithmsFor(const Filesystem::Path& path)
		{
			// One entry per factory and descriptor that declares itself compatible with the path.
			std::vector<FoundAlgorithm> result;
			for (const AlgorithmFactory* f : FactoryRegistry::get().getAlgorithmFactories())
				for (const auto* d : f->compatibleIoDescriptors(path))
					result.push_back({f, d});
			return result;
		}

		// Builds the list quoted in error messages, such as ".graphml, .ply, .stl": every
		// extension the I/O algorithms report, plus the formats the host writes itself.
		std::string knownExtensions()
		{
			std::vector<std::string> extensions;
			for (const AlgorithmFactory* f : FactoryRegistry::get().getAlgorithmFactories())
				for (const auto* d : f->ioAlgorithmDescriptors())
				{
					// Only descriptors that can be created and accept an empty data list are
					// asked; the others cannot be instantiated here.
					if (!d->create || !d->compatible || !d->compatible(DataList()))
						continue;
					// The loader is made only to ask for its extensions, and it is destroyed at
					// the end of each pass.
					const std::unique_ptr<Algorithm> loader = d->create(DataList());
					if (const auto* io = dynamic_cast<const IoAlgorithm*>(loader.get()))
						for (const std::string& e : io->supportedFileExtensions())
							extensions.push_back(String::toLowerCopy(e));
				}
			// The host's own formats, added because no plug-in reader has to report them.
			extensions.push_back(nativeExtension);
			extensions.push_back("ply");
			extensions.push_back("stl");
			// Sorted and deduplicated after lower-casing, so "PLY" from a reader and "ply" from
			// here appear once.
			std::sort(extensions.begin(), extensions.end());
			extensions.erase(std::unique(extensions.begin(), extensions.end()), extensions.end());
			std::string text;
			// Only the first item gets a bare dot, so {"graphml", "ply"} gives ".graphml, .ply".
			for (const std::string& e : extensions)
				text += (text.empty() ? "." : ", .") + e;
			return text;
		}

		/// Surface meshes and point clouds are the host's own files, read and written by the SDK.
		bool isMeshData(const Data* d)
		{
			return dynamic_cast<const Mesh*>(d) || dynamic_cast<const PointCloud*>(d);
		}

		// A usage error from loading gains the list of readable extensions. Any other error passes
		// through unchanged.
		void load(const std::string& path, OwningDataList& into)
		{
			try
			{
				loadDataFile(path, into);
			}
			catch (const CommandError& e)
			{
				if (e.code != ExitUsage)
					throw;
				throw CommandError(ExitUsage, std::string(e.what()) + "; readable are " + knownExtensions() + " files");
			}
		}

		std::string describe(const DataList& data)
		{
			if (data.empty())
				return "no data";
			std::string text;
			for (Data* d : data)
				text += (text.empty() ? "" : ", ") + (d ? (d->name().empty() ? std::string("unnamed data") : d->name()) : std::string("null"));
			return text;
		}

		/// OUTPUT for a single result; OUTPUT's stem with "-1", "-2", ... for several.
		std::string numberedPath(const Filesystem::Path& output, std::size_t index, std::size_t count)
		{
			// With one result OUTPUT is used as given. With three results, "dir/res.ply" at index
			// 0 becomes "dir/res-1.ply", and a bare "res.ply" becomes "res-1.ply".
			if (count == 1)
				return output.string();
			const std::string name = output.stem() + "-" + std::to_string(index + 1) + "." + output.extension();
			const Filesystem::Path parent = output.parentPath();
			return parent.empty() ? name : (parent / name).string();
		}

		class RunCommand : public Command
		{
		public:
			std::string name() const override { return "run"; }
			// Asks the host for a headless GL setup before run, so makeGlCurrent below may find a
			// context.
			bool wantsHeadlessGl() const override { return true; }
			std::string summary() const override { return "run one algorithm on input files and write its result"; }
			// The command prints its own help: bare usage, or the parameters of one algorithm.
			bool handlesHelp() const override { return true; }
			std::string usage() const override
			{
				return "usage: tervanix [--plugin PATH] run ID [key=value ...] INPUT... -o OUTPUT\n"
					   "       tervanix [--plugin PATH] run ID --help\n"
					   "Reads the inputs (GraphML, NIfTI .nii/.nii.gz images, native .tvx files, surface meshes as\n"
					   ".ply or .stl) through the readers of the host and the plug-in, creates the\n"
					   "algorithm ID (registered id, short id or display name, see 'tervanix algorithms') for\n"
					   "them, sets its parameters from the key=value pairs (enumerations also by label), runs it\n"
					   "and writes what it hands out, or the inputs it changed in place, to OUTPUT; the format\n"
					   "follows OUTPUT's extension. Several results go to OUTPUT's name with -1, -2, ... unless\n"
					   "OUTPUT is a .tvx file. An algorithm that works in place writes its inputs, changed or not.\n"
					   "Nothing is written (exit code 1) when the algorithm fails, or when one that hands out what\n"
					   "it makes (such as a partition whose components are all below minComponentSize) makes nothing.\n"
					   "Arguments after '--' are inputs, also when they contain '='.\n"
					   "Exit codes: 0 success, 1 the algorithm or a file operation failed, 2 wrong command line.\n"
					   "Meshes and point clouds are written as .ply (world coordinates, vertex colours).\n"
					   "With --help, lists the parameters of ID with their types, defaults and allowed values.\n"
					   "Example: tervanix run GraphSmoothing mode=LaplacianHeatKernel smoothingStrength=2 in.graphml -o out.graphml\n"
					   "Example: tervanix run Graph.CenterlineGraphExtraction label.nii.gz -o graph.graphml\n"
					   "Example: tervanix run TransferGraphFeatureToMeshAlgorithm edgeFeatureName=diameter graph.graphml mesh.ply -o coloured.ply\n";
			}

			int run(CommandContext& context) override
			{
				const Arguments args = parse(context.arguments());
				// Help without an id cannot name an algorithm, so only the usage is printed.
				if (args.help && args.id.empty())
				{
					context.out() << usage();
					return ExitSuccess;
				}
				context.plugin();
				LogEcho echo(context.err());

				// The lookup accepts the forms the usage lists, and an unknown name is a usage
				// error.
				const FoundAlgorithm found = findAlgorithm(args.id);
				if (!found.descriptor)
					throw CommandError(ExitUsage, "unknown algorithm '" + args.id + "'; 'tervanix algorithms' lists them");
				if (args.help)
				{
					context.out() << found.descriptor->id << " (" << found.descriptor->name << ") parameters, set as key=value:\n";
					// A false return means no sample input was accepted, so no instance could be
					// made to list its parameters.
					if (!describeParameters(context.out(), found))
						context.out() << "  (accepts none of the host's sample selections, so its parameters cannot be listed)\n";
					return ExitSuccess;
				}
				// Readers and writers are chosen by file extension instead, so naming one as ID is
				// refused.
				if (found.descriptor->isIo)
					throw CommandError(ExitUsage, found.descriptor->id + " is a reader or writer; run takes the files it reads as INPUT and writes OUTPUT by extension");

				const Filesystem::Path output(args.output);
				// Found out now, not after a long computation.
				if (const Filesystem::Path folder = output.parentPath(); !folder.empty() && !folder.exists())
					throw CommandError(ExitFailure, "the output folder '" + folder.string() + "' does not exist");
				// An empty refusal means the path may be written. The check comes before any input
				// is read.
				if (const std::string refused = AtomicFile::refusal(args.output); !refused.empty())
					throw CommandError(ExitFailure, "-o '" + args.output + "' cannot be written: " + refused + "; nothing done");
				const bool native = output.extension() == nativeExtension;
				const bool meshFile = MeshIo::canWrite(output.extension());
				// Plug-in writers are looked up only for non-native files; a native file is
				// written by saveNativeFile.
				const std::vector<FoundAlgorithm> writers = native ? std::vector<FoundAlgorithm>{} : ioAlgorithmsFor(output);
				// With no native format, no mesh format and no writer, the extension cannot be
				// written at all.
				if (!native && !meshFile && writers.empty())
					throw CommandError(ExitUsage, "cannot write '" + args.output + "'; writable are " + knownExtensions() + " files");

				// Inputs outlive the algorithm, which works on them.
				OwningDataList inputs;
				// Inputs are loaded in command-line order, which is the order the algorithm
				// receives them in.
				for (const std::string& path : args.inputs)
					load(path, inputs);
				const DataList data = inputs.dataList();

				// A null result means the algorithm refused this combination of inputs, which is
				// reported as a command-line error.
				std::unique_ptr<Algorithm> algorithm = found.factory->instantiateAlgorithm(found.descriptor->id, data);
				if (!algorithm)
					throw CommandError(ExitUsage, found.descriptor->id + " does not accept the inputs (" + describe(data) + ")");
				// The key=value pairs are applied before compute, in the order they were given.
				configure(*algorithm, found.descriptor->id, args.settings);
				// As on the host's GL thread: algorithms with a GPU path find a context current (none
				// when no context can be made; they then take their CPU path).
				makeGlCurrent();

				try
				{
					algorithm->compute();
				}
				catch (const std::exception& e)
				{
					// Any exception from compute becomes exit code 1, with nothing written.
					throw CommandError(ExitFailure, found.descriptor->id + " failed: " + e.what());
				}
				const int status = algorithm->status();
				// Output is taken only on success. An empty list after success means the algorithm
				// worked in place.
				OwningDataList results = status == Algorithm::Success ? algorithm->takeOutput() : OwningDataList();
				const bool inPlace = results.empty();
				// Without its result the run failed, whatever the status says.
				if (status == Algorithm::Success && inPlace && handsOutItsResult(found.descriptor->id))
				{
					context.err() << "tervanix run: " << found.descriptor->id << " handed out no result; nothing written\n";
					return ExitFailure;
				}
				// Printed for every status, before the check below can end the run.
				context.out() << found.descriptor->id << ": status " << status << " (" << statusName(status) << ")\n";
				if (status != Algorithm::Success)
				{
					context.err() << "tervanix run: " << found.descriptor->id << " did not succeed; nothing written\n";
					return ExitFailure;
				}
				// In place, the inputs themselves are the result to save.
				const DataList produced = inPlace ? data : results.dataList();

				// What goes to the file: every result, or the inputs the format can hold.
				std::vector<Data*> toSave;
				for (Data* d : produced)
				{
					// Native files need a plug-in able to store the item. Mesh formats take only
					// meshes and point clouds. Otherwise some writer must accept the item on its
					// own.
					const bool writable = native	 ? TervanixFile::pluginForData(d) != nullptr
										  : meshFile ? isMeshData(d)
													 : std::any_of(writers.begin(), writers.end(), [&](const FoundAlgorithm& w) { return w.descriptor->compatible && w.descriptor->compatible(DataList{d}); });
					// An input that does not fit the format is skipped in place, but a result that
					// cannot be written aborts the whole run before any file is touched.
					if (writable)
						toSave.push_back(d);
					else if (!inPlace)
						throw CommandError(ExitFailure, "result '" + d->name() + "' cannot be written as ." + output.extension() + "; nothing written");
				}
				// Reached when, in place, no input suits OUTPUT's format.
				if (toSave.empty())
					throw CommandError(ExitFailure, found.descriptor->id + " produced nothing that can be written as ." + output.extension());

				// One native file holds all items, so results are never numbered there.
				if (native)
				{
					saveNativeFile(DataList(toSave), args.output);
					context.out() << "wrote " << args.output << " (" << toSave.size() << " data object" << (toSave.size() == 1 ? "" : "s") << ")\n";
				}
				else
					for (std::size_t i = 0; i < toSave.size(); ++i)
					{
						// Each result gets its own file, with numbers only when there are several.
						const std::string path = numberedPath(output, i, toSave.size());
						saveDataFile(*toSave[i], path);
						context.out() << "wrote " << path << "\n";
					}
				// What the algorithm left for whoever saves its data, such as features measured before it moved nodes.
				for (Data* d : toSave)
					if (const SaveNotice* notice = d->components().get<SaveNotice>())
						context.err() << "tervanix run: note on '" << d->name() << "': " << notice->text << "\n";
				// Notices are printed only after every file is written, so they never interrupt
				// the output lines.
				return ExitSuccess;
			}
		};

		// A namespace-scope object of the registration template for RunCommand, constructed before
		// main runs.
		CommandRegistration<RunCommand> s_registration;
	}
}
