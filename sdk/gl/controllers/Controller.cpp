// Controller.cpp - defaults of the controller base.
#include "sdk/gl/controllers/Controller.h"

namespace Tervanix
{
	Controller::Controller(QWidget* parent)
		: QWidget(parent)
	{
	}

	Controller::~Controller() = default;

	// These empty defaults let subclasses override only the notifications they need.
	void Controller::onSelectedDataChanged(const DataList&) {}

	void Controller::onVisibleDataChanged(const DataList&) {}

	std::vector<Controller::Location> Controller::supportedLocations() const
	{
		// Every location is allowed by default, with Sidebar first, matching preferredLocation().
		return {Sidebar, BottomPanel, FloatingWindow};
	}

	Controller::Location Controller::preferredLocation() const
	{
		return Sidebar;
	}
}
