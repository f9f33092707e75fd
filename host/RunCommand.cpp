// RunCommand.cpp - "tervanix run ID [key=value ...] INPUT... -o OUTPUT": loads the inputs through the
// plug-in's readers, runs one algorithm configured from the command line, and writes its result.
#include "host/Command.h"

#include "sdk/core/Filesystem.h"
#include "sdk/core/Log.h"
#include "sdk/core/Properties.h"
#include "sdk/core/StringUtils.h"
#include "sdk/lib/AlgorithmFactory.h"
#include "sdk/lib/FactoryRegistry.h"
#include "sdk/lib/IoAlgorithm.h"
#include "sdk/lib/Mesh.h"
#include "sdk/lib/MeshIo.h"
#include "sdk/lib/PointCloud.h"
#include "sdk/lib/TervanixFile.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace Tervanix::Host
{
	namespace
	{
		/// The native data file holds any number of data objects of any kind with a plug-in.
		constexpr const char* nativeExtension = "tvx";

		/// A failure that ends the command with the given exit code after its message is printed;
		/// showUsage for a command line that could not be read at all.
		struct RunError : std::runtime_error
		{
			RunError(int code, const std::string& what, bool showUsage = false)
				: std::runtime_error(what)
				, code(code)
				, showUsage(showUsage)
			{
			}
			int code;
			bool showUsage;
		};

		struct Arguments
		{
			std::string id;
			std::vector<std::pair<std::string, std::string>> settings;
			std::vector<std::string> inputs;
			std::string output;
		};

		bool isParameterName(const std::string& text)
		{
			if (text.empty() || !(std::isalpha(static_cast<unsigned char>(text.front())) || text.front() == '_'))
				return false;
			return std::all_of(text.begin(), text.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
		}

		Arguments parse(const std::vector<std::string>& args)
		{
			Arguments parsed;
			bool onlyInputs = false;
			std::optional<std::string> output;
			auto setOutput = [&](const std::string& path) {
				if (output)
					throw RunError(ExitUsage, "the output is given twice ('" + *output + "' and '" + path + "')", true);
				if (path.empty())
					throw RunError(ExitUsage, "-o needs a file name", true);
				output = path;
			};
			for (std::size_t i = 0; i < args.size(); ++i)
			{
				const std::string& a = args[i];
				if (onlyInputs)
					parsed.inputs.push_back(a);
				else if (a == "--")
					onlyInputs = true;
				else if (a == "-o" || a == "--output")
				{
					if (i + 1 >= args.size())
						throw RunError(ExitUsage, a + " needs a file name", true);
					setOutput(args[++i]);
				}
				else if (a.rfind("-o=", 0) == 0 || a.rfind("--output=", 0) == 0)
					setOutput(a.substr(a.find('=') + 1));
				else if (a.size() > 1 && a.front() == '-')
					throw RunError(ExitUsage, "unknown option '" + a + "'", true);
				else if (parsed.id.empty())
					parsed.id = a;
				else if (const std::size_t eq = a.find('='); eq != std::string::npos && isParameterName(a.substr(0, eq)) && !Filesystem::Path(a).exists())
					parsed.settings.emplace_back(a.substr(0, eq), a.substr(eq + 1));
				else
					parsed.inputs.push_back(a);
			}
			if (parsed.id.empty())
				throw RunError(ExitUsage, "no algorithm id given", true);
			if (!output)
				throw RunError(ExitUsage, "no output file given (-o OUTPUT)", true);
			parsed.output = *output;
			return parsed;
		}

		const char* levelName(int level)
		{
			switch (level)
			{
			case Log::Trace: return "trace";
			case Log::Debug: return "debug";
			case Log::Info: return "info";
			case Log::Warning: return "warning";
			case Log::Error: return "error";
			default: return "fatal";
			}
		}

		std::string statusName(int status)
		{
			switch (status)
			{
			case Algorithm::Success: return "success";
			case Algorithm::Error: return "failure";
			case Algorithm::InvalidInput: return "invalid input";
			case Algorithm::IncompleteInput: return "incomplete input";
			case Algorithm::Unknown: return "not set";
			default: return "unknown status";
			}
		}

		/// Prints the host log while it lives, so that the algorithm's messages reach the user.
		class LogEcho
		{
		public:
			explicit LogEcho(std::ostream& err)
				: m_id(Log::addSink([&err](const Log::Message& m) {
					err << levelName(m.level) << ": ";
					if (!m.category.empty())
						err << "[" << m.category << "] ";
					err << m.text << "\n";
				}))
			{
			}
			~LogEcho() { Log::removeSink(m_id); }
			LogEcho(const LogEcho&) = delete;
			LogEcho& operator=(const LogEcho&) = delete;

		private:
			int m_id;
		};

		struct Found
		{
			const AlgorithmFactory* factory = nullptr;
			const AlgorithmFactory::Descriptor* descriptor = nullptr;
		};

		/// By registered id ("Graph.GraphSmoothing"), short id ("GraphSmoothing") or display name.
		Found findAlgorithm(const std::string& id)
		{
			const auto factories = FactoryRegistry::get().getAlgorithmFactories();
			for (const AlgorithmFactory* f : factories)
				if (const auto* d = f->algorithmDescriptor(id, true))
					return {f, d};
			for (const AlgorithmFactory* f : factories)
				if (const auto* d = f->algorithmDescriptor(f->name() + "." + id))
					return {f, d};
			return {};
		}

		/// The I/O algorithms that read or write files of this path's extension.
		std::vector<Found> ioAlgorithmsFor(const Filesystem::Path& path)
		{
			std::vector<Found> result;
			for (const AlgorithmFactory* f : FactoryRegistry::get().getAlgorithmFactories())
				for (const auto* d : f->compatibleIoDescriptors(path))
					result.push_back({f, d});
			return result;
		}

		std::string knownExtensions()
		{
			std::vector<std::string> extensions;
			for (const AlgorithmFactory* f : FactoryRegistry::get().getAlgorithmFactories())
				for (const auto* d : f->ioAlgorithmDescriptors())
				{
					if (!d->create || !d->compatible || !d->compatible(DataList()))
						continue;
					const std::unique_ptr<Algorithm> loader = d->create(DataList());
					if (const auto* io = dynamic_cast<const IoAlgorithm*>(loader.get()))
						for (const std::string& e : io->supportedFileExtensions())
							extensions.push_back(String::toLowerCopy(e));
				}
			extensions.push_back(nativeExtension);
			extensions.push_back("ply");
			extensions.push_back("stl");
			std::sort(extensions.begin(), extensions.end());
			extensions.erase(std::unique(extensions.begin(), extensions.end()), extensions.end());
			std::string text;
			for (const std::string& e : extensions)
				text += (text.empty() ? "." : ", .") + e;
			return text;
		}

		/// Surface meshes and point clouds are the host's own files, read and written by the SDK.
		bool isMeshData(const Data* d)
		{
			return dynamic_cast<const Mesh*>(d) || dynamic_cast<const PointCloud*>(d);
		}

		void saveMeshData(const Data& d, const std::string& path)
		{
			std::string error;
			const auto* mesh = dynamic_cast<const Mesh*>(&d);
			const bool written = mesh ? MeshIo::write(*mesh, path, &error) : MeshIo::write(dynamic_cast<const PointCloud&>(d), path, &error);
			if (!written)
				throw RunError(ExitFailure, "cannot write '" + path + "': " + error);
		}

		void load(const std::string& path, OwningDataList& into)
		{
			const Filesystem::Path file(path);
			if (!file.isRegularFile())
				throw RunError(ExitFailure, "input '" + path + "' is not a readable file");
			if (MeshIo::canRead(file.extension()))
			{
				MeshIo::ReadResult read = MeshIo::read(path);
				if (!read.mesh)
					throw RunError(ExitFailure, read.error);
				read.mesh->setName(file.stem());
				into.add(std::move(read.mesh));
				return;
			}
			if (file.extension() == nativeExtension)
			{
				OwningDataList loaded;
				if (!TervanixFile(path).load(loaded))
					throw RunError(ExitFailure, "cannot read '" + path + "'");
				for (auto& d : loaded.entries())
					into.add(std::move(d));
				return;
			}
			const std::vector<Found> readers = ioAlgorithmsFor(file);
			if (readers.empty())
				throw RunError(ExitUsage, "no reader for input '" + path + "'; readable are " + knownExtensions() + " files");
			std::unique_ptr<IoAlgorithm> reader = readers.front().factory->instantiateIoAlgorithm(readers.front().descriptor->id, DataList());
			if (!reader)
				throw RunError(ExitFailure, "cannot create the reader " + readers.front().descriptor->id);
			reader->setMode(IoAlgorithm::Load);
			reader->setLocation(path);
			reader->compute();
			OwningDataList loaded = reader->takeOutput();
			if (reader->status() != Algorithm::Success || loaded.empty())
				throw RunError(ExitFailure, "cannot read '" + path + "' (status " + std::to_string(reader->status()) + ")");
			for (auto& d : loaded.entries())
				into.add(std::move(d));
		}

		std::vector<std::string> enumerationLabels(const Properties::Param& param)
		{
			std::vector<std::string> labels;
			for (const auto& attribute : param.attributes)
				if (attribute.key == "values")
					for (const std::string& label : String::split(attribute.value, ","))
						labels.push_back(String::trimCopy(label));
			return labels;
		}

		/// The text of a key=value setting as a value of the parameter's own type; enumerations also
		/// take their labels. Throws RunError naming the parameter for text that does not fit.
		PropertiesDetail::Value convertSetting(const std::string& id, const Properties::Param& param, const std::string& text)
		{
			const PropertiesDetail::Value given(text);
			const std::vector<std::string> labels = enumerationLabels(param);
			if (std::holds_alternative<int>(param.value) && !labels.empty())
			{
				std::string choices;
				for (std::size_t i = 0; i < labels.size(); ++i)
					choices += (i ? ", " : "") + std::to_string(i) + " " + labels[i];
				// Labels with blanks ("Largest Diameter") are also taken without them and in any case,
				// as a shell user types them.
				const auto squeeze = [](const std::string& t) {
					std::string out;
					for (char c : t)
						if (!std::isspace(static_cast<unsigned char>(c)))
							out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
					return out;
				};
				auto label = std::find(labels.begin(), labels.end(), String::trimCopy(text));
				if (label == labels.end())
					label = std::find_if(labels.begin(), labels.end(), [&](const std::string& l) { return squeeze(l) == squeeze(text); });
				if (label != labels.end())
					return PropertiesDetail::Value(static_cast<int>(label - labels.begin()));
				int number = 0;
				if (!PropertiesDetail::convert(given, number) || number < 0 || number >= static_cast<int>(labels.size()))
					throw RunError(ExitUsage, id + ": " + param.name + "=" + text + " is none of the values offered here (" + choices + ")");
				return PropertiesDetail::Value(number);
			}
			return std::visit(
				[&](const auto& current) -> PropertiesDetail::Value {
					using T = std::decay_t<decltype(current)>;
					T converted{};
					if (!PropertiesDetail::convert(given, converted))
						throw RunError(ExitUsage, id + ": " + param.name + "=" + text + " is not a valid value for this parameter (its current value is " + PropertiesDetail::toString(param.value) + ")");
					return PropertiesDetail::Value(converted);
				},
				param.value);
		}

		void configure(Algorithm& algorithm, const std::string& id, const std::vector<std::pair<std::string, std::string>>& settings)
		{
			if (settings.empty())
				return;
			Properties current;
			algorithm.configuration(&current);
			Properties wanted;
			for (const auto& [key, text] : settings)
			{
				const Properties::Param* param = current.findParam(key);
				if (!param)
				{
					std::string names;
					for (const std::string& n : current.paramNames())
						names += (names.empty() ? "" : ", ") + n;
					throw RunError(ExitUsage, id + " has no parameter '" + key + "'; its parameters are: " + (names.empty() ? "none" : names));
				}
				wanted.setValue(key, convertSetting(id, *param, text), std::nullopt);
			}
			algorithm.configure(&wanted);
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
			std::string summary() const override { return "run one algorithm on input files and write its result"; }
			std::string usage() const override
			{
				return "usage: tervanix [--plugin PATH] run ID [key=value ...] INPUT... -o OUTPUT\n"
					   "Reads the inputs (GraphML or native .tvx files through the plug-in's readers, surface meshes\n"
					   "as .ply or .stl), creates the\n"
					   "algorithm ID (registered id, short id or display name, see 'tervanix algorithms') for\n"
					   "them, sets its parameters from the key=value pairs (enumerations also by label), runs it\n"
					   "and writes what it hands out, or the inputs it changed in place, to OUTPUT; the format\n"
					   "follows OUTPUT's extension. Several results go to OUTPUT's name with -1, -2, ... unless\n"
					   "OUTPUT is a .tvx file. Nothing is written when the algorithm fails.\n"
					   "Arguments after '--' are inputs, also when they contain '='.\n"
					   "Exit codes: 0 success, 1 the algorithm or a file operation failed, 2 wrong command line.\n"
					   "Meshes and point clouds are written as .ply (world coordinates, vertex colours).\n"
					   "Example: tervanix run GraphSmoothing mode=LaplacianHeatKernel smoothingStrength=2 in.graphml -o out.graphml\n"
					   "Example: tervanix run TransferGraphFeatureToMeshAlgorithm edgeFeatureName=diameter graph.graphml mesh.ply -o coloured.ply\n";
			}

			int run(CommandContext& context) override
			{
				try
				{
					return runChecked(context);
				}
				catch (const RunError& e)
				{
					context.err() << "tervanix run: " << e.what() << "\n";
					if (e.showUsage)
						context.err() << usage();
					else if (e.code == ExitUsage)
						context.err() << "'tervanix help run' shows the usage\n";
					return e.code;
				}
			}

		private:
			int runChecked(CommandContext& context)
			{
				const Arguments args = parse(context.arguments());
				context.plugin();
				LogEcho echo(context.err());

				const Found found = findAlgorithm(args.id);
				if (!found.descriptor)
					throw RunError(ExitUsage, "unknown algorithm '" + args.id + "'; 'tervanix algorithms' lists them");
				if (found.descriptor->isIo)
					throw RunError(ExitUsage, found.descriptor->id + " is a reader or writer; run takes the files it reads as INPUT and writes OUTPUT by extension");

				const Filesystem::Path output(args.output);
				// Found out now, not after a long computation.
				if (const Filesystem::Path folder = output.parentPath(); !folder.empty() && !folder.exists())
					throw RunError(ExitFailure, "the output folder '" + folder.string() + "' does not exist");
				const bool native = output.extension() == nativeExtension;
				const bool meshFile = MeshIo::canWrite(output.extension());
				const std::vector<Found> writers = native ? std::vector<Found>{} : ioAlgorithmsFor(output);
				if (!native && !meshFile && writers.empty())
					throw RunError(ExitUsage, "cannot write '" + args.output + "'; writable are " + knownExtensions() + " files");

				// Inputs outlive the algorithm, which works on them.
				OwningDataList inputs;
				for (const std::string& path : args.inputs)
					load(path, inputs);
				const DataList data = inputs.dataList();

				std::unique_ptr<Algorithm> algorithm = found.factory->instantiateAlgorithm(found.descriptor->id, data);
				if (!algorithm)
					throw RunError(ExitUsage, found.descriptor->id + " does not accept the inputs (" + describe(data) + ")");
				configure(*algorithm, found.descriptor->id, args.settings);

				try
				{
					algorithm->compute();
				}
				catch (const std::exception& e)
				{
					throw RunError(ExitFailure, found.descriptor->id + " failed: " + e.what());
				}
				const int status = algorithm->status();
				context.out() << found.descriptor->id << ": status " << status << " (" << statusName(status) << ")\n";
				if (status != Algorithm::Success)
				{
					context.err() << "tervanix run: " << found.descriptor->id << " did not succeed; nothing written\n";
					return ExitFailure;
				}

				OwningDataList results = algorithm->takeOutput();
				const bool inPlace = results.empty();
				const DataList produced = inPlace ? data : results.dataList();

				// What goes to the file: every result, or the inputs the format can hold.
				std::vector<Data*> toSave;
				for (Data* d : produced)
				{
					const bool writable = native	 ? TervanixFile::pluginForData(d) != nullptr
										  : meshFile ? isMeshData(d)
													 : std::any_of(writers.begin(), writers.end(), [&](const Found& w) { return w.descriptor->compatible && w.descriptor->compatible(DataList{d}); });
					if (writable)
						toSave.push_back(d);
					else if (!inPlace)
						throw RunError(ExitFailure, "result '" + d->name() + "' cannot be written as ." + output.extension() + "; nothing written");
				}
				if (toSave.empty())
					throw RunError(ExitFailure, found.descriptor->id + " produced nothing that can be written as ." + output.extension());

				if (native)
				{
					if (!TervanixFile(args.output).save(DataList(toSave)))
						throw RunError(ExitFailure, "cannot write '" + args.output + "'");
					context.out() << "wrote " << args.output << " (" << toSave.size() << " data object" << (toSave.size() == 1 ? "" : "s") << ")\n";
					return ExitSuccess;
				}
				for (std::size_t i = 0; i < toSave.size(); ++i)
				{
					const std::string path = numberedPath(output, i, toSave.size());
					if (meshFile)
					{
						saveMeshData(*toSave[i], path);
						context.out() << "wrote " << path << "\n";
						continue;
					}
					std::unique_ptr<IoAlgorithm> writer;
					for (const Found& w : writers)
						if ((writer = w.factory->instantiateIoAlgorithm(w.descriptor->id, DataList{toSave[i]})))
							break;
					if (!writer)
						throw RunError(ExitFailure, "no writer accepts result '" + toSave[i]->name() + "'");
					writer->setMode(IoAlgorithm::Save);
					writer->setLocation(path);
					writer->compute();
					if (writer->status() != Algorithm::Success)
						throw RunError(ExitFailure, "cannot write '" + path + "' (status " + std::to_string(writer->status()) + ")");
					context.out() << "wrote " << path << "\n";
				}
				return ExitSuccess;
			}
		};

		CommandRegistration<RunCommand> s_registration;
	}
}
