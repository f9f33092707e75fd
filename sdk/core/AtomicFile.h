// AtomicFile.h - replaces a file's content all at once: a half-written file never takes the place of a good one.
#pragma once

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
			WriteFailed,  ///< writing, flushing or closing the temporary file failed
			RenameFailed, ///< the finished temporary file could not replace the target
		};

		/// Writes `content` to a new file in the target's folder, flushes it to the disk, checks
		/// every step and only then renames it over `path`. On failure the temporary file is
		/// removed, the target is untouched and `error` (if given) says what failed.
		static Result write(const std::string& path, std::string_view content, std::string* error = nullptr);
	};
}
