// TemporaryPath.h - the files and folders a process makes for a while (unfinished saves, private
// folders), listed so that a signal that ends the process can take them away.
#pragma once

#include <string>

namespace Tervanix
{
	/// Lists one path from before it is made until it is gone or kept; the destructor ends the
	/// listing. A fixed number of paths can be listed at once: beyond that a path goes unlisted
	/// and a signal leaves it behind.
	class TemporaryPath
	{
	public:
		enum Kind
		{
			File,	///< removed with unlink
			Folder, ///< removed with rmdir, after every file: a folder that holds anything unlisted stays
		};

		TemporaryPath() = default;
		~TemporaryPath() { release(); }
		TemporaryPath(const TemporaryPath&) = delete;
		TemporaryPath& operator=(const TemporaryPath&) = delete;

		/// Lists `path` in place of what this object listed before.
		void list(const std::string& path, Kind kind);
		/// Ends the listing; waits while a signal handler on another thread is removing the path.
		void release();

		/// Removes every listed path, files first, then folders. Async-signal-safe (it reads fixed
		/// buffers and lock-free atomics only): meant for the handler of a signal that then ends
		/// the process. The paths stay listed; what was being written meanwhile fails to be finished.
		static void removeAll() noexcept;

	private:
		int m_slot = -1;
	};
}
