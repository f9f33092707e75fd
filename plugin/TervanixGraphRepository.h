// TervanixGraphRepository.h - the plug-in's resource repository "TervanixGraph": serves the compute
// shader of the GPU rasteriser, embedded in the library at build time.
#pragma once

#include "sdk/lib/ResourceRepository.h"

#include <string_view>

namespace Tervanix
{
	class Repository_TervanixGraph : public Resource::Repository
	{
	public:
		static constexpr std::string_view shaderPath = "TervanixGraph/GraphToLabelVessel.comp";

		Repository_TervanixGraph();
		~Repository_TervanixGraph() override;

		bool has(const std::string& path) const override;
		std::vector<std::string> paths() const override;

	protected:
		std::optional<std::string> load(const std::string& path) const override;
	};
}
