// GraphPlugin.h - the graph plug-in object the host creates: start-up registers the factories,
// the resource repository, the display handler and the data-file plug-in.
#pragma once

#include "sdk/lib/ResourceRepository.h"
#include "sdk/lib/TervanixLibPlugin.h"

#include <memory>
#include <string>
#include <vector>

namespace Tervanix
{
	class GraphPlugin : public TervanixLibPlugin
	{
	public:
		GraphPlugin();
		/// Deletes the repository (which leaves the resource system); the rest belongs to the host.
		~GraphPlugin() override;

		std::string author() const override;
		std::string description() const override;
		int init() override;

		/// "Tervanix.Graph"; always the same pointer.
		static const char* id();

		/// The repository that init() added to the resource system; null before init().
		const Resource::Repository* repository() const { return m_repository.get(); }

	private:
		std::unique_ptr<Resource::Repository> m_repository;
	};
}
