// DataFiles.cpp - loading through the native data file or the registered readers.
#include "host/DataFiles.h"

#include "host/Command.h"

#include "sdk/lib/AlgorithmFactory.h"
#include "sdk/lib/FactoryRegistry.h"
#include "sdk/lib/IoAlgorithm.h"
#include "sdk/lib/TervanixFile.h"

namespace Tervanix::Host
{
	std::unique_ptr<IoAlgorithm> ioAlgorithmFor(const Filesystem::Path& path, const DataList& data)
	{
		for (const AlgorithmFactory* f : FactoryRegistry::get().getAlgorithmFactories())
			for (const auto* d : f->compatibleIoDescriptors(path))
				if (auto algorithm = f->instantiateIoAlgorithm(d->id, data))
					return algorithm;
		return nullptr;
	}

	OwningDataList loadDataFile(const std::string& path, std::vector<TervanixFile::ForeignBlock>* foreign)
	{
		const Filesystem::Path file(path);
		if (!file.isRegularFile())
			throw DataFileError(ExitFailure, "input '" + path + "' is not a readable file");
		OwningDataList loaded;
		if (file.extension() == nativeExtension)
		{
			if (!TervanixFile(path).load(loaded, nullptr, foreign))
				throw DataFileError(ExitFailure, "cannot read '" + path + "'");
			return loaded;
		}
		std::unique_ptr<IoAlgorithm> reader = ioAlgorithmFor(file, DataList());
		if (!reader)
			throw DataFileError(ExitUsage, "no reader for '" + path + "' (extension ." + file.extension() + ")");
		reader->setMode(IoAlgorithm::Load);
		reader->setLocation(path);
		reader->compute();
		loaded = reader->takeOutput();
		if (reader->status() != Algorithm::Success || loaded.empty())
			throw DataFileError(ExitFailure, "cannot read '" + path + "'");
		return loaded;
	}
}
