// SaveNotice.h - a word for whoever saves a data object: what the file will hold that its user may
// not expect. Set by whoever made it so; run-time only, never stored or copied.
#pragma once

#include "sdk/lib/DataComponentBase.h"

#include <string>

namespace Tervanix
{
	class SaveNotice : public TemporaryDataComponent
	{
	public:
		explicit SaveNotice(std::string text = {})
			: text(std::move(text))
		{
		}

		/// One sentence, shown as it is when the data is saved.
		std::string text;
	};
}
