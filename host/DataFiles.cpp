// DataFiles.cpp - loading and saving through the native data file, the mesh files and the I/O
// algorithms.
#include "host/DataFiles.h"

#include "sdk/lib/AlgorithmFactory.h"
#include "sdk/lib/FactoryRegistry.h"
#include "sdk/lib/IoAlgorithm.h"
#include "sdk/lib/Mesh.h"
#include "sdk/lib/MeshIo.h"
#include "sdk/lib/PointCloud.h"

#include "sdk/core/AtomicFile.h"
#include "sdk/core/StringUtils.h"

#include <algorithm>
#include <filesystem>

namespace Tervanix::Host
{
	namespace
	{
		/// Why a path names no file to read: the system's reason (missing, a loop of links), or
		/// what it is instead.
		std::string whyNotAFile(const std::string& path)
		{
			std::error_code error;
			// The error_code overload reports a missing path or a link loop through `error`
			// instead of throwing.
			const auto status = std::filesystem::status(path, error);
			if (error)
				return error.message();
			// The status was readable, yet the path is not a regular file: a folder, or another
			// kind such as a device or socket.
			return std::filesystem::is_directory(status) ? "it is a folder" : "it is no regular file";
		}

		/// The extension as the name shows it, a compressed one whole (".nii.gz"); empty without one.
		std::string shownExtension(const Filesystem::Path& file)
		{
			const std::string extension = file.extension();
			if (extension.empty())
				return {};
			// "scan.nii.gz": the extension is "gz" and the stem "scan.nii" has the extension
			// "nii", giving ".nii.gz". "a.gz" has a stem without an extension, so it gives ".gz".
			if (const std::string inner = Filesystem::Path(file.stem()).extension(); extension == "gz" && !inner.empty())
				return "." + inner + ".gz";
			return "." + extension;
		}

