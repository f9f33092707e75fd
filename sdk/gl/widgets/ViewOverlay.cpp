// ViewOverlay.cpp - placing overlays at their anchor.
#include "sdk/gl/widgets/ViewOverlay.h"

namespace Tervanix::GUI
{
	ViewOverlay::ViewOverlay() = default;

	ViewOverlay::~ViewOverlay() = default;

	QRect ViewOverlay::placement(const QSize& viewSize, int anchor) const
	{
		const int w = m_size.width();
		const int h = m_size.height();
		// Anchors 0, 3 and 6 go to the left column, 2, 5 and 7 to the right, and the rest to the
		// middle; rows split at 2 and 5.
		const int column = anchor == TopLeft || anchor == Left || anchor == BottomLeft ? 0 : (anchor == TopRight || anchor == Right || anchor == BottomRight ? 2 : 1);
		const int row = anchor <= TopRight ? 0 : (anchor <= Right ? 1 : 2);
		// Example: view 800 x 600, size 100 x 100, margin (10, 20), BottomRight gives x = 690 and
		// y = 480. Centred axes ignore the margin: Center gives (350, 250).
		const int x = column == 0 ? m_margin.x() : (column == 2 ? viewSize.width() - w - m_margin.x() : (viewSize.width() - w) / 2);
		const int y = row == 0 ? m_margin.y() : (row == 2 ? viewSize.height() - h - m_margin.y() : (viewSize.height() - h) / 2);
		return QRect(x, y, w, h);
	}
}
