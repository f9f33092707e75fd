// ViewOverlay.h - something painted over a view's picture in window pixels (legends, captions),
// placed at an anchor with a margin. Owned by the view it was added to.
#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

class QPainter;

namespace Tervanix::GUI
{
	class ViewOverlay : public QObject
	{
		Q_OBJECT

	public:
		/// Where the overlay sits in the view: corners and edge middles.
		enum Anchor : int
		{
			TopLeft = 0,
			Top = 1,
			TopRight = 2,
			Left = 3,
			Center = 4,
			Right = 5,
			BottomLeft = 6,
			BottomRight = 7,
			Bottom = 8,
		};

		ViewOverlay();
		~ViewOverlay() override;

		bool isVisible() const { return m_visible; }
		void setVisible(bool visible) { m_visible = visible; }
		/// Distance to the anchoring edges, in pixels.
		QPoint margin() const { return m_margin; }
		void setMargin(const QPoint& margin) { m_margin = margin; }
		/// The overlay's own size in pixels.
		QSize size() const { return m_size; }
		void setSize(const QSize& size) { m_size = size; }

		/// The rectangle the overlay takes in a view of that size at that anchor.
		QRect placement(const QSize& viewSize, int anchor) const;
		/// Paints into `area` (window pixels, origin top left).
		virtual void paint(QPainter& painter, const QRect& area) const = 0;

	private:
		bool m_visible = true;
		QPoint m_margin = QPoint(0, 0);
		QSize m_size = QSize(100, 100);
	};
}
