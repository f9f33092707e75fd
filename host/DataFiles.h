// DataFiles.h - reading and writing data files the way the host does: the native data file (.tvx)
// directly, meshes through the mesh files, every other format through the first registered I/O
// algorithm for the file's extension. Shared by the commands and the viewer.
#pragma once

#include "host/CommandError.h"

#include "sdk/core/Filesystem.h"
#include "sdk/lib/DataList.h"
#include "sdk/lib/TervanixFile.h"

#include <memory>
#include <string>
#include <vector>

namespace Tervanix
{
	class Data;
	class IoAlgorithm;
}

namespace Tervanix::Host
{
	inline constexpr const char* nativeExtension = "tvx";

	/// The first registered I/O algorithm for the path's extension that accepts the data (an empty
	/// list asks for a loader); null when there is none.
	std::unique_ptr<IoAlgorithm> ioAlgorithmFor(const Filesystem::Path& path, const DataList& data);

	/// Every data object of the file. Throws CommandError for a missing file, an extension without
	/// reader, or a file the reader rejects. From a native file, the blocks that no plug-in reads
	/// are handed to `foreign` when given.
	OwningDataList loadDataFile(const std::string& path, std::vector<TervanixFile::ForeignBlock>* foreign = nullptr);

	/// As above, appending what the file holds to `into`.
	void loadDataFile(const std::string& path, OwningDataList& into);

	/// Names the data read from a file after it ("a.graphml", then "a.graphml (2)", ...), as the
	/// views and lists show them; data of a native file keep the names stored with them.
	void nameAfterFile(OwningDataList& data, const std::string& path);

	/// Writes one data object; the format follows the extension (meshes and point clouds go to the
	/// mesh files). Throws CommandError naming the file when no writer takes the data or writing
	/// fails (a good file is never left half written: the writers save atomically).
	void saveDataFile(Data& data, const std::string& path);

	/// True when both names reach the same file (also through links), or would (one not existing yet).
	bool sameFile(const std::string& a, const std::string& b);

	/// Writes every data object to one native file, followed by the blocks of other plug-ins
	/// carried over from a file that was read. Throws CommandError when that fails.
	void saveNativeFile(const DataList& data, const std::string& path, const std::vector<TervanixFile::ForeignBlock>& foreign = {});
}
