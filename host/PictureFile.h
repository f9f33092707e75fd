// PictureFile.h - the PNG pictures that render and the viewer write: a name that says PNG and is
// none of the inputs, and a save that replaces an old picture only once the new one is whole.
#pragma once

#include <string>
#include <vector>

class QImage;

namespace Tervanix::Host
{
	class PictureFile
	{
	public:
		/// Why `path` cannot take a picture, or empty when it can: it must end in ".png" and reach
		/// none of the `inputs` (also not through a link). `option` names where the path was given
		/// ("-o", "--screenshot"), for the message.
		static std::string refusal(const std::string& option, const std::string& path, const std::vector<std::string>& inputs);

		/// Encodes the picture as PNG and writes it atomically: a failed write (full disk, file-size
		/// limit) leaves an old file as it was. False with `error` saying why.
		static bool write(const QImage& picture, const std::string& path, std::string& error);
	};
}
