// ConvertCommand.cpp - "tervanix convert IN OUT": reads data with the plug-in's reader for IN's
// extension (or the native data file, ".tvx") and writes it with the writer for OUT's extension.
// The host knows no data type: both files go through DataFiles.
#include "host/Command.h"
#include "host/DataFiles.h"

#include "sdk/core/Filesystem.h"
#include "sdk/lib/TervanixFile.h"

#include <ostream>
#include <stdexcept>

namespace Tervanix::Host
{
	namespace
	{
		std::string blocks(std::size_t n)
		{
			return std::to_string(n) + " block" + (n == 1 ? "" : "s");
		}

		/// `foreign` are the input's blocks that no plug-in here reads: written again to a native output.
		void save(const std::string& path, const OwningDataList& data, const std::vector<TervanixFile::ForeignBlock>& foreign)
		{
			const Filesystem::Path file(path);
			if (file.extension() == nativeExtension)
			{
				saveNativeFile(data.dataList(), path, foreign);
				return;
			}
			// Only a native file can hold what no plug-in here reads.
			if (!foreign.empty())
				throw CommandError(ExitFailure, "the input holds " + blocks(foreign.size()) + " that no loaded plug-in reads (type " + std::to_string(foreign.front().type) + "); ." + file.extension() + " cannot hold them, write a ." + nativeExtension + " file instead");
			if (data.size() != 1)
				throw CommandError(ExitFailure, "'" + path + "' holds one data object, but the input has " + std::to_string(data.size()) + "; write a ." + nativeExtension + " file instead");
			saveDataFile(*data.get(0), path);
		}

		class ConvertCommand : public Command
		{
		public:
			std::string name() const override { return "convert"; }
			std::string summary() const override { return "convert a data file into another format, chosen by extension"; }
			std::string usage() const override
			{
				return "usage: tervanix [--plugin PATH] convert INPUT OUTPUT\n"
					   "Reads INPUT and writes its data to OUTPUT; each format is chosen by the file's extension,\n"
					   "among those the plug-in reads and writes and the native data file (.tvx). Meshes are read\n"
					   "from .ply and .stl and written as .ply; a .tvx file cannot hold them.\n"
					   "A failed write leaves an existing OUTPUT as it was. Blocks of a native file that no loaded\n"
					   "plug-in reads are carried unchanged into a native OUTPUT; other formats refuse them.\n";
			}

			int run(CommandContext& context) override
			{
				const auto& args = context.arguments();
				if (args.size() != 2)
				{
					context.err() << "tervanix convert: expected INPUT and OUTPUT\n" << usage();
					return ExitUsage;
				}
				context.plugin(); // its init() registers the readers, writers and data-file plug-ins
				std::vector<TervanixFile::ForeignBlock> foreign;
				const OwningDataList data = loadDataFile(args[0], &foreign);
				save(args[1], data, foreign);
				context.out() << "wrote " << args[1] << " (" << data.size() << " data object" << (data.size() == 1 ? "" : "s");
				if (!foreign.empty())
					context.out() << ", and " << blocks(foreign.size()) << " of other plug-ins unchanged";
				context.out() << ")\n";
				return ExitSuccess;
			}
		};

		CommandRegistration<ConvertCommand> s_registration;
	}
}
