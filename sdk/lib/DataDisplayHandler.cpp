// DataDisplayHandler.cpp - defaults of the display-handler base.
#include "sdk/lib/DataDisplayHandler.h"

namespace Tervanix
{
	DataDisplayHandler::~DataDisplayHandler() = default;

	// Taken together, the defaults accept no view, show and hide nothing, and offer no options
	// widget. A handler that displays data overrides them.
	bool DataDisplayHandler::canBeShownInView(const Data*, const GUI::View&) const
	{
		return false;
	}

	void DataDisplayHandler::show(Data*, GUI::View&) {}

	void DataDisplayHandler::hide(Data*, GUI::View&) {}

	void DataDisplayHandler::onViewDeleted(GUI::View&) {}

	// A null result means the handler has no options widget.
	QWidget* DataDisplayHandler::createDisplayOptionsWidget(Data*, GUI::DisplayBase&, GUI::View&) const
	{
		return nullptr;
	}
}
