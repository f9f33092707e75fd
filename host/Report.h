// Report.h - printing what the loaded plug-ins registered with the host.
#pragma once

#include <iosfwd>

namespace Tervanix::Host
{
	class LoadedPlugin;
	class DummyData;

	namespace Report
	{
		/// Id, library, maker, description, dependencies and descriptor fields.
		void plugin(std::ostream& out, const LoadedPlugin& plugin);
		/// Every algorithm descriptor of every factory: id, display name, I/O flag.
		void algorithms(std::ostream& out);
		/// The algorithms whose compatibility function accepts the data; returns how many did.
		int compatibleAlgorithms(std::ostream& out, const DummyData& data);
		void controllerFactories(std::ostream& out);
		void annotationFactories(std::ostream& out);
		void displayHandlers(std::ostream& out);
		void dataFilePlugins(std::ostream& out);
		void resources(std::ostream& out);
		/// All of the above but the compatibility question.
		void everything(std::ostream& out, const LoadedPlugin& plugin);
	}
}
