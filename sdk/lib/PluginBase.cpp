// PluginBase.cpp - defaults of the plug-in base.
#include "sdk/lib/PluginBase.h"

namespace Tervanix
{
	PluginBase::~PluginBase() = default;

	std::vector<std::string> PluginBase::dependencies() const
	{
		return {};
	}
}
