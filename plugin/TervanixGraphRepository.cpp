// TervanixGraphRepository.cpp - the plug-in's embedded resources.
#include "plugin/TervanixGraphRepository.h"

// Generated at configure time from TervanixGraph/GraphToLabelVessel.comp.
#include "TervanixGraphResources.h"

namespace Tervanix
{
	Repository_TervanixGraph::Repository_TervanixGraph()
		: Resource::Repository("TervanixGraph")
	{
	}

	Repository_TervanixGraph::~Repository_TervanixGraph() = default;

	bool Repository_TervanixGraph::has(const std::string& path) const
	{
		// has(), paths() and load() all go by the single shaderPath, so the repository serves
		// exactly one resource.
		return path == shaderPath;
	}

	std::vector<std::string> Repository_TervanixGraph::paths() const
	{
		return {std::string(shaderPath)};
	}

	std::optional<std::string> Repository_TervanixGraph::load(const std::string& path) const
	{
		// Any other path yields nullopt, matching has() returning false for it.
		if (path != shaderPath)
			return std::nullopt;
		// The minus one drops the array's final byte, so an array of n+1 entries yields n
		// characters. Zero bytes inside are kept, since the length is given explicitly.
		return std::string(reinterpret_cast<const char*>(detail::graphToLabelVesselShaderBytes), sizeof detail::graphToLabelVesselShaderBytes - 1);
	}
}
