// DisplayGlWidget.h - puts a display's views on screen: a QOpenGLWidget that draws every view of a
// DisplayWidgetMulti in a grid with its own GL context, and hands the mouse, wheel and key events
// of each view to the interactive objects installed in it (then to the view's camera).
#pragma once

#include <QOpenGLWidget>
#include <QPoint>
#include <QRect>

#include <map>
#include <vector>

namespace Tervanix
{
	class DisplayWidgetMulti;
	class GlView;

	namespace GUI
	{
		class View;
	}

	class DisplayGlWidget : public QOpenGLWidget
	{
		Q_OBJECT

	public:
		/// Shows the display's views; the display must outlive the widget.
		explicit DisplayGlWidget(DisplayWidgetMulti& display, QWidget* parent = nullptr);
		~DisplayGlWidget() override;

		DisplayWidgetMulti& display() const { return m_display; }

		/// The views in grid order (row by row) and the rectangle each takes in the widget.
		std::vector<GUI::View*> views() const;
		QRect viewRect(const GUI::View* view) const;
		/// The view under a widget position, or null (the gaps between views belong to none).
		GUI::View* viewAt(const QPoint& position) const;

		/// Offers an event with a position in the view's own pixels to the interactive objects of
		/// the view, then to its camera; true when something used it. A used event redraws.
		bool deliver(QEvent* event, GUI::View& view);

		/// What the view shows, for its caption: "3-D", "Axial", "Coronal", "Sagittal" or "2-D".
		static QString caption(const GlView& view);

		/// Pixel gap between neighbouring views.
		static constexpr int gap = 2;

	signals:
		/// An event of a view was used by an interactive object (data may have changed).
		void sceneChanged();
		/// The widget's size changed, and with it the views' sizes.
		void viewsResized();

	protected:
		void initializeGL() override;
		void paintGL() override;
		void resizeGL(int width, int height) override;

		void mousePressEvent(QMouseEvent* event) override;
		void mouseReleaseEvent(QMouseEvent* event) override;
		void mouseDoubleClickEvent(QMouseEvent* event) override;
		void mouseMoveEvent(QMouseEvent* event) override;
		void wheelEvent(QWheelEvent* event) override;
		void keyPressEvent(QKeyEvent* event) override;
		void keyReleaseEvent(QKeyEvent* event) override;

	private:
		bool deliverChecked(QEvent* event, GUI::View& view);
		/// The event again, with its position made relative to the view's rectangle.
		void deliverMouse(QMouseEvent* event);
		bool navigate(QEvent* event, GUI::View& view);
		void layoutViews();

		/// Camera angles of the 3-D views, changed by dragging.
		struct Orbit
		{
			double azimuth = 30.0;
			double elevation = 25.0;
		};

		DisplayWidgetMulti& m_display;
		std::map<const GlView*, Orbit> m_orbits;
		/// Where the last mouse event was: key events go to that view.
		GUI::View* m_lastView = nullptr;
		/// The view a button press went to keeps the mouse until the release.
		GUI::View* m_grabView = nullptr;
		QPoint m_lastPosition;
	};
}
