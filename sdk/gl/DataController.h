// DataController.h - a controller that works on the selected data rather than on an algorithm.
#pragma once

#include "sdk/gl/Controller.h"

namespace Tervanix
{
	class DataController : public Controller
	{
		Q_OBJECT

	public:
		explicit DataController(QWidget* parent = nullptr);
		~DataController() override;

		/// Whether the controller brings a tool bar of its own for the host to show; none by default.
		virtual bool supportsToolBar() const;
	};
}
