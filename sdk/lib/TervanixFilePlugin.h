// TervanixFilePlugin.h - the base of a plug-in that stores one kind of data as records of the native data file.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>

namespace Tervanix
{
	class Data;
	class Progress;
	class Properties;

	class TervanixFilePlugin
	{
	public:
		/// How a block's payload is compressed; the native file stores payloads as they are (level 0).
		struct CompressionSettings
		{
			int level = 0;
		};

		/// The plug-in claims records of `blockType`; `saveType` adds `typeOffset` to it.
		TervanixFilePlugin(unsigned int blockType, unsigned int typeOffset = 0);
		virtual ~TervanixFilePlugin();
		TervanixFilePlugin(const TervanixFilePlugin&) = delete;
		TervanixFilePlugin& operator=(const TervanixFilePlugin&) = delete;

		/// A new, empty data object for a block of this type (owned by the caller), or null when the type is not this plug-in's.
		virtual std::unique_ptr<Data> loadInstance(unsigned int type, unsigned int version) = 0;
		/// The block type under which `data` is saved, or 0 when the data is not this plug-in's.
		virtual unsigned int saveType(const Data* data) = 0;
		/// Fills `data` (made by loadInstance) from a record; the stream holds exactly the record's payload.
		virtual bool load(unsigned int type, Data* data, std::istream& in, Progress* progress) = 0;
		/// Writes the record of `data`.
		virtual bool save(Data* data, std::ostream& out, Progress* progress) = 0;
		/// Writes the record with the given compression; the default stores it uncompressed through save().
		virtual bool save(Data* data, std::ostream& out, Progress* progress, const CompressionSettings& compression);
		/// Extra properties the file keeps beside the record; none by default.
		virtual std::unique_ptr<Properties> customPropertiesToSave(Data* data);
		/// Applies the extra properties read beside the record; nothing by default.
		virtual void loadCustomProperties(Data* data, Properties* properties);
		/// Called after loading so that data stored in another handedness can be made consistent.
		virtual void applyFlipToEnsureConsistency(Data*) {}

		/// Block bracketing, called by the native file around save() and load().
		virtual void beginBlockWrite(std::iostream& stream);
		virtual void endBlockWrite();
		virtual void beginBlockRead(std::iostream& stream, unsigned long long size);
		virtual void endBlockRead();
		virtual void setBlockType(unsigned int type);

		unsigned int blockType() const { return m_blockType; }
		unsigned int typeOffset() const { return m_typeOffset; }
		/// The payload size of the block being read (0 outside beginBlockRead/endBlockRead).
		unsigned long long blockSize() const { return m_blockSize; }

	private:
		unsigned int m_reserved = 0;
		unsigned int m_blockType;
		unsigned int m_typeOffset;
		std::iostream* m_blockStream = nullptr;
		unsigned long long m_blockSize = 0;
	};
}
