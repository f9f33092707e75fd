// ViewerWindow.cpp - the viewer's window: data list, views, the Graph menu and algorithm panels.
#include "host/viewer/ViewerWindow.h"

#include "host/AlgorithmSettings.h"
#include "host/DataFiles.h"

#include "sdk/core/Log.h"
#include "sdk/gl/controllers/AlgorithmController.h"
#include "sdk/gl/controllers/DefaultAlgorithmController.h"
#include "sdk/gl/widgets/DisplayGlWidget.h"
#include "sdk/gl/widgets/DisplayWidgetMulti.h"
#include "sdk/gl/scene/GlSliceView.h"
#include "sdk/gl/scene/GlVolumeView.h"
#include "sdk/gl/controllers/MeshDisplayHandler.h"
#include "sdk/gl/widgets/View.h"
#include "sdk/lib/Algorithm.h"
#include "sdk/lib/AlgorithmControllerFactory.h"
#include "sdk/lib/AlgorithmFactory.h"
#include "sdk/lib/DataDisplayHandlerFactory.h"
#include "sdk/lib/DataModel.h"
#include "sdk/lib/FactoryRegistry.h"
#include "sdk/lib/SaveNotice.h"
#include "sdk/lib/SharedImageSet.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QFileDialog>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace Tervanix::Host
{
	namespace
	{
		constexpr int minimumPanelWidth = 260;

		/// The last ";"-separated piece of a display name.
		std::string titleOf(const std::string& displayName)
		{
			const std::size_t semicolon = displayName.rfind(';');
			return semicolon == std::string::npos ? displayName : displayName.substr(semicolon + 1);
		}
	}

	ViewerWindow::ViewerWindow()
		: m_model(std::make_unique<DataModel>())
	{
		setWindowTitle("Tervanix viewer");
		// The host shows its own meshes; plug-ins register the handlers of their data.
		if (!DataDisplayHandlerFactory::isRegistered(MeshDisplayHandler::name))
			DataDisplayHandlerFactory::registerHandler(MeshDisplayHandler::name, [] { return std::make_unique<MeshDisplayHandler>(); });
		resize(1200, 800);

		// The display holds the views; the GL widget inside it puts them on screen.
		m_display = new DisplayWidgetMulti(this);
		// Flat graphs are shown and drawn in a view of their own.
		m_display->addFlatSliceView();
		auto* layout = new QVBoxLayout(m_display);
		layout->setContentsMargins(0, 0, 0, 0);
		m_glWidget = new DisplayGlWidget(*m_display, m_display);
		layout->addWidget(m_glWidget);
		setCentralWidget(m_display);

		auto* dataDock = new QDockWidget("Data", this);
		dataDock->setObjectName("dataDock");
		m_list = new QListWidget(dataDock);
		m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
		dataDock->setWidget(m_list);
		addDockWidget(Qt::LeftDockWidgetArea, dataDock);

		QMenu* file = menuBar()->addMenu("&File");
		file->addAction("&Save selected...", this, [this] { saveSelected(); });
		file->addAction("&Quit", this, [this] { close(); }, QKeySequence::Quit);
		m_graphMenu = menuBar()->addMenu("&Graph");
		connect(m_graphMenu, &QMenu::aboutToShow, this, [this] { fillGraphMenu(); });
		fillGraphMenu();

		connect(m_glWidget, &DisplayGlWidget::sceneChanged, this, [this] { refreshList(); });
		// A panel docked or the window resized: the data fills the changed views again.
		connect(m_glWidget, &DisplayGlWidget::viewsResized, this, [this] {
			if (m_fitted)
				fitViews();
		});
		statusBar()->showMessage("Ready");
	}

	ViewerWindow::~ViewerWindow()
	{
		// GL objects of the views and panels release their buffers in this widget's context.
		m_glWidget->makeCurrent();
		closeAlgorithm();
		for (const Data* d : m_model->getAll())
			hideFromViews(const_cast<Data*>(d));
		m_handlers.clear();
		m_model.reset();
		m_glWidget->doneCurrent();
	}

	void ViewerWindow::load(const std::string& path)
	{
		add(path, loadDataFile(path));
	}

	void ViewerWindow::add(const std::string& path, OwningDataList loaded)
	{
		m_loadedFiles.push_back(path);
		// The list tells graphs apart by their files.
		nameAfterFile(loaded, path);
		for (auto& d : loaded.entries())
			addData(std::move(d));
	}

	Data* ViewerWindow::addData(std::unique_ptr<Data> data)
	{
		Data* added = m_model->add(std::move(data));
		if (!added)
			return nullptr;
		showInViews(added);
		// The first data shown decides where the cameras look.
		if (!m_fitted)
			fitViews();
		refreshList();
		m_glWidget->update();
		return added;
	}

	bool ViewerWindow::removeData(const Data* data)
	{
		Data* target = nullptr;
		for (Data* d : m_model->getAll())
			if (d == data)
				target = d;
		if (!target)
			return false;
		// The host closes an algorithm whose input goes, unless it can live without it.
		if (m_algorithm)
			for (Data* input : m_algorithm->factoryInfo().data)
				if (input == target && !m_algorithm->survivesDataDeletion(target))
				{
					closeAlgorithm();
					break;
				}
		m_glWidget->makeCurrent();
		hideFromViews(target);
		m_model->remove(target);
		m_glWidget->doneCurrent();
		refreshList();
		m_glWidget->update();
		return true;
	}

	DataList ViewerWindow::data() const
	{
		return m_model->getAll();
	}

	void ViewerWindow::showInViews(Data* data)
	{
		// Images lie behind the objects of the volume slice views, the first one loaded; a 2-D
		// image also behind those of the flat views, under the flat graphs drawn from it.
		if (const auto* image = dynamic_cast<const SharedImageSet*>(data))
		{
			const bool flat = !image->empty() && image->get()->dimension() == 2;
			for (int i = 0; i < m_display->numSliceViews(); ++i)
				if (GlSliceView* slice = m_display->glSliceView(i); (slice->is3D() || flat) && !slice->image())
				{
					slice->setImage(image);
					slice->centreSlice();
				}
		}
		m_glWidget->makeCurrent();
		for (const std::string& name : DataDisplayHandlerFactory::handlersFor(data))
		{
			auto& handler = m_handlers[name];
			if (!handler)
				handler = DataDisplayHandlerFactory::create(name);
			if (!handler)
				continue;
			for (GUI::View* view : m_display->views())
				if (handler->canBeShownInView(data, *view))
					handler->show(data, *view);
		}
		m_glWidget->doneCurrent();
	}

	void ViewerWindow::hideFromViews(Data* data)
	{
		for (int i = 0; i < m_display->numSliceViews(); ++i)
			if (GlSliceView* slice = m_display->glSliceView(i); slice->image() == data)
				slice->setImage(nullptr);
		for (auto& [name, handler] : m_handlers)
			if (handler && handler->handles(*data))
				for (GUI::View* view : m_display->views())
					handler->hide(data, *view);
	}

	void ViewerWindow::fitViews()
	{
		Geometry::AlignedBox box;
		for (const Data* d : m_model->getAll())
			box.addBox(d->bounds());
		m_fitted = box.isValid();
		// Without data (drawing a new graph) the cameras look at a box of 100 units around the origin.
		if (!m_fitted)
			box = Geometry::AlignedBox(Eigen::Vector3d::Constant(-50.0), Eigen::Vector3d::Constant(50.0));
		for (GUI::View* view : m_display->views())
		{
			view->setSize(m_glWidget->viewRect(view).size());
			view->glView()->fitToBounds(box);
		}
		m_glWidget->update();
	}

	void ViewerWindow::refreshList()
	{
		const DataList selected = selection();
		m_list->clear();
		for (Data* d : m_model->getAll())
		{
			auto* item = new QListWidgetItem(QString::fromStdString(d->name().empty() ? std::string("unnamed") : d->name()), m_list);
			item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void*>(d)));
			for (Data* s : selected)
				if (s == d)
					item->setSelected(true);
		}
	}

	DataList ViewerWindow::selection() const
	{
		DataList list;
		for (int i = 0; i < m_list->count(); ++i)
			if (m_list->item(i)->isSelected())
				list.add(static_cast<Data*>(m_list->item(i)->data(Qt::UserRole).value<void*>()));
		return list;
	}

	void ViewerWindow::select(const DataList& data)
	{
		for (int i = 0; i < m_list->count(); ++i)
		{
			auto* d = static_cast<Data*>(m_list->item(i)->data(Qt::UserRole).value<void*>());
			bool wanted = false;
			for (Data* s : data)
				wanted = wanted || s == d;
			m_list->item(i)->setSelected(wanted);
		}
	}

	void ViewerWindow::fillGraphMenu()
	{
		m_graphMenu->clear();
		const DataList current = selection();
		for (const AlgorithmFactory* factory : FactoryRegistry::get().getAlgorithmFactories())
		{
			if (factory->name() != "Graph")
				continue;
			for (const AlgorithmFactory::Descriptor* d : factory->algorithmDescriptors())
			{
				const std::string category = d->name.substr(0, d->name.find(';'));
				const std::string text = category == "Graph" ? titleOf(d->name) : category + ": " + titleOf(d->name);
				QAction* action = m_graphMenu->addAction(QString::fromStdString(text));
				action->setEnabled(d->compatible && d->compatible(current));
				const std::string id = d->id;
				connect(action, &QAction::triggered, this, [this, id] {
					try
					{
						openAlgorithm(id);
					}
					catch (const std::exception& e)
					{
						statusBar()->showMessage(QString::fromStdString(e.what()));
					}
				});
			}
		}
	}

	AlgorithmController* ViewerWindow::openAlgorithm(const std::string& id)
	{
		const DataList current = selection();
		const AlgorithmFactory* factory = nullptr;
		const AlgorithmFactory::Descriptor* descriptor = nullptr;
		for (const AlgorithmFactory* f : FactoryRegistry::get().getAlgorithmFactories())
			for (const std::string& candidate : {id, f->name() + "." + id})
				if (!descriptor)
					if (const auto* d = f->algorithmDescriptor(candidate, false))
					{
						factory = f;
						descriptor = d;
					}
		if (!descriptor)
			throw std::runtime_error("unknown algorithm '" + id + "'");
		std::unique_ptr<Algorithm> algorithm = descriptor->isIo ? std::unique_ptr<Algorithm>(factory->instantiateIoAlgorithm(descriptor->id, current)) : factory->instantiateAlgorithm(descriptor->id, current);
		if (!algorithm)
			throw std::runtime_error(descriptor->id + " does not accept the selection");

		closeAlgorithm();
		AlgorithmController* controller = nullptr;
		for (const AlgorithmControllerFactory* f : FactoryRegistry::get().getAlgorithmControllerFactories())
			if (!controller)
				controller = f->create(algorithm.get());
		if (!controller)
			controller = new DefaultAlgorithmController(algorithm.get());
		if (auto* panel = dynamic_cast<DefaultAlgorithmController*>(controller))
		{
			panel->setDisplay(m_display);
			panel->setOutputHandler([this](OwningDataList output) {
				for (auto& d : output.entries())
					if (Data* added = addData(std::move(d)))
						m_added.push_back(added->name().empty() ? std::string("unnamed data") : added->name());
			});
			// What was done, in words: an algorithm may set no status (the drawing algorithm does not).
			const std::string title = titleOf(descriptor->name);
			connect(panel, &DefaultAlgorithmController::computed, this, [this, title](int status) {
				std::string message = title + (status == Algorithm::Unknown ? " done" : ": " + statusName(status));
				for (std::size_t i = 0; i < m_added.size(); ++i)
					message += (i == 0 ? "; added " : ", ") + m_added[i];
				m_added.clear();
				statusBar()->showMessage(QString::fromStdString(message));
				refreshList();
				m_glWidget->update();
			});
		}
		m_algorithm = std::move(algorithm);
		m_controller = controller;
		m_controllerDock = new QDockWidget(QString::fromStdString(titleOf(descriptor->name)), this);
		m_controllerDock->setObjectName("algorithmDock");
		m_controllerDock->setWidget(controller);
		addDockWidget(Qt::RightDockWidgetArea, m_controllerDock);
		// Wide enough for its controls, and never a strip that hides its title: a panel without
		// controls (editing a graph) still reads as one.
		resizeDocks({m_controllerDock}, {std::max(controller->sizeHint().width(), minimumPanelWidth)}, Qt::Horizontal);
		m_glWidget->makeCurrent();
		controller->init();
		m_glWidget->doneCurrent();
		m_glWidget->update();
		statusBar()->showMessage(QString::fromStdString(titleOf(descriptor->name)));
		return controller;
	}

	void ViewerWindow::closeAlgorithm()
	{
		if (!m_controllerDock)
			return;
		// The panel goes before its algorithm, which it works with.
		m_glWidget->makeCurrent();
		delete m_controllerDock;
		m_controllerDock = nullptr;
		m_controller = nullptr;
		m_algorithm.reset();
		m_glWidget->doneCurrent();
		m_glWidget->update();
	}

	void ViewerWindow::save(Data& data, const std::string& path)
	{
		// Saving finishes the open tool first, so that nothing half-done (a drawing's preview
		// node) goes into the file.
		closeAlgorithm();
		saveDataFile(data, path);
		statusBar()->showMessage(QString::fromStdString("Saved " + path));
		if (const SaveNotice* notice = data.components().get<SaveNotice>())
		{
			Log::log(Log::Warning, "", "Saved " + path + ": " + notice->text, "", -1);
			statusBar()->showMessage(QString::fromStdString("Saved " + path + ". " + notice->text));
		}
	}

	void ViewerWindow::saveSelected()
	{
		const DataList current = selection();
		if (current.size() != 1)
		{
			statusBar()->showMessage("Select one data object to save");
			return;
		}
		const QString path = QFileDialog::getSaveFileName(this, "Save", QString(), "GraphML (*.graphml);;Tervanix data (*.tvx)");
		if (path.isEmpty())
			return;
		try
		{
			save(*current[0], path.toStdString());
		}
		catch (const std::exception& e)
		{
			QMessageBox::warning(this, "Save", QString::fromStdString(e.what()));
		}
	}

	std::string ViewerWindow::statusMessage() const
	{
		return statusBar()->currentMessage().toStdString();
	}

	QImage ViewerWindow::screenshot()
	{
		QApplication::processEvents();
		QImage picture = grab().toImage();
		// The window's own grab leaves the GL widget's area empty: its frame is painted in.
		const QImage views = m_glWidget->grabFramebuffer();
		QPainter painter(&picture);
		painter.drawImage(m_glWidget->mapTo(this, QPoint(0, 0)), views);
		return picture;
	}
}
