// PrivateRuntimeFolder.h - a runtime folder for Qt when the environment gives none it accepts, so
// that Qt does not tell the user about it and pick a shared, predictable one itself.
#pragma once

#include "host/PrivateFolder.h"

#include <memory>
#include <string>

namespace Tervanix::Host
{
	/// Points XDG_RUNTIME_DIR at a new folder of this process's own (made with mkdtemp, mode 0700)
	/// unless it already names a folder of this user with mode 0700; the folder made goes with the
	/// object. Make one before Qt's application object and keep it while Qt runs.
	class PrivateRuntimeFolder
	{
	public:
		PrivateRuntimeFolder();
		~PrivateRuntimeFolder();
		PrivateRuntimeFolder(const PrivateRuntimeFolder&) = delete;
		PrivateRuntimeFolder& operator=(const PrivateRuntimeFolder&) = delete;

		/// The folder made; empty when the environment's was kept or none could be made.
		std::string path() const { return m_folder ? m_folder->path() : std::string(); }

		/// True when `path` is a folder owned by this user that only this user can enter.
		static bool isPrivate(const std::string& path);

	private:
		std::unique_ptr<PrivateFolder> m_folder;
	};
}
