// Controller.h - the base of every controller widget the host docks beside its views.
#pragma once

#include "sdk/lib/DataList.h"

#include <QWidget>

#include <vector>

namespace Tervanix
{
	class Controller : public QWidget
	{
		Q_OBJECT

	public:
		/// Where the host may place the controller.
		enum Location : int
		{
			Sidebar = 1,
			BottomPanel = 2,
			FloatingWindow = 3,
		};

		explicit Controller(QWidget* parent = nullptr);
		~Controller() override;

		/// Builds the controller's contents; the host calls it once after construction.
		virtual void init() {}

		/// The host's selection / the data visible in its views changed; nothing by default.
		virtual void onSelectedDataChanged(const DataList& data);
		virtual void onVisibleDataChanged(const DataList& data);

		/// Every location, in the order Sidebar, BottomPanel, FloatingWindow.
		virtual std::vector<Location> supportedLocations() const;
		virtual Location preferredLocation() const;
	};
}
