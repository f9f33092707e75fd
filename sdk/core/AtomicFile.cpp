// AtomicFile.cpp - temporary file beside the target, checked writes, fsync, rename.
#include "sdk/core/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tervanix
{
	namespace
	{
		std::string errnoText(int err)
		{
			return std::strerror(err);
		}

		/// The file a path names after following symbolic links, so that saving through a link
		/// replaces the linked file and keeps the link.
		std::string resolveTarget(const std::string& path)
		{
			std::error_code ec;
			if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)))
			{
				auto target = std::filesystem::weakly_canonical(path, ec);
				if (!ec)
					return target.string();
			}
			return path;
		}
	}

	AtomicFile::Result AtomicFile::write(const std::string& path, std::string_view content, std::string* error)
	{
		return write(path, [content](const Sink& sink) { return sink(content); }, error);
	}

	AtomicFile::Result AtomicFile::write(const std::string& path, const std::function<bool(const Sink&)>& produce, std::string* error)
	{
		static std::atomic<unsigned> counter{0};
		const std::string target = resolveTarget(path);

		// A new name in the same folder, so that the final rename stays on one file system.
		int fd = -1;
		std::string temp;
		int openErr = 0;
		for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
		{
			temp = target + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(counter++);
			fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
			openErr = errno;
			if (fd < 0 && openErr != EEXIST)
				break;
		}
		if (fd < 0)
		{
			if (error)
				*error = "cannot create " + temp + ": " + errnoText(openErr);
			return Result::OpenFailed;
		}

		// Keep the permissions of the file being replaced.
		struct stat st;
		if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
			(void)::fchmod(fd, st.st_mode & 07777);

		auto fail = [&](const std::string& what, int err) {
			if (fd >= 0)
				::close(fd);
			::unlink(temp.c_str());
			if (error)
				*error = what + ": " + errnoText(err);
			return Result::WriteFailed;
		};

		int writeErr = 0;
		const Sink sink = [&](std::string_view piece) {
			const char* data = piece.data();
			std::size_t left = piece.size();
			while (left > 0 && writeErr == 0)
			{
				const ssize_t n = ::write(fd, data, left);
				if (n < 0)
				{
					if (errno != EINTR)
						writeErr = errno;
					continue;
				}
				if (n == 0)
					writeErr = EIO;
				data += n;
				left -= static_cast<std::size_t>(n);
			}
			return writeErr == 0;
		};
		bool produced = false;
		try
		{
			produced = produce(sink);
		}
		catch (...)
		{
			::close(fd);
			::unlink(temp.c_str());
			throw;
		}
		if (writeErr != 0 || !produced)
			return fail("writing " + temp + " failed", writeErr != 0 ? writeErr : EIO);
		if (::fsync(fd) != 0)
			return fail("flushing " + temp + " failed", errno);
		const int fdToClose = fd;
		fd = -1;
		if (::close(fdToClose) != 0)
			return fail("closing " + temp + " failed", errno);

		if (::rename(temp.c_str(), target.c_str()) != 0)
		{
			const int err = errno;
			::unlink(temp.c_str());
			if (error)
				*error = "cannot replace " + target + ": " + errnoText(err);
			return Result::RenameFailed;
		}
		return Result::Ok;
	}
}
