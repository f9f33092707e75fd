// TervanixFile.cpp - the native data file: header, then one checked block per data object.
//
// File:  "TVXF", u32 version (2), blocks, then the end block.
// Block: u32 type, u32 flags (0), u64 content size, u32 CRC-32 of these 16 bytes, content,
//        u32 CRC-32 of the content.
// End:   a block of type 0 whose content is the u64 number of blocks before it; nothing follows.
// Content: u32 name length, name bytes, u32 properties-text length, the text (format 4), payload.
// All integers little-endian. A reader knows each block's size before it reads it, so no record
// can make it read past its block or allocate more than the file holds. The header checksum
// catches a damaged type or size, the end block a file cut at a block boundary.
// Version 1 files (no header checksum, no end block) are still read.
#include "sdk/lib/TervanixFile.h"

#include "sdk/core/AtomicFile.h"
#include "sdk/core/Log.h"
#include "sdk/core/PropertiesIO.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace Tervanix
{
	namespace
	{
		// Version 2 is the only version written; version 1 is only read.
		constexpr char magic[4] = {'T', 'V', 'X', 'F'};
		constexpr std::uint32_t fileVersion = 2;
		constexpr std::uint32_t firstVersion = 1;
		// Block type 0 marks the end block. pluginForData() treats a saveType() of 0 as "not
		// stored", so no data block is written with it.
		constexpr std::uint32_t endBlockType = 0;

		// Guards the plug-in list; callers only ever get copies of raw pointers from plugins().
		std::mutex& pluginMutex()
		{
			static std::mutex m;
			return m;
		}

		std::vector<std::unique_ptr<TervanixFilePlugin>>& pluginList()
		{
			static std::vector<std::unique_ptr<TervanixFilePlugin>> list;
			return list;
		}

		// Builds and logs the message only when both the global level and the filter accept
		// errors.
		void logError(const std::string& text)
		{
			if (Log::g_globalLevel <= Log::Error && Log::isAccepted(Log::Error, ""))
				Log::log(Log::Error, "", text, "", -1);
		}

		// Standard reflected CRC-32 with an all-ones start value and final inversion; the table is
		// built once, on first call.
		std::uint32_t crc32(const char* data, std::size_t size)
		{
			static const std::array<std::uint32_t, 256> table = [] {
				std::array<std::uint32_t, 256> t{};
				for (std::uint32_t i = 0; i < 256; ++i)
				{
					std::uint32_t c = i;
					for (int k = 0; k < 8; ++k)
						c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
					t[i] = c;
				}
				return t;
			}();
			std::uint32_t c = 0xFFFFFFFFu;
			for (std::size_t i = 0; i < size; ++i)
				c = table[(c ^ static_cast<unsigned char>(data[i])) & 0xFF] ^ (c >> 8);
			return c ^ 0xFFFFFFFFu;
		}

		// Appends the low sizeof(T) bytes least significant first, whatever the host byte order,
		// so putLE<std::uint32_t>(s, 2) appends the bytes 02 00 00 00.
		template <typename T>
		void putLE(std::string& out, T v)
		{
			for (std::size_t i = 0; i < sizeof(T); ++i)
				out += static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xFF);
		}

		// p must have sizeof(T) readable bytes; load() checks the remaining length before each
		// call.
		template <typename T>
		T getLE(const char* p)
		{
			std::uint64_t v = 0;
			for (std::size_t i = 0; i < sizeof(T); ++i)
				v |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
			return static_cast<T>(v);
		}
	}

	void TervanixFile::addPlugin(std::unique_ptr<TervanixFilePlugin> plugin)
	{
		if (!plugin)
			return;
		std::lock_guard lock(pluginMutex());
		pluginList().push_back(std::move(plugin));
	}

	// Erasing the unique_ptr destroys the plug-in, so pointers taken earlier from plugins() must
	// not be used once this returns true.
	bool TervanixFile::removePlugin(const TervanixFilePlugin* plugin)
	{
		std::lock_guard lock(pluginMutex());
		auto& list = pluginList();
		for (auto it = list.begin(); it != list.end(); ++it)
			if (it->get() == plugin)
			{
				list.erase(it);
				return true;
			}
		return false;
	}

	std::vector<TervanixFilePlugin*> TervanixFile::plugins()
	{
		std::lock_guard lock(pluginMutex());
		std::vector<TervanixFilePlugin*> result;
		for (const auto& p : pluginList())
			result.push_back(p.get());
		return result;
	}

	// Plug-ins are asked in registration order and the first nonzero type wins, so an earlier
	// plug-in takes precedence when several can store the data.
	TervanixFilePlugin* TervanixFile::pluginForData(const Data* data, unsigned int* type)
	{
		for (TervanixFilePlugin* p : plugins())
			if (const unsigned int t = p->saveType(data); t != 0)
			{
				if (type)
					*type = t;
				return p;
			}
		return nullptr;
	}

	TervanixFile::TervanixFile(std::string path)
		: m_path(std::move(path))
	{
	}

	// The whole file is built in memory and written in one AtomicFile::write call, so every early
	// return happens before anything is written to m_path.
	bool TervanixFile::save(const DataList& data, Progress* progress, const CompressionSettings& compression, const std::vector<ForeignBlock>& foreign)
	{
		std::string file(magic, sizeof(magic));
		putLE<std::uint32_t>(file, fileVersion);
		std::uint64_t blocks = 0;
		// The header checksum covers exactly the 16 bytes of type, flags and size. load() checks
		// the same bytes for version 2, where its header size of 20 includes the checksum.
		auto putBlock = [&](std::uint32_t type, std::uint32_t flags, const std::string& content) {
			std::string header;
			putLE<std::uint32_t>(header, type);
			putLE<std::uint32_t>(header, flags);
			putLE<std::uint64_t>(header, content.size());
			file += header;
			putLE<std::uint32_t>(file, crc32(header.data(), header.size()));
			file += content;
			putLE<std::uint32_t>(file, crc32(content.data(), content.size()));
			++blocks;
		};
		auto next = foreign.begin();
		// Writes pending foreign blocks whose position is at most the number of blocks written so
		// far, counting foreign ones. With positions {0, 2} and two data objects, the order is
		// foreign, data, foreign, data. The loop stops at the first position that is too large, so
		// foreign must be sorted by position.
		auto putForeign = [&](bool all) {
			for (; next != foreign.end() && (all || next->position <= blocks); ++next)
				putBlock(next->type, next->flags, next->content);
		};
		for (Data* d : data)
		{
			putForeign(false);
			unsigned int type = 0;
			TervanixFilePlugin* plugin = pluginForData(d, &type);
			if (!plugin)
			{
				logError("Cannot save '" + (d ? d->name() : std::string()) + "' to " + m_path + ": no data-file plug-in stores this kind of data.");
				return false;
			}

			// A binary stringstream keeps the plug-in's bytes as written; beginBlockWrite() and
			// endBlockWrite() bracket save() even when it fails.
			std::stringstream payload(std::ios::in | std::ios::out | std::ios::binary);
			plugin->beginBlockWrite(payload);
			const bool written = plugin->save(d, payload, progress, compression);
			plugin->endBlockWrite();
			if (!written || !payload)
			{
				logError("Cannot save '" + d->name() + "' to " + m_path + ": its record could not be written.");
				return false;
			}

			std::string propertiesText;
			// Absent or empty custom properties are stored as a zero length with no text.
			if (auto custom = plugin->customPropertiesToSave(d); custom && !custom->isEmpty())
			{
				auto text = PropertiesIO::saveToString(*custom, PropertiesIO::Text, "");
				if (!text)
				{
					logError("Cannot save '" + d->name() + "' to " + m_path + ": its properties could not be written.");
					return false;
				}
				propertiesText = std::move(*text);
			}

			const std::string body = std::move(payload).str();
			std::string content;
			// The 8 covers the two u32 length fields in front of the name and the properties text.
			content.reserve(8 + d->name().size() + propertiesText.size() + body.size());
			putLE<std::uint32_t>(content, static_cast<std::uint32_t>(d->name().size()));
			content += d->name();
			putLE<std::uint32_t>(content, static_cast<std::uint32_t>(propertiesText.size()));
			content += propertiesText;
			content += body;
			if (d->name().size() > 0xFFFFFFFFull || propertiesText.size() > 0xFFFFFFFFull)
			{
				logError("Cannot save '" + d->name() + "' to " + m_path + ": its name or properties are too long.");
				return false;
			}

			// Data blocks always carry flags 0; only foreign blocks keep their own flags.
			putBlock(type, 0, content);
		}
		// Foreign blocks that remain, including those positioned past the last data block, go
		// after all data and before the end block.
		putForeign(true);
		std::string count;
		putLE<std::uint64_t>(count, blocks);
		// The end block holds the count of all blocks before it, foreign ones included; load()
		// compares this with its own count.
		putBlock(endBlockType, 0, count);

		std::string error;
		if (AtomicFile::write(m_path, file, &error) != AtomicFile::Result::Ok)
		{
			logError("Cannot save " + m_path + ": " + error + ".");
			return false;
		}
		return true;
	}

	// The whole file is read and checked first. out and foreign receive nothing unless every block
	// passes, so a failed load leaves them unchanged.
	bool TervanixFile::load(OwningDataList& out, Progress* progress, std::vector<ForeignBlock>* foreign)
	{
		std::ifstream in(m_path, std::ios::binary);
		if (!in)
		{
			logError("Cannot open " + m_path + " for reading.");
			return false;
		}
		std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
		if (in.bad())
		{
			logError("Cannot read " + m_path + ".");
			return false;
		}
		auto fail = [this](const std::string& what) {
			logError(m_path + " is not a valid data file: " + what + ".");
			return false;
		};
		if (file.size() < 8 || std::memcmp(file.data(), magic, 4) != 0)
			return fail("it does not start with the data-file header");
		const auto version = getLE<std::uint32_t>(file.data() + 4);
		if (version != fileVersion && version != firstVersion)
			return fail("version " + std::to_string(version) + " is not supported");
		// Version 1 blocks have a 16-byte header with no checksum, and the file has no end block.
		const bool checked = version >= 2;
		const std::size_t headerSize = checked ? 20 : 16;

		OwningDataList loaded;
		std::vector<ForeignBlock> skipped;
		std::size_t pos = 8;
		std::uint64_t index = 0;
		bool ended = false;
		while (pos < file.size())
		{
			// In a version 2 file, nothing may follow the end block.
			if (ended)
				return fail(std::to_string(file.size() - pos) + " bytes follow the end of the file's blocks");
			const std::string where = "block " + std::to_string(index);
			if (file.size() - pos < headerSize)
				return fail(where + " is cut short in its header");
			const auto type = getLE<std::uint32_t>(file.data() + pos);
			const auto flags = getLE<std::uint32_t>(file.data() + pos + 4);
			const auto size = getLE<std::uint64_t>(file.data() + pos + 8);
			if (checked && crc32(file.data() + pos, 16) != getLE<std::uint32_t>(file.data() + pos + 16))
				return fail(where + " has a damaged header (checksum mismatch)");
			pos += headerSize;
			// Both tests subtract from the remaining length, so a huge claimed size cannot
			// overflow: the size must fit and still leave 4 bytes for the content checksum.
			if (size > file.size() - pos || file.size() - pos - size < 4)
				return fail(where + " claims " + std::to_string(size) + " bytes and a 4-byte checksum after its header, but only " + std::to_string(file.size() - pos) + " bytes follow (the file was cut short)");
			const char* content = file.data() + pos;
			// The check above guarantees that content + size and its 4 checksum bytes lie inside
			// the file.
			if (crc32(content, size) != getLE<std::uint32_t>(content + size))
				return fail(where + " is damaged (checksum mismatch)");
			pos += size + 4;
			// Only version 2 files treat type 0 as the end; in a version 1 file it is an ordinary
			// block type.
			if (checked && type == endBlockType)
			{
				// index counts every block read so far, foreign ones included, the same way save()
				// counts them.
				if (size != 8 || getLE<std::uint64_t>(content) != index)
					return fail("its end block counts " + (size == 8 ? std::to_string(getLE<std::uint64_t>(content)) : std::string("no")) + " blocks, but " + std::to_string(index) + " precede it");
				ended = true;
				continue;
			}
			++index;

			// Name and properties, each bounded by the content.
			std::size_t at = 0;
			// Each length-prefixed text must fit in what remains of the block. For example, with
			// size 10 and a name length of 8, the length uses 4 bytes, which leaves 6, so it
			// fails.
			auto text = [&](std::string& result) {
				if (size - at < 4)
					return false;
				const auto length = getLE<std::uint32_t>(content + at);
				at += 4;
				if (length > size - at)
					return false;
				result.assign(content + at, length);
				at += length;
				return true;
			};
			std::string name, propertiesText;
			if (!text(name) || !text(propertiesText))
				return fail(where + " has a name or properties longer than the block");

			TervanixFilePlugin* plugin = nullptr;
			std::unique_ptr<Data> data;
			// The first plug-in, in registration order, that makes an instance for this type loads
			// the block.
			for (TervanixFilePlugin* p : plugins())
				if ((data = p->loadInstance(type, fileVersion)))
				{
					plugin = p;
					break;
				}
			if (!plugin)
			{
				// A skipped block keeps its position among all blocks, so passing it back to
				// save() puts it at the same position.
				if (foreign)
					skipped.push_back(ForeignBlock{static_cast<std::size_t>(index - 1), type, flags, std::string(content, size)});
				else if (Log::g_globalLevel <= Log::Warning && Log::isAccepted(Log::Warning, ""))
					Log::log(Log::Warning, "", m_path + ": skipped " + where + " of type " + std::to_string(type) + ", which no plug-in reads.", "", -1);
				continue;
			}

			const unsigned long long payloadSize = size - at;
			// The plug-in sees only the payload after the name and properties, so its reads end at
			// the block's end.
			std::stringstream payload(std::string(content + at, payloadSize), std::ios::in | std::ios::out | std::ios::binary);
			plugin->beginBlockRead(payload, payloadSize);
			const bool ok = plugin->load(type, data.get(), payload, progress);
			plugin->endBlockRead();
			if (!ok)
			{
				logError("Cannot load " + where + " ('" + name + "') of " + m_path + ": its record is invalid.");
				return false;
			}
			// The stored name is set after load(), so it replaces any name the plug-in gave.
			data->setName(name);
			if (!propertiesText.empty())
			{
				std::string error;
				auto properties = PropertiesIO::loadFromString(propertiesText, PropertiesIO::Text, &error);
				if (!properties)
					return fail(where + " has invalid properties: " + error);
				// Properties are applied only after the payload loaded; invalid properties fail
				// the whole load.
				plugin->loadCustomProperties(data.get(), properties.get());
			}
			plugin->applyFlipToEnsureConsistency(data.get());
			loaded.add(std::move(data));
		}
		// A version 2 file that reached its end without an end block was cut at a block boundary.
		if (checked && !ended)
			return fail("it ends where a block should begin, after " + std::to_string(index) + " block" + (index == 1 ? "" : "s") + " (the file was cut short)");
		// Loaded data moves to out only after the whole file has passed every check.
		for (auto& d : loaded.entries())
			out.add(std::move(d));
		if (foreign)
			for (auto& b : skipped)
				foreign->push_back(std::move(b));
		return true;
	}
}
