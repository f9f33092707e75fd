// GraphDisplayHandler.h - the display handler for graphs in the host's views.
#pragma once

#include "sdk/lib/DataDisplayHandler.h"

namespace Tervanix
{
	class GraphDisplayHandler : public DataDisplayHandler
	{
	public:
		GraphDisplayHandler();
		~GraphDisplayHandler() override;

		/// True exactly for graphs.
		bool handlesType(const Data* data) const override;
	};
}
