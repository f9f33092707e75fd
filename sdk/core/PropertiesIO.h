// PropertiesIO.h - the text form of a property store: every value type, nested sets, defaults,
// type hints and attributes, read back exactly.
#pragma once

#include "sdk/core/Properties.h"

#include <memory>
#include <optional>
#include <string>

namespace Tervanix
{
	class PropertiesIO
	{
	public:
		enum Format : int
		{
			/// Line-based text, one directive per line; the only format this host writes.
			Text = 4,
		};

		/// The text of `properties`; `comment` (may be empty) is written as a leading comment line.
		/// None for a format this host cannot write.
		static std::optional<std::string> saveToString(const Properties& properties, Format format, const std::string& comment);

		/// The property store a text describes, or null when the text is malformed; `error` (if
		/// given) then says where and what was expected.
		static std::unique_ptr<Properties> loadFromString(const std::string& text, Format format, std::string* error = nullptr);

		/// Nested sets deeper than this are refused when loading.
		static constexpr int maxDepth = 256;
	};
}
