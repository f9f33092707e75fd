// DataController.cpp - defaults of the data controller base.
#include "sdk/gl/controllers/DataController.h"

namespace Tervanix
{
	DataController::DataController(QWidget* parent)
		: Controller(parent)
	{
	}

	DataController::~DataController() = default;

	bool DataController::supportsToolBar() const
	{
		return false;
	}
}
