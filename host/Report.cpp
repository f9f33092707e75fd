// Report.cpp - listings of the host's registries.
#include "host/Report.h"

#include "host/DummyData.h"
#include "host/LoadedPlugin.h"
#include "sdk/core/StringUtils.h"
#include "sdk/lib/AlgorithmControllerFactory.h"
#include "sdk/lib/AlgorithmFactory.h"
#include "sdk/lib/DataAnnotationFactory.h"
#include "sdk/lib/DataDisplayHandlerFactory.h"
#include "sdk/lib/FactoryRegistry.h"
#include "sdk/lib/PluginAutoRegistrationGuard.h"
#include "sdk/lib/PluginBase.h"
#include "sdk/lib/Resource.h"
#include "sdk/lib/TervanixFile.h"

#include <algorithm>
#include <exception>
#include <iomanip>
#include <ostream>
#include <sstream>

namespace Tervanix::Host::Report
{
	namespace
	{
		// Prints the placeholder line that each listing uses when its registry returns nothing, so
		// an empty section still shows a line under its heading.
		void none(std::ostream& out)
		{
			out << "  (none)\n";
		}

		/// The algorithms whose compatibility function accepts the list; a test that fails is reported to out.
		std::vector<const AlgorithmFactory::Descriptor*> acceptingAlgorithms(std::ostream& out, const DataList& list)
		{
			std::vector<const AlgorithmFactory::Descriptor*> result;
			// Walks every registered algorithm factory and each of its descriptors in registry
			// order, so accepted algorithms come out in the same order the algorithms listing
			// shows them.
			for (const AlgorithmFactory* factory : FactoryRegistry::get().getAlgorithmFactories())
				for (const AlgorithmFactory::Descriptor* d : factory->algorithmDescriptors())
				{
					// A descriptor with no compatibility function is skipped, so it never counts
					// as accepting any list.
					if (!d->compatible)
						continue;
					// An exception from one descriptor's test is written to out and that
					// descriptor is left out, so one failing test does not stop the scan of the
					// rest.
					try
					{
						if (d->compatible(list))
							result.push_back(d);
					}
					catch (const std::exception& e)
					{
						out << "  " << d->id << ": the compatibility test failed: " << e.what() << "\n";
					}
				}
			return result;
		}
	}

	void plugin(std::ostream& out, const LoadedPlugin& loaded)
	{
		out << "Plug-in " << loaded.id() << "\n";
		out << "  library:      " << loaded.path() << "\n";
		out << "  author:       " << loaded.plugin().author() << "\n";
		out << "  description:  " << loaded.plugin().description() << "\n";
		const std::vector<std::string> dependencies = loaded.plugin().dependencies();
		out << "  dependencies: ";
		// With no dependencies "none" is printed and the loop below runs zero times; otherwise the
		// ids are joined with ", " and no leading separator, e.g. a and b give "a, b".
		if (dependencies.empty())
			out << "none";
		for (std::size_t i = 0; i < dependencies.size(); ++i)
			out << (i ? ", " : "") << dependencies[i];
		// The label is one column shorter than "dependencies: " (15 against 16), so the leading
		// space written before each key=value pair lines the first pair up with the other fields.
		out << "\n  descriptor:  ";
		for (const auto& [key, value] : loaded.descriptorFields())
			out << " " << key << "=" << value;
		out << "\n";
		// Lists every plug-in id the auto-registration guard reports, not only the one described
		// above.
		out << "Loaded plug-in ids:";
		for (const std::string& id : PluginAutoRegistrationGuard::loadedPluginIds())
			out << " " << id;
		out << "\n";
	}

	void algorithms(std::ostream& out)
	{
		for (const AlgorithmFactory* factory : FactoryRegistry::get().getAlgorithmFactories())
		{
			const auto descriptors = factory->algorithmDescriptors();
			// The plural "s" is dropped only when the count is exactly one, e.g. "1 algorithm" but
			// "0 algorithms".
			out << "Algorithm factory \"" << factory->name() << "\": " << descriptors.size() << " algorithm" << (descriptors.size() == 1 ? "" : "s") << "\n";
			if (descriptors.empty())
				none(out);
			for (const AlgorithmFactory::Descriptor* d : descriptors)
			{
				// setw pads only the next item, the id, to 44 columns, while std::left stays set
				// on the stream after this call.
				out << "  " << std::left << std::setw(44) << d->id << " " << d->name;
				// The I/O tag is placed after padding the name to 40 characters; a name of 40 or
				// more characters gets no padding, so the tag follows it after one space.
				if (d->isIo)
					out << std::string(d->name.size() < 40 ? 40 - d->name.size() : 0, ' ') << " I/O";
				out << "\n";
			}
		}
	}

