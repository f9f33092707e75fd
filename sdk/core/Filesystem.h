// Filesystem.h - a small path type for the file names that readers, writers and dialogs pass around.
#pragma once

#include <string>
#include <string_view>

namespace Tervanix::Filesystem
{
	/// A file-system path held as text. Pieces are found with the platform's rules ("/" separates);
	/// nothing touches the disk except exists().
	class Path
	{
	public:
		Path() = default;
		Path(std::string path)
			: m_path(std::move(path))
		{
		}
		Path(const char* path)
			: m_path(path ? path : "")
		{
		}

		const std::string& string() const { return m_path; }
		bool empty() const { return m_path.empty(); }

		/// The last piece: "b.GraphML" for "a/b.GraphML"; empty for a path ending in "/".
		std::string filename() const;
		/// The extension of the file name in lower case, without the dot: "graphml" for "a/b.GraphML";
		/// empty without one, for a name that only starts with a dot (".hidden") and for "." and "..".
		std::string extension() const;
		/// The file name without its extension: "b" for "a/b.GraphML".
		std::string stem() const;
		/// The path without its last piece: "a" for "a/b.GraphML"; empty for a bare file name.
		Path parentPath() const;
		/// This path and a further piece, with one separator between them.
		Path operator/(std::string_view piece) const;

		/// True when something exists at the path; false also when it cannot be checked.
		bool exists() const;
		/// True when a regular file (or a link to one) exists at the path.
		bool isRegularFile() const;

		bool operator==(const Path& other) const = default;

	private:
		std::string m_path;
	};
}
