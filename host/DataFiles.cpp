// DataFiles.cpp - loading and saving through the native data file and the I/O algorithms.
#include "host/DataFiles.h"

#include "sdk/core/Filesystem.h"
#include "sdk/lib/AlgorithmFactory.h"
#include "sdk/lib/FactoryRegistry.h"
#include "sdk/lib/IoAlgorithm.h"
#include "sdk/lib/Mesh.h"
#include "sdk/lib/MeshIo.h"
#include "sdk/lib/TervanixFile.h"

#include <memory>
#include <stdexcept>

namespace Tervanix::Host
{
	namespace
	{
		constexpr const char* nativeExtension = "tvx";

		/// The first I/O algorithm of a registered factory that the factory creates for the data
		/// and the file's extension.
		std::unique_ptr<IoAlgorithm> ioAlgorithmFor(const Filesystem::Path& path, const DataList& data)
		{
			for (const AlgorithmFactory* factory : FactoryRegistry::get().getAlgorithmFactories())
				for (const auto* descriptor : factory->compatibleIoDescriptors(path))
					if (auto algorithm = factory->instantiateIoAlgorithm(descriptor->id, data))
						return algorithm;
			return nullptr;
		}
	}

	void loadDataFile(const std::string& path, OwningDataList& into)
	{
		const Filesystem::Path file(path);
		if (!file.isRegularFile())
			throw std::runtime_error("'" + path + "' is not a readable file");
		OwningDataList loaded;
		if (MeshIo::canRead(file.extension()))
		{
			MeshIo::ReadResult read = MeshIo::read(path);
			if (!read.mesh)
				throw std::runtime_error("cannot read '" + path + "': " + read.error);
			read.mesh->setName(file.stem());
			loaded.add(std::move(read.mesh));
		}
		else if (file.extension() == nativeExtension)
		{
			if (!TervanixFile(path).load(loaded))
				throw std::runtime_error("cannot read '" + path + "'");
		}
		else
		{
			std::unique_ptr<IoAlgorithm> reader = ioAlgorithmFor(file, DataList());
			if (!reader)
				throw std::runtime_error("no reader for '" + path + "'");
			reader->setMode(IoAlgorithm::Load);
			reader->setLocation(path);
			reader->compute();
			loaded = reader->takeOutput();
			if (reader->status() != Algorithm::Success || loaded.empty())
				throw std::runtime_error("cannot read '" + path + "' (status " + std::to_string(reader->status()) + ")");
		}
		for (auto& d : loaded.entries())
			into.add(std::move(d));
	}

	void saveDataFile(Data& data, const std::string& path)
	{
		const Filesystem::Path file(path);
		if (const auto* mesh = dynamic_cast<const Mesh*>(&data); mesh && MeshIo::canWrite(file.extension()))
		{
			std::string error;
			if (!MeshIo::write(*mesh, path, &error))
				throw std::runtime_error("cannot write '" + path + "': " + error);
			return;
		}
		if (file.extension() == nativeExtension)
		{
			if (!TervanixFile(path).save(DataList{&data}))
				throw std::runtime_error("cannot write '" + path + "'");
			return;
		}
		std::unique_ptr<IoAlgorithm> writer = ioAlgorithmFor(file, DataList{&data});
		if (!writer)
			throw std::runtime_error("no writer takes '" + data.name() + "' as '" + path + "'");
		writer->setMode(IoAlgorithm::Save);
		writer->setLocation(path);
		writer->compute();
		if (writer->status() != Algorithm::Success)
			throw std::runtime_error("cannot write '" + path + "' (status " + std::to_string(writer->status()) + ")");
	}
}
