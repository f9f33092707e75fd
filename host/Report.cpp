// Report.cpp - listings of the host's registries.
#include "host/Report.h"

#include "host/DummyData.h"
#include "host/LoadedPlugin.h"
#include "sdk/lib/AlgorithmControllerFactory.h"
#include "sdk/lib/AlgorithmFactory.h"
#include "sdk/lib/DataAnnotationFactory.h"
#include "sdk/lib/DataDisplayHandlerFactory.h"
#include "sdk/lib/FactoryRegistry.h"
#include "sdk/lib/PluginAutoRegistrationGuard.h"
#include "sdk/lib/PluginBase.h"
#include "sdk/lib/Resource.h"
#include "sdk/lib/TervanixFile.h"

#include <exception>
#include <iomanip>
#include <ostream>

namespace Tervanix::Host::Report
{
	namespace
	{
		void none(std::ostream& out)
		{
			out << "  (none)\n";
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
		if (dependencies.empty())
			out << "none";
		for (std::size_t i = 0; i < dependencies.size(); ++i)
			out << (i ? ", " : "") << dependencies[i];
		out << "\n  descriptor:  ";
		for (const auto& [key, value] : loaded.descriptorFields())
			out << " " << key << "=" << value;
		out << "\n";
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
			out << "Algorithm factory \"" << factory->name() << "\": " << descriptors.size() << " algorithm" << (descriptors.size() == 1 ? "" : "s") << "\n";
			if (descriptors.empty())
				none(out);
			for (const AlgorithmFactory::Descriptor* d : descriptors)
			{
				out << "  " << std::left << std::setw(44) << d->id << " " << d->name;
				if (d->isIo)
					out << std::string(d->name.size() < 40 ? 40 - d->name.size() : 0, ' ') << " I/O";
				out << "\n";
			}
		}
	}

	int compatibleAlgorithms(std::ostream& out, const DummyData& data)
	{
		const DataList list = data.list();
		int accepted = 0;
		out << "Algorithms accepting [" << data.shape() << "]:\n";
		for (const AlgorithmFactory* factory : FactoryRegistry::get().getAlgorithmFactories())
			for (const AlgorithmFactory::Descriptor* d : factory->algorithmDescriptors())
			{
				if (!d->compatible)
					continue;
				bool accepts = false;
				try
				{
					accepts = d->compatible(list);
				}
				catch (const std::exception& e)
				{
					out << "  " << d->id << ": the compatibility test failed: " << e.what() << "\n";
					continue;
				}
				if (!accepts)
					continue;
				++accepted;
				out << "  " << std::left << std::setw(44) << d->id << " " << d->name << (d->isIo ? " I/O" : "") << "\n";
			}
		if (accepted == 0)
			none(out);
		return accepted;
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
				const std::optional<std::string> content = repository->read(path);
				out << "    " << path << " (" << (content ? std::to_string(content->size()) + " bytes" : std::string("unreadable")) << ")\n";
			}
		}
	}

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
