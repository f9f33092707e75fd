// TervanixFile.h - the host's native data file (".tvx"): a sequence of typed blocks whose payloads
// the registered plug-ins write and read.
#pragma once

#include "sdk/lib/DataList.h"
#include "sdk/lib/TervanixFilePlugin.h"

#include <cstdint>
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

		/// A block that no registered plug-in reads, kept as it was in the file so that it can be
		/// written again unchanged.
		struct ForeignBlock
		{
			std::size_t position = 0; ///< its index among all blocks of the file
			std::uint32_t type = 0;
			std::uint32_t flags = 0;
			std::string content; ///< name, properties and payload, as stored
		};

		explicit TervanixFile(std::string path);

		const std::string& path() const { return m_path; }

		/// Writes every entry as one block, all or nothing: the text goes to a temporary file beside
		/// the target, which replaces the target only when it was written completely.
		/// False (with a logged error) when an entry has no plug-in or any write fails.
		/// `foreign` blocks are written unchanged at their positions among the data's blocks.
		bool save(const DataList& data, Progress* progress = nullptr, const CompressionSettings& compression = {}, const std::vector<ForeignBlock>& foreign = {});

		/// Reads every block; blocks of a type no plug-in claims are skipped with a warning, or
		/// handed to `foreign` when it is given. False (with a logged error, and `out` unchanged)
		/// when the file is missing, malformed, damaged or cut short, or a record fails.
		bool load(OwningDataList& out, Progress* progress = nullptr, std::vector<ForeignBlock>* foreign = nullptr);

	private:
		std::string m_path;
	};
}
