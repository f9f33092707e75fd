// DisplayGlWidget.cpp - drawing the views in a grid and routing input events to them.
#include "sdk/gl/widgets/DisplayGlWidget.h"

#include "sdk/core/Log.h"
#include "sdk/core/SystemMemory.h"
#include "sdk/gl/widgets/DisplayWidgetMulti.h"
#include "sdk/gl/wrap/Error.h"
#include "sdk/gl/scene/GlSliceView.h"
#include "sdk/gl/scene/GlVolumeView.h"
#include "sdk/gl/scene/InteractiveObject.h"
#include "sdk/gl/widgets/View.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <memory>
#include <new>

namespace Tervanix
{
	namespace
	{
		struct Grid
		{
			int columns = 1;
			int rows = 1;
		};

		// Columns are ceil(sqrt(n)) and rows are ceil(n / columns). So 4 views give 2 x 2, 5 views
		// give 3 columns by 2 rows, and 0 views still give a 1 x 1 grid.
		Grid gridFor(std::size_t n)
		{
			Grid g;
			g.columns = std::max(1, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n)))));
			g.rows = std::max(1, static_cast<int>((n + static_cast<std::size_t>(g.columns) - 1) / static_cast<std::size_t>(g.columns)));
			return g;
		}
	}

	DisplayGlWidget::DisplayGlWidget(DisplayWidgetMulti& display, QWidget* parent)
		: QOpenGLWidget(parent)
		, m_display(display)
	{
		// Tracking delivers MouseMove events with no button held, which hover updates and focus
		// taking rely on.
		setMouseTracking(true);
		setFocusPolicy(Qt::StrongFocus);
		setMinimumSize(200, 200);
	}

	DisplayGlWidget::~DisplayGlWidget() = default;

	QString DisplayGlWidget::caption(const GlView& view)
	{
		// Anything that is not a slice view is captioned "3-D", as is a 3-D slice view whose
		// orientation is not one of the three listed.
		if (const auto* slice = dynamic_cast<const GlSliceView*>(&view))
		{
			if (!slice->is3D())
				return "2-D";
			switch (slice->orientation())
			{
			case GlSliceView::Orientation::Axial: return "Axial";
			case GlSliceView::Orientation::Coronal: return "Coronal";
			case GlSliceView::Orientation::Sagittal: return "Sagittal";
			}
		}
		return "3-D";
	}

	std::vector<GUI::View*> DisplayGlWidget::views() const
	{
		return m_display.views();
	}

	// The cell follows the view's index in views(), row by row. Each cell takes an equal share of
	// the size left after the gaps. For example, a 402-pixel width with 2 columns gives w = 200,
	// and the second column starts at x = 202. A view not in the display gets an empty rectangle,
	// which contains no point.
	QRect DisplayGlWidget::viewRect(const GUI::View* view) const
	{
		const std::vector<GUI::View*> all = views();
		const auto it = std::find(all.begin(), all.end(), view);
		if (it == all.end())
			return {};
		const int index = static_cast<int>(it - all.begin());
		const Grid grid = gridFor(all.size());
		// The max(1, ...) keeps cells at least one pixel wide and tall when the widget is smaller
		// than its gaps.
		const int w = std::max(1, (width() - (grid.columns - 1) * gap) / grid.columns);
		const int h = std::max(1, (height() - (grid.rows - 1) * gap) / grid.rows);
		const int column = index % grid.columns;
		const int row = index / grid.columns;
		return QRect(column * (w + gap), row * (h + gap), w, h);
	}

	GUI::View* DisplayGlWidget::viewAt(const QPoint& position) const
	{
		for (GUI::View* view : views())
			if (viewRect(view).contains(position))
				return view;
		return nullptr;
	}

	// Runs in both resizeGL and paintGL, so views added since the last resize are sized before
	// they render.
	void DisplayGlWidget::layoutViews()
	{
		for (GUI::View* view : views())
			view->setSize(viewRect(view).size());
	}

	void DisplayGlWidget::initializeGL() {}

	void DisplayGlWidget::resizeGL(int, int)
	{
		layoutViews();
		emit viewsResized();
	}

	void DisplayGlWidget::paintGL()
	{
		layoutViews();
		// Each view renders into a framebuffer of its own in this widget's context, with its
		// overlays painted over; the pictures are then laid out in the grid.
		std::vector<std::pair<QRect, QImage>> pictures;
		for (GUI::View* view : views())
		{
			// The GUI boundary: a view that cannot draw stays empty, the others are shown.
			try
			{
				// A view whose render throws adds no picture, so its cell shows only the
				// background.
				pictures.emplace_back(viewRect(view), view->render());
			}
			catch (const std::bad_alloc&)
			{
				if (Log::g_globalLevel <= Log::Error && Log::isAccepted(Log::Error, ""))
					Log::log(Log::Error, "", "Drawing a view failed: " + SystemMemory::ranOut("drawing it"), "", -1);
			}
			catch (const std::exception& e)
			{
				if (Log::g_globalLevel <= Log::Error && Log::isAccepted(Log::Error, ""))
					Log::log(Log::Error, "", "Drawing a view failed: " + GL::explainError(e.what()), "", -1);
			}
		}
		QPainter painter(this);
		// This fill also colours the gaps and the cells of views that failed to draw.
		painter.fillRect(rect(), QColor(60, 60, 60));
		for (const auto& [r, picture] : pictures)
			painter.drawImage(r.topLeft(), picture);
		// A caption in each view's corner says which view it is.
		painter.setPen(QColor(200, 200, 200));
		// Captions are drawn for every view, including those that failed to render.
		const std::vector<GUI::View*> all = views();
		for (std::size_t i = 0; i < all.size(); ++i)
			painter.drawText(viewRect(all[i]).adjusted(6, 4, -6, -4), Qt::AlignTop | Qt::AlignLeft, caption(*all[i]->glView()));
	}

	bool DisplayGlWidget::deliver(QEvent* event, GUI::View& view)
	{
		// The GUI boundary: nothing an interactive object throws may reach Qt's event loop.
		try
		{
			return deliverChecked(event, view);
		}
		catch (const std::exception& e)
		{
			if (Log::g_globalLevel <= Log::Error && Log::isAccepted(Log::Error, ""))
				Log::log(Log::Error, "", std::string("Handling a view event failed: ") + e.what(), "", -1);
			// The failing event still redraws and counts as used, so it goes no further toward
			// Qt's default handling.
			update();
			return true;
		}
	}

	bool DisplayGlWidget::deliverChecked(QEvent* event, GUI::View& view)
	{
		GlView& glView = *view.glView();
		// A copy: an object may leave the view while it handles the event.
		const std::vector<GlObject*> objects = glView.objects();
		// Objects are asked in the view's object order, and the first one that uses the event
		// stops the search.
		for (GlObject* object : objects)
			if (auto* interactive = dynamic_cast<InteractiveObject*>(object))
				if (interactive->sceneEvent(event, glView))
				{
					// Only events used by an object signal sceneChanged; camera navigation just
					// redraws.
					emit sceneChanged();
					update();
					return true;
				}
		if (navigate(event, view))
		{
			update();
			return true;
		}
		// Hover marks and cursor circles change without using the event.
		if (event->type() == QEvent::MouseMove)
			update();
		return false;
	}

	bool DisplayGlWidget::navigate(QEvent* event, GUI::View& view)
	{
		GlView& glView = *view.glView();
		// Volume views use only left-button drags. Slice views use only plain vertical wheel
		// steps. Any other event is declined.
		if (auto* volume = dynamic_cast<GlVolumeView*>(&glView))
		{
			if (event->type() != QEvent::MouseMove)
				return false;
			auto* mouse = static_cast<QMouseEvent*>(event);
			// m_lastPosition is the previous mouse event's view-local position; deliverMouse
			// updates it only after this delivery returns.
			const QPoint delta = mouse->pos() - m_lastPosition;
			if (!(mouse->buttons() & Qt::LeftButton) || delta.isNull())
				return false;
			// Dragging with the left button turns the camera around the objects.
			Orbit& orbit = m_orbits[&glView];
			orbit.azimuth -= 0.5 * delta.x();
			// Half a unit per pixel, with elevation held within -89..89: for example, 80 plus 0.5
			// times 30 would be 95, so it becomes 89.
			orbit.elevation = std::clamp(orbit.elevation + 0.5 * delta.y(), -89.0, 89.0);
			volume->setCameraAngles(orbit.azimuth, orbit.elevation);
			// The camera is refitted to the objects' bounds after every turn.
			volume->fitToBounds(volume->objectBounds());
			return true;
		}
		if (auto* slice = dynamic_cast<GlSliceView*>(&glView); slice && event->type() == QEvent::Wheel)
		{
			auto* wheel = static_cast<QWheelEvent*>(event);
			// Only the sign of the vertical delta counts, so each wheel event moves exactly one
			// unit whatever its size. Modified and horizontal-only scrolls are left unused.
			if (wheel->modifiers() != Qt::NoModifier || wheel->angleDelta().y() == 0)
				return false;
			// The wheel pages through the slices, one world unit per notch.
			slice->setSlicePosition(slice->slicePosition() + (wheel->angleDelta().y() > 0 ? 1.0 : -1.0));
			return true;
		}
		return false;
	}

	void DisplayGlWidget::deliverMouse(QMouseEvent* event)
	{
		// While a view holds the grab, it gets every mouse event, even outside its cell, so its
		// local positions may be negative or larger than the view.
		GUI::View* view = m_grabView ? m_grabView : viewAt(event->pos());
		// A press inside a gap grabs nothing. The grab ends only when the last held button is
		// released.
		if (event->type() == QEvent::MouseButtonPress)
			m_grabView = view;
		else if (event->type() == QEvent::MouseButtonRelease && event->buttons() == Qt::NoButton)
			m_grabView = nullptr;
		if (!view)
			return;
		m_lastView = view;
		// The position is made relative to the cell: widget position (250, 30) in a cell starting
		// at x = 202 becomes (48, 30).
		const QPoint local = event->pos() - viewRect(view).topLeft();
		QMouseEvent forwarded(event->type(), QPointF(local), event->windowPos(), event->screenPos(), event->button(), event->buttons(), event->modifiers());
		deliver(&forwarded, *view);
		m_lastPosition = local;
		// Mouse events are accepted whether or not the view used them.
		event->accept();
	}

	void DisplayGlWidget::mousePressEvent(QMouseEvent* event)
	{
		deliverMouse(event);
	}

	void DisplayGlWidget::mouseReleaseEvent(QMouseEvent* event)
	{
		deliverMouse(event);
	}

	void DisplayGlWidget::mouseDoubleClickEvent(QMouseEvent* event)
	{
		deliverMouse(event);
	}

	void DisplayGlWidget::mouseMoveEvent(QMouseEvent* event)
	{
		// The keys of the editing tools (Delete) go to the views under the mouse, unless the user
		// is typing somewhere else.
		if (!hasFocus())
		{
			QWidget* focused = QApplication::focusWidget();
			// Focus is not taken from text and number editors, so typing there is not diverted
			// into the views.
			if (!qobject_cast<QLineEdit*>(focused) && !qobject_cast<QAbstractSpinBox*>(focused) && !qobject_cast<QTextEdit*>(focused) && !qobject_cast<QPlainTextEdit*>(focused))
				setFocus(Qt::MouseFocusReason);
		}
		deliverMouse(event);
	}

	void DisplayGlWidget::wheelEvent(QWheelEvent* event)
	{
		// Wheel events ignore the mouse grab and go to the view under the pointer.
		GUI::View* view = viewAt(event->position().toPoint());
		if (!view)
			return;
		m_lastView = view;
		const QPointF local = event->position() - QPointF(viewRect(view).topLeft());
		QWheelEvent forwarded(local, event->globalPosition(), event->pixelDelta(), event->angleDelta(), event->buttons(), event->modifiers(), event->phase(), event->inverted(), event->source());
		// An unused wheel event is ignored, so Qt passes it on to the parent widgets.
		if (deliver(&forwarded, *view))
			event->accept();
		else
			event->ignore();
	}

	void DisplayGlWidget::keyPressEvent(QKeyEvent* event)
	{
		// Keys go to the view of the last mouse or wheel event; unused ones get QOpenGLWidget's
		// default handling.
		if (m_lastView && deliver(event, *m_lastView))
			event->accept();
		else
			QOpenGLWidget::keyPressEvent(event);
	}

	void DisplayGlWidget::keyReleaseEvent(QKeyEvent* event)
	{
		if (m_lastView && deliver(event, *m_lastView))
			event->accept();
		else
			QOpenGLWidget::keyReleaseEvent(event);
	}
}
