// PluginBase.h - the base of every plug-in the host loads: who made it, what it is, what it needs.
#pragma once

#include <string>
#include <vector>

namespace Tervanix
{
	class PluginBase
	{
	public:
		PluginBase() = default;
		PluginBase(const PluginBase&) = delete;
		PluginBase& operator=(const PluginBase&) = delete;
		virtual ~PluginBase();

		virtual std::string author() const = 0;
		virtual std::string description() const = 0;
		/// Ids of the plug-ins that must be loaded before this one; none by default.
		virtual std::vector<std::string> dependencies() const;
		/// Registers everything the plug-in offers with the host; 0 on success.
		virtual int init() = 0;
	};
}
