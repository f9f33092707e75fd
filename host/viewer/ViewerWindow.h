// ViewerWindow.h - the host's viewer: loaded data in a list, a 3-D view and three slice views of
// them, the "Graph" menu with every algorithm of the plug-in's factory, and the chosen
// algorithm's panel docked beside the views.
#pragma once

#include "sdk/core/Signal.h"
#include "sdk/lib/DataList.h"

#include <QMainWindow>

#include <map>
#include <memory>
#include <string>
#include <vector>

class QDockWidget;
class QListWidget;
class QMenu;

namespace Tervanix
{
	class Algorithm;
	class AlgorithmController;
	class DataDisplayHandler;
	class DataModel;
	class DisplayGlWidget;
	class DisplayWidgetMulti;
}

namespace Tervanix::Host
{
	class ViewerWindow : public QMainWindow
	{
	public:
		ViewerWindow();
		~ViewerWindow() override;

		/// Reads a file and adds what it holds. Throws std::runtime_error naming the file.
		void load(const std::string& path);
		/// Adds what was read from a file already, as load() does.
		void add(const std::string& path, OwningDataList loaded);
		/// The files read by load(), in order: names no picture may take.
		const std::vector<std::string>& loadedFiles() const { return m_loadedFiles; }
		/// Takes the data over, shows it in the views that suit it and lists it.
		Data* addData(std::unique_ptr<Data> data);
		/// Takes the data out of the views and destroys it; an algorithm working on it is closed.
		bool removeData(const Data* data);
		/// Every data object in the order it came.
		DataList data() const;

		DataList selection() const;
		void select(const DataList& data);

		/// Creates the algorithm (registered id, or the factory's short id) for the selection and
		/// docks its panel, replacing an open one. Throws std::runtime_error when it is unknown or
		/// does not accept the selection.
		AlgorithmController* openAlgorithm(const std::string& id);
		/// Closes the open panel and its algorithm.
		void closeAlgorithm();
		AlgorithmController* controller() const { return m_controller; }

		/// Places every view's camera so that the shown data fills it.
		void fitViews();
		/// Writes one data object to a file (format by extension). Throws std::runtime_error.
		void save(Data& data, const std::string& path);

		DisplayWidgetMulti& display() const { return *m_display; }
		DisplayGlWidget& glWidget() const { return *m_glWidget; }
		/// The text of the status line.
		std::string statusMessage() const;
		/// The window as it is on screen: menus, panels and the rendered views.
		QImage screenshot();

	private:
		void fillGraphMenu();
		void showInViews(Data* data);
		void hideFromViews(Data* data);
		void refreshList();
		void saveSelected();

		std::unique_ptr<DataModel> m_model;
		DisplayWidgetMulti* m_display = nullptr;
		DisplayGlWidget* m_glWidget = nullptr;
		QListWidget* m_list = nullptr;
		QMenu* m_graphMenu = nullptr;
		QDockWidget* m_controllerDock = nullptr;
		/// One handler per registered display handler that showed something.
		std::map<std::string, std::unique_ptr<DataDisplayHandler>> m_handlers;
		std::unique_ptr<Algorithm> m_algorithm;
		AlgorithmController* m_controller = nullptr;
		/// Names of the data the running computation added, for the status line.
		std::vector<std::string> m_added;
		SignalReceiver m_receiver;
		bool m_fitted = false;
		std::vector<std::string> m_loadedFiles;
	};
}
