// AtomicFile.cpp - temporary file beside the target, checked writes, fsync, rename.
#include "sdk/core/AtomicFile.h"

#include "sdk/core/TemporaryPath.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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
		/// replaces the linked file and keeps the link; a dangling link gets its file made. False
		/// (with errno set) for a loop or a chain too long to follow.
		bool resolveTarget(const std::string& path, std::string& target)
		{
			namespace fs = std::filesystem;
			fs::path current(path);
			for (int hops = 0; hops < 40; ++hops)
			{
				std::error_code ec;
				const auto status = fs::symlink_status(current, ec);
				if (ec || !fs::is_symlink(status))
				{
					target = current.string();
					return true;
				}
				const fs::path next = fs::read_symlink(current, ec);
				if (ec)
				{
					errno = ec.value();
					return false;
				}
				current = next.is_absolute() ? next : current.parent_path() / next;
			}
			errno = ELOOP;
			return false;
		}

		std::string folderOf(const std::string& file)
		{
			const auto parent = std::filesystem::path(file).parent_path();
			return parent.empty() ? std::string(".") : parent.string();
		}

		/// A new name in `folder` for a file of this process's own: short, so that a target name near
		/// the length limit still leaves room for it; the check's trial file takes one too, so
		/// that it is refused no sooner than the save itself.
		std::string temporaryName(const std::string& folder)
		{
			static std::atomic<unsigned> counter{0};
			return folder + "/.tvx" + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp";
		}

		/// What the inode flags (chattr) and the mounts say of a folder or file, read without opening
		/// it, so that a file its owner may not read and a folder reached through a link are seen too.
		struct Attributes
		{
			bool appendOnly = false;
			bool immutable = false;
			bool mountRoot = false; ///< a mount point: a file or folder mounted over the name
		};

		Attributes attributesOf(const std::string& path, bool followLinks)
		{
			Attributes found;
			struct statx sx{};
			if (::statx(AT_FDCWD, path.c_str(), followLinks ? 0 : AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx) != 0)
				return found;
			found.mountRoot = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
			if ((sx.stx_attributes_mask & (STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE)) == (STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE))
			{
				found.appendOnly = sx.stx_attributes & STATX_ATTR_APPEND;
				found.immutable = sx.stx_attributes & STATX_ATTR_IMMUTABLE;
				return found;
			}
			// A file system that reports no attributes this way may still answer the ioctl.
			if (!S_ISREG(sx.stx_mode) && !S_ISDIR(sx.stx_mode))
				return found;
			const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW));
			if (fd < 0)
				return found;
			int flags = 0;
			if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0)
			{
				found.appendOnly = flags & FS_APPEND_FL;
				found.immutable = flags & FS_IMMUTABLE_FL;
			}
			::close(fd);
			return found;
		}

		bool hasCapability(int capability)
		{
			__user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
			__user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
			if (::syscall(SYS_capget, &header, data) != 0)
				return ::geteuid() == 0;
			return (data[capability / 32].effective & (1u << (capability % 32))) != 0;
		}

		/// Why the rename that ends a save could not put a file in `target`'s place, from the rules
		/// the system applies to it, so that it is found before any work; empty when nothing keeps it.
		/// A trial cannot tell: in an append-only folder the trial file itself would stay.
		std::string replaceRefusal(const std::string& target, const std::string& folder)
		{
			// Not even the superuser renames or removes a file there. The folder may be a link.
			if (const Attributes a = attributesOf(folder, true); a.appendOnly || a.immutable)
				return std::string("the folder '") + folder + "' is " + (a.immutable ? "immutable (chattr +i)" : "append-only (chattr +a)") +
					   ": no file in it can be replaced or removed";
			struct stat file{};
			if (::lstat(target.c_str(), &file) != 0)
			{
				// A name too long for the file system or the system fails here, missing or not.
				if (errno == ENOENT)
					return {};
				return "'" + target + "' cannot be a file's name: " + errnoText(errno);
			}
			const Attributes a = attributesOf(target, false);
			if (S_ISREG(file.st_mode) && (a.appendOnly || a.immutable))
				return "'" + target + "' is " + (a.immutable ? "immutable (chattr +i)" : "append-only (chattr +a)") + " and cannot be replaced";
			// A rename cannot take the place of a mount point (a bind-mounted file).
			if (a.mountRoot)
				return "'" + target + "' is a mount point (a file mounted over the name) and cannot be replaced";
			// In a sticky folder (as /tmp) a file is replaced only by its owner or the folder's.
			struct stat dir{};
			if (::stat(folder.c_str(), &dir) == 0 && (dir.st_mode & S_ISVTX) && file.st_uid != ::geteuid() && dir.st_uid != ::geteuid() && !hasCapability(CAP_FOWNER))
				return "'" + target + "' belongs to another user, in the folder '" + folder + "', where only a file's owner may replace it (the sticky bit)";
			return {};
		}

		/// Makes the rename itself durable.
		int syncFolder(const std::string& folder)
		{
			const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
			if (fd < 0)
				return errno;
			const int result = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
			::close(fd);
			return result;
		}
	}

	std::string AtomicFile::refusal(const std::string& path, const std::string& suffix)
	{
		namespace fs = std::filesystem;
		std::string target;
		if (!resolveTarget(path, target))
			return "cannot follow the link '" + path + "': " + errnoText(errno);
		std::error_code ec;
		if (fs::is_directory(target, ec))
			return "'" + target + "' is a folder, not a file";
		const std::string folder = folderOf(target);
		if (!fs::exists(folder, ec))
			return "the folder '" + folder + "' does not exist";
		if (!fs::is_directory(folder, ec))
			return "'" + folder + "' is not a folder";
		if (std::string refused = replaceRefusal(target, folder); !refused.empty())
			return refused;
		// As long as the name the save will use, so that a path near the length limit is refused here.
		const std::string probe = temporaryName(folder) + suffix;
		TemporaryPath listing;
		listing.list(probe, TemporaryPath::File);
		const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
		if (fd < 0)
			return errno == EEXIST ? std::string() : "no file can be made in the folder '" + folder + "': " + errnoText(errno);
		::close(fd);
		if (::unlink(probe.c_str()) != 0)
			return "the trial file '" + probe + "' made in the folder could not be removed: " + errnoText(errno);
		return {};
	}

	std::string AtomicFile::target(const std::string& path)
	{
		std::string target;
		return resolveTarget(path, target) ? target : path;
	}

	AtomicFile::Staged::Staged(const std::string& path, const std::string& suffix)
	{
		// An unfollowable link is told by the check before the work, and by commit().
		if (!resolveTarget(path, m_target))
			m_target = path;
		m_staged = temporaryName(folderOf(m_target)) + suffix;
		m_listing.list(m_staged, TemporaryPath::File);
	}

	AtomicFile::Staged::~Staged()
	{
		if (!m_committed)
			::unlink(m_staged.c_str());
	}

	bool AtomicFile::Staged::commit(std::string* error)
	{
		std::string target;
		if (!resolveTarget(m_target, target))
		{
			if (error)
				*error = "cannot follow the link " + m_target + ": " + errnoText(errno);
			return false;
		}
		struct stat st;
		if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
			(void)::chmod(m_staged.c_str(), st.st_mode & 07777);
		if (::rename(m_staged.c_str(), target.c_str()) != 0)
		{
			if (error)
				*error = "cannot replace " + target + ": " + errnoText(errno);
			return false;
		}
		m_committed = true;
		m_listing.release();
		if (const int err = syncFolder(folderOf(target)); err != 0)
		{
			if (error)
				*error = "the folder " + folderOf(target) + " could not be flushed: " + errnoText(err);
			return false;
		}
		return true;
	}

	AtomicFile::Result AtomicFile::write(const std::string& path, std::string_view content, std::string* error)
	{
		return write(path, [content](const Sink& sink) { return sink(content); }, error);
	}

	AtomicFile::Result AtomicFile::write(const std::string& path, const std::function<bool(const Sink&)>& produce, std::string* error)
	{
		std::string target;
		if (!resolveTarget(path, target))
		{
			if (error)
				*error = "cannot follow the link " + path + ": " + errnoText(errno);
			return Result::LinkFailed;
		}

		// A new name in the same folder, so that the final rename stays on one file system; none is
		// made where the rename could not replace the target, as it would stay behind.
		const std::string folder = folderOf(target);
		if (const std::string refused = replaceRefusal(target, folder); !refused.empty())
		{
			if (error)
				*error = "cannot replace " + target + ": " + refused;
			return Result::RenameFailed;
		}
		int fd = -1;
		std::string temp;
		int openErr = 0;
		TemporaryPath listing;
		for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
		{
			temp = temporaryName(folder);
			// Listed before it exists, so that no signal can come between making and listing it.
			listing.list(temp, TemporaryPath::File);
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
		if (const int err = syncFolder(folder); err != 0)
		{
			// The content is in place; only its durability after a crash is in doubt.
			if (error)
				*error = "the folder " + folder + " could not be flushed: " + errnoText(err);
			return Result::WriteFailed;
		}
		return Result::Ok;
	}
}
