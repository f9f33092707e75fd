// PrivateFolder.h - a new folder of this process's own under the temporary directory, for files
// that no other user may see, replace or plant a link in; removed with its content at the end.
#pragma once

#include "sdk/core/TemporaryPath.h"

#include <string>

namespace Tervanix::Host
{
	class PrivateFolder
	{
	public:
		/// Makes "PREFIX-XXXXXX" (mkdtemp: mode 0700, a name no other user can guess and take
		/// first) under the temporary directory; path() is empty when that failed.
		explicit PrivateFolder(const std::string& prefix);
		~PrivateFolder();
		PrivateFolder(const PrivateFolder&) = delete;
		PrivateFolder& operator=(const PrivateFolder&) = delete;

		/// The folder made; empty when none could be made.
		const std::string& path() const { return m_path; }

		/// The path of the file `name` in the folder, listed before the caller makes it, so that
		/// a signal that ends the program (TemporaryPath::removeAll) removes it and then the
		/// folder. One file per folder is listed; a later call lists its file instead.
		std::string addFile(const std::string& name);

	private:
		std::string m_path;
		TemporaryPath m_listedFolder;
		TemporaryPath m_listedFile;
	};
}
