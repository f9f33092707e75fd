// TervanixFilePlugin.cpp - the default behaviour of native data-file plug-ins.
#include "sdk/lib/TervanixFilePlugin.h"

#include "sdk/core/Properties.h"

#include <iostream>

namespace Tervanix
{
	// The reserved field is read through a void cast only so that it counts as used; the block
	// type and offset are stored as given.
	TervanixFilePlugin::TervanixFilePlugin(unsigned int blockType, unsigned int typeOffset)
		: m_blockType(blockType)
		, m_typeOffset(typeOffset)
	{
		(void)m_reserved;
	}

	TervanixFilePlugin::~TervanixFilePlugin() = default;

	// Derived classes that compress override this overload; the base ignores the level and
	// delegates to the pure three-argument save.
	bool TervanixFilePlugin::save(Data* data, std::ostream& out, Progress* progress, const CompressionSettings&)
	{
		// Payloads are stored as they are; the setting is accepted for callers that pass one.
		return save(data, out, progress);
	}

	std::unique_ptr<Properties> TervanixFilePlugin::customPropertiesToSave(Data*)
	{
		return nullptr;
	}

	void TervanixFilePlugin::loadCustomProperties(Data*, Properties*) {}

	void TervanixFilePlugin::beginBlockWrite(std::iostream& stream)
	{
		// The stream pointer is kept only between a begin and its matching end call.
		m_blockStream = &stream;
	}

	void TervanixFilePlugin::endBlockWrite()
	{
		m_blockStream = nullptr;
	}

	void TervanixFilePlugin::beginBlockRead(std::iostream& stream, unsigned long long size)
	{
		m_blockStream = &stream;
		m_blockSize = size;
	}

	void TervanixFilePlugin::endBlockRead()
	{
		m_blockStream = nullptr;
		// Resetting the size here is what makes blockSize() report 0 outside a read bracket.
		m_blockSize = 0;
	}

	void TervanixFilePlugin::setBlockType(unsigned int type)
	{
		// Replaces the type given at construction, so blockType() returns the new value from now
		// on.
		m_blockType = type;
	}
}
