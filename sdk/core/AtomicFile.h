// AtomicFile.h - replaces a file's content all at once: a half-written file never takes the place of a good one.
#pragma once

#include "sdk/core/TemporaryPath.h"

#include <functional>
#include <string>
#include <string_view>

namespace Tervanix
{
	class AtomicFile
	{
	public:
		enum class Result
		{
			Ok,
			OpenFailed,	  ///< no temporary file could be made beside the target
			LinkFailed,	  ///< the target's symbolic links could not be followed (a loop, or a chain too long)
			WriteFailed,  ///< writing, flushing or closing the temporary file failed
			RenameFailed, ///< the finished temporary file could not replace the target
		};

		/// Writes `content` to a new file in the target's folder, flushes it to the disk, checks
		/// every step and only then renames it over `path` and flushes the folder. Where the rename
		/// could not replace the target no temporary file is made (RenameFailed). On failure the
		/// temporary file is removed, the target is untouched and `error` (if given) says what
		/// failed. A symbolic link is followed (a dangling one gets its file made); a loop of
		/// links is refused.
		static Result write(const std::string& path, std::string_view content, std::string* error = nullptr);

		/// Writes `piece` to the temporary file; false once writing failed.
		using Sink = std::function<bool(std::string_view piece)>;
		/// As above with the content made in pieces, so that a large file needs no copy in memory:
		/// `produce` hands each piece to the sink and returns false when a write failed. An
		/// exception from `produce` removes the temporary file and is passed on. The temporary
		/// file is listed as a TemporaryPath while it exists, so that a signal handler can remove it.
		static Result write(const std::string& path, const std::function<bool(const Sink&)>& produce, std::string* error = nullptr);

		/// What would keep write() or a Staged file from saving to `path`, found before any work: a
		/// folder under that name, a missing or unwritable folder (tried by making and removing a
		/// file there, as the rights alone do not tell a read-only file system), a target that cannot
		/// be replaced (an append-only or immutable folder or file, a mount point, another user's
		/// file in a sticky folder), a name too long, a loop of links. `suffix` is the Staged file's
		/// (".nii.gz"), whose longer name must fit too. Empty when nothing does; nothing is left
		/// behind either way.
		static std::string refusal(const std::string& path, const std::string& suffix = {});

		/// The file a save to `path` writes: its symbolic links followed, a dangling one to the file
		/// it names; `path` itself where they cannot be followed.
		static std::string target(const std::string& path);

		/// A file made whole beside its target under a name of its own, which takes the target's
		/// place only on commit(): so that the outputs of one job are replaced together at its end.
		/// Removed when it goes uncommitted, and by a signal that ends the program.
		class Staged
		{
		public:
			/// A new name in the folder of `path` (after its links) that ends in `suffix` (".nii.gz"),
			/// for writers that go by the ending.
			Staged(const std::string& path, const std::string& suffix);
			~Staged();
			Staged(const Staged&) = delete;
			Staged& operator=(const Staged&) = delete;

			/// Where the file is to be written.
			const std::string& path() const { return m_staged; }
			/// Renames the written file over the target, with the permissions of the file it
			/// replaces, and flushes the folder. False, with `error` set, when that failed.
			bool commit(std::string* error = nullptr);

		private:
			std::string m_target;
			std::string m_staged;
			TemporaryPath m_listing;
			bool m_committed = false;
		};
	};
}
