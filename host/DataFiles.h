// DataFiles.h - reading and writing data files for the host's windows: the native data file
// (.tvx) directly, every other format through the I/O algorithms the plug-ins registered.
#pragma once

#include "sdk/lib/DataList.h"

#include <string>

namespace Tervanix::Host
{
	/// Appends what the file holds to `into`. Throws std::runtime_error naming the file and the
	/// reason when it cannot be read.
	void loadDataFile(const std::string& path, OwningDataList& into);

	/// Writes one data object; the format follows the extension. Throws std::runtime_error naming
	/// the file when no writer takes the data or writing fails (a good file is never left half
	/// written: the writers save atomically).
	void saveDataFile(Data& data, const std::string& path);
}
