// TervanixFile.h - the host's native data file (".tvx"): a sequence of typed blocks whose payloads
// the registered plug-ins write and read.
#pragma once

#include "sdk/lib/DataList.h"
#include "sdk/lib/TervanixFilePlugin.h"

#include <memory>
#include <string>
#include <vector>

namespace Tervanix
{
	class Progress;

	class TervanixFile
	{
	public:
		using CompressionSettings = TervanixFilePlugin::CompressionSettings;

		/// Registers a plug-in for the whole process; the file owns it from now on. Null is ignored.
		static void addPlugin(std::unique_ptr<TervanixFilePlugin> plugin);
		/// Unregisters and destroys a plug-in (before the library that made it goes away); false when it is not registered.
		static bool removePlugin(const TervanixFilePlugin* plugin);
		/// The plug-ins in order of registration.
		static std::vector<TervanixFilePlugin*> plugins();
		/// The first plug-in that saves `data`, with the block type it gives; null when none does.
		static TervanixFilePlugin* pluginForData(const Data* data, unsigned int* type = nullptr);

		explicit TervanixFile(std::string path);

		const std::string& path() const { return m_path; }

		/// Writes every entry as one block, all or nothing: the text goes to a temporary file beside
		/// the target, which replaces the target only when it was written completely.
		/// False (with a logged error) when an entry has no plug-in or any write fails.
		bool save(const DataList& data, Progress* progress = nullptr, const CompressionSettings& compression = {});

		/// Reads every block; blocks of a type no plug-in claims are skipped with a warning.
		/// False (with a logged error, and `out` unchanged) when the file is missing, malformed or a record fails.
		bool load(OwningDataList& out, Progress* progress = nullptr);

	private:
		std::string m_path;
	};
}
