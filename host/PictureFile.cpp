// PictureFile.cpp - checking picture names and writing PNG files atomically.
#include "host/PictureFile.h"

#include "host/DataFiles.h"

#include "sdk/core/AtomicFile.h"
#include "sdk/core/Filesystem.h"
#include "sdk/core/StringUtils.h"
#include "sdk/core/SystemMemory.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <string_view>

namespace Tervanix::Host
{
	std::string PictureFile::refusal(const std::string& option, const std::string& path, const std::vector<std::string>& inputs)
	{
		// Under another name the PNG bytes would be a file its name misdescribes, or take the
		// place of an input.
		if (String::toLowerCopy(Filesystem::Path(path).extension()) != "png")
			return "the picture is written as PNG: " + option + " needs a .png file, not '" + path + "'";
		for (const std::string& input : inputs)
			if (!input.empty() && sameFile(input, path))
				return option + " '" + path + "' is the input '" + input + "'; choose another name for the picture";
		return {};
	}

	bool PictureFile::write(const QImage& picture, const std::string& path, std::string& error)
	{
		QByteArray bytes;
		QBuffer buffer(&bytes);
		buffer.open(QIODevice::WriteOnly);
		if (picture.isNull() || !picture.save(&buffer, "PNG"))
		{
			// Qt says no more than that; under a limit it is the memory that failed.
			error = SystemMemory::addressSpace().isLimited() ? SystemMemory::ranOut("encoding the picture as PNG") : "the picture could not be encoded as PNG";
			return false;
		}
		return AtomicFile::write(path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), &error) == AtomicFile::Result::Ok;
	}
}
