// DataController.h - a controller that works on the selected data rather than on an algorithm.
#pragma once

#include "sdk/gl/controllers/Controller.h"

namespace Tervanix
{
	class DataModel;
	class DisplayWidgetMulti;

	class DataController : public Controller
	{
		Q_OBJECT

	public:
		explicit DataController(QWidget* parent = nullptr);
		~DataController() override;

		/// Whether the controller brings a tool bar of its own for the host to show; none by default.
		virtual bool supportsToolBar() const;

		/// The display whose views the controller works on, and the application's data; the host
		/// sets both before init(). Null until then.
		DisplayWidgetMulti* display() const { return m_display; }
		void setDisplay(DisplayWidgetMulti* display) { m_display = display; }
		DataModel* dataModel() const { return m_dataModel; }
		void setDataModel(DataModel* model) { m_dataModel = model; }

	private:
		DisplayWidgetMulti* m_display = nullptr;
		DataModel* m_dataModel = nullptr;
	};
}