		/// The extensions under which the data can be written, as ".graphml or .tvx"; empty when none.
		std::string writableExtensions(Data& data)
		{
			// Keeps the extensions in the order they were first found, each only once.
			std::vector<std::string> found;
			auto add = [&](const std::string& extension) {
				if (std::find(found.begin(), found.end(), extension) == found.end())
					found.push_back(extension);
			};
			for (const AlgorithmFactory* f : FactoryRegistry::get().getAlgorithmFactories())
				for (const auto* d : f->compatibleIoDescriptors(DataList{&data}))
					if (const auto writer = f->instantiateIoAlgorithm(d->id, DataList{&data}))
					{
						const std::vector<std::string> extensions = writer->supportedFileExtensions();
						// "gz" beside other extensions is their compressed form.
						const bool compressed = std::find(extensions.begin(), extensions.end(), "gz") != extensions.end() && extensions.size() > 1;
						for (const std::string& e : extensions)
							if (e != "gz" || !compressed)
							{
								add("." + String::toLowerCopy(e));
								if (compressed)
									add("." + String::toLowerCopy(e) + ".gz");
							}
					}
			// Matches what saveDataFile writes through the mesh files.
			if (dynamic_cast<const Mesh*>(&data) || dynamic_cast<const PointCloud*>(&data))
				add(".ply");
			// The native file is offered only when a data-file plug-in handles this data.
			if (TervanixFile::pluginForData(&data))
				add(std::string(".") + nativeExtension);
			std::string text;
			for (std::size_t i = 0; i < found.size(); ++i)
				text += (i == 0 ? "" : i + 1 == found.size() ? " or " : ", ") + found[i];
			return text;
		}
	}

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
			throw CommandError(ExitFailure, "input '" + path + "' is not a readable file: " + whyNotAFile(path));
		OwningDataList loaded;
		// Mesh extensions are checked before the native file and the I/O algorithms, so a plug-in
		// reader for the same extension is never reached. The mesh is named after the file's stem.
		if (MeshIo::canRead(file.extension()))
		{
			MeshIo::ReadResult read = MeshIo::read(path);
			if (!read.mesh)
				throw CommandError(ExitFailure, read.error); // it names the file
			read.mesh->setName(file.stem());
			loaded.add(std::move(read.mesh));
			return loaded;
		}
		if (file.extension() == nativeExtension)
		{
			// `foreign` may be null; then the unread blocks are not handed back.
			if (!TervanixFile(path).load(loaded, nullptr, foreign))
				throw CommandError(ExitFailure, "cannot read '" + path + "'");
			return loaded;
		}
		// An empty list asks for a loader.
		std::unique_ptr<IoAlgorithm> reader = ioAlgorithmFor(file, DataList());
		if (!reader)
			throw CommandError(ExitUsage, "no reader for '" + path + "' (" + (file.extension().empty() ? std::string("no extension") : "extension ." + file.extension()) + ")");
		reader->setMode(IoAlgorithm::Load);
		reader->setLocation(path);
		reader->compute();
		loaded = reader->takeOutput();
		// Output that comes back empty counts as a failure even when the status is Success.
		if (reader->status() != Algorithm::Success || loaded.empty())
			throw CommandError(ExitFailure, "cannot read '" + path + "' (status " + std::to_string(reader->status()) + ")");
		return loaded;
	}

	void loadDataFile(const std::string& path, OwningDataList& into)
	{
		// The file is read whole before anything is moved, so a throw leaves `into` as it was.
		// Existing entries stay in front of the new ones.
		OwningDataList loaded = loadDataFile(path);
		for (auto& d : loaded.entries())
			into.add(std::move(d));
	}

	void nameAfterFile(OwningDataList& data, const std::string& path)
	{
		const Filesystem::Path file(path);
		if (file.extension() == nativeExtension)
			return;
		for (std::size_t i = 0; i < data.size(); ++i)
			if (Data* d = data.get(i))
				d->setName(file.filename() + (i == 0 ? std::string() : " (" + std::to_string(i + 1) + ")"));
	}

	void saveDataFile(Data& data, const std::string& path)
	{
		const Filesystem::Path file(path);
		// Surface meshes and point clouds are the host's own files, written by the SDK.
		const auto* mesh = dynamic_cast<const Mesh*>(&data);
		const auto* cloud = dynamic_cast<const PointCloud*>(&data);
		// A mesh or cloud whose extension the mesh files cannot write falls through to the native
		// file or the writers.
		if ((mesh || cloud) && MeshIo::canWrite(file.extension()))
		{
			std::string error;
			if (!(mesh ? MeshIo::write(*mesh, path, &error) : MeshIo::write(*cloud, path, &error)))
				throw CommandError(ExitFailure, "cannot write '" + path + "': " + error);
			return;
		}
		if (file.extension() == nativeExtension)
		{
			saveNativeFile(DataList{&data}, path);
			return;
		}
		// A writer is found only if it both knows the extension and accepts this data.
		std::unique_ptr<IoAlgorithm> writer = ioAlgorithmFor(file, DataList{&data});
		if (!writer)
		{
			// What was found, then what would do.
			const std::string extension = shownExtension(file);
			const std::string writable = writableExtensions(data);
			const std::string name = "'" + data.name() + "'";
			const std::string expected = writable.empty() ? "; no writer takes " + name : "; " + name + " is written as " + writable;
			std::string message = "no writer for '" + path + "': ";
			if (extension.empty())
				message += "the name has no extension" + expected;
			else if (ioAlgorithmFor(file, DataList()))
				message += "a " + extension + " file cannot hold " + name + (writable.empty() ? ", and no writer takes it" : ", which is written as " + writable);
			else
				message += "no writer knows " + extension + " files" + expected;
			throw CommandError(ExitUsage, message);
		}
		writer->setMode(IoAlgorithm::Save);
		writer->setLocation(path);
		writer->compute();
		if (writer->status() != Algorithm::Success)
			throw CommandError(ExitFailure, "cannot write '" + path + "' (status " + std::to_string(writer->status()) + ")");
	}

	void saveNativeFile(const DataList& data, const std::string& path, const std::vector<TervanixFile::ForeignBlock>& foreign)
	{
		// save reports failure by returning false, which becomes a CommandError here.
		if (!TervanixFile(path).save(data, nullptr, {}, foreign))
			throw CommandError(ExitFailure, "cannot write '" + path + "'");
	}

	bool sameFile(const std::string& a, const std::string& b)
	{
		// Followed as a save follows them: a dangling link names the file the save would make.
		const std::string fileA = AtomicFile::target(a);
		const std::string fileB = AtomicFile::target(b);
		std::error_code error;
		// equivalent is asked only when both files exist, since it needs both.
		if (std::filesystem::exists(fileA, error) && std::filesystem::exists(fileB, error))
			return std::filesystem::equivalent(fileA, fileB, error);
		// Made absolute first: a relative name none of whose folders exists stays relative otherwise.
		const auto whole = [&error](const std::string& file) { return std::filesystem::weakly_canonical(std::filesystem::absolute(file, error), error); };
		// Otherwise the two normalised absolute paths are compared as text. Errors left in `error`
		// are not checked.
		return whole(fileA) == whole(fileB);
	}
}