	// Returns how many algorithms accept the given shape itself; the extras found with volumes
	// below are printed but not counted.
	int compatibleAlgorithms(std::ostream& out, const DummyData& data)
	{
		out << "Algorithms accepting [" << data.shape() << "]:\n";
		// Unlike the rows in algorithms, this row does not pad the name, so the I/O tag follows
		// the name directly.
		const auto row = [&out](const AlgorithmFactory::Descriptor* d) { out << "  " << std::left << std::setw(44) << d->id << " " << d->name << (d->isIo ? " I/O" : "") << "\n"; };
		const std::vector<const AlgorithmFactory::Descriptor*> accepted = acceptingAlgorithms(out, data.list());
		for (const AlgorithmFactory::Descriptor* d : accepted)
			row(d);
		if (accepted.empty())
			none(out);

		// An image file of several slices loads as a volume, which some algorithms need: shown
		// too, lest "image" seem to leave them out.
		std::vector<std::string> kinds = String::split(data.shape(), ",");
		if (std::find(kinds.begin(), kinds.end(), "image") == kinds.end())
			return static_cast<int>(accepted.size());
		std::string shape;
		for (const std::string& kind : kinds)
			shape += (shape.empty() ? "" : ",") + (kind == "image" ? std::string("volume") : kind);
		const DummyData volumes(shape);
		// Test failures in the second pass go to this discarded stream, so only the first pass
		// reports them.
		std::ostringstream ignored;
		std::vector<const AlgorithmFactory::Descriptor*> more;
		// Keeps only algorithms that the first pass did not accept, comparing descriptor pointers,
		// so no algorithm is listed twice.
		for (const AlgorithmFactory::Descriptor* d : acceptingAlgorithms(ignored, volumes.list()))
			if (std::find(accepted.begin(), accepted.end(), d) == accepted.end())
				more.push_back(d);
		if (!more.empty())
		{
			out << "With a 3-D image in place of the 2-D one ([" << volumes.shape() << "], as an image file of several slices loads), also:\n";
			for (const AlgorithmFactory::Descriptor* d : more)
				row(d);
		}
		return static_cast<int>(accepted.size());
	}

	void controllerFactories(std::ostream& out)
	{
		out << "Controller factories:\n";
		const auto factories = FactoryRegistry::get().getAlgorithmControllerFactories();
		if (factories.empty())
			none(out);
		for (const AlgorithmControllerFactory* factory : factories)
		{
			out << "  \"" << factory->name() << "\", data controllers:";
			const std::vector<std::string> names = factory->dataControllerNames();
			if (names.empty())
				out << " none";
			for (const std::string& name : names)
				out << " \"" << name << "\"";
			out << "\n";
		}
	}

	void annotationFactories(std::ostream& out)
	{
		// Only the number of annotation factories is shown, not their names.
		out << "Data annotation factories: " << FactoryRegistry::get().getDataAnnotationFactories().size() << "\n";
	}

	void displayHandlers(std::ostream& out)
	{
		out << "Display handlers:\n";
		const std::vector<std::string> names = DataDisplayHandlerFactory::handlerNames();
		if (names.empty())
			none(out);
		for (const std::string& name : names)
			out << "  " << name << "\n";
	}

	void dataFilePlugins(std::ostream& out)
	{
		out << "Data-file plug-ins:\n";
		const std::vector<TervanixFilePlugin*> plugins = TervanixFile::plugins();
		if (plugins.empty())
			none(out);
		for (const TervanixFilePlugin* p : plugins)
			out << "  record type " << p->blockType() << "\n";
	}

	void resources(std::ostream& out)
	{
		out << "Resources:\n";
		const auto repositories = Resource::repositories();
		if (repositories.empty())
			none(out);
		for (const Resource::Repository* repository : repositories)
		{
			out << "  repository \"" << repository->name() << "\"\n";
			for (const std::string& path : repository->paths())
			{
				// Each resource is read in full just to report its size; an empty optional is
				// shown as "unreadable".
				const std::optional<std::string> content = repository->read(path);
				out << "    " << path << " (" << (content ? std::to_string(content->size()) + " bytes" : std::string("unreadable")) << ")\n";
			}
		}
	}

	// Writes the sections in a fixed order; compatibleAlgorithms is left out because it needs
	// sample data.
	void everything(std::ostream& out, const LoadedPlugin& loaded)
	{
		plugin(out, loaded);
		algorithms(out);
		controllerFactories(out);
		annotationFactories(out);
		displayHandlers(out);
		dataFilePlugins(out);
		resources(out);
	}
}
