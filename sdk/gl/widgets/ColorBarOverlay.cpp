// ColorBarOverlay.cpp - painting the legend with QPainter: title on top, bar on the left, labels
// to its right, on a translucent panel so it reads over any picture.
#include "sdk/gl/widgets/ColorBarOverlay.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace Tervanix::GUI
{
	ColorBarOverlay::ColorBarOverlay() = default;

	ColorBarOverlay::~ColorBarOverlay() = default;

	void ColorBarOverlay::paint(QPainter& painter, const QRect& area) const
	{
		// Paired with the restore at the end, so the hints, font, pen and brush set here do not
		// leak into the caller's painter.
		painter.save();
		painter.setRenderHint(QPainter::Antialiasing, true);
		painter.setRenderHint(QPainter::TextAntialiasing, true);
		QFont font("DejaVu Sans");
		font.setPixelSize(13);
		painter.setFont(font);
		const QFontMetrics metrics(font);
		painter.fillRect(area, QColor(0, 0, 0, 140));

		const int pad = 8;
		// With no title the bar starts right under the padding; otherwise one text line plus 4
		// pixels of spacing is kept free.
		const int titleHeight = m_title.empty() ? 0 : metrics.height() + 4;
		if (!m_title.empty())
		{
			painter.setPen(Qt::white);
			painter.drawText(QRect(area.left() + pad, area.top() + pad, area.width() - 2 * pad, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(QString::fromStdString(m_title), Qt::ElideRight, area.width() - 2 * pad));
		}
		// The bar is between 4 pixels and a third of the panel wide. For example, with a 90-pixel
		// panel and a maximum of 20 it is 20 pixels; a 30-pixel panel caps it at 10. The max(4,
		// ...) keeps the lower bound of the clamp at or below the upper one.
		const int barWidth = std::clamp(m_maxBarWidth, 4, std::max(4, area.width() / 3));
		// Half a text line of inset at each end keeps labels at heights 0 and 1, centred on their
		// ticks, inside the panel.
		const int top = area.top() + pad + titleHeight + metrics.height() / 2;
		const int bottom = area.bottom() - pad - metrics.height() / 2;
		const QRect bar(area.left() + pad, top, barWidth, std::max(1, bottom - top));
		// A missing, empty or non-RGBA colormap leaves only the outline drawn.
		if (m_colormap && m_colormap->width() > 0 && m_colormap->channels() == 4)
		{
			const int n = static_cast<int>(m_colormap->width());
			// A strip one pixel wide and n pixels tall; drawImage stretches it over the bar, and
			// smooth transforms blend neighbouring entries.
			QImage strip(1, n, QImage::Format_ARGB32);
			const float* c = m_colormap->pointer();
			for (int i = 0; i < n; ++i)
			{
				// Maps a 0..1 channel to a byte with rounding and clamping: 0.5 gives 128, and 1.2
				// gives 255.
				auto byte = [](float v) { return std::clamp(static_cast<int>(std::lround(v * 255.0f)), 0, 255); };
				// First entry at the bottom of the bar.
				strip.setPixel(0, n - 1 - i, qRgba(byte(c[4 * i]), byte(c[4 * i + 1]), byte(c[4 * i + 2]), byte(c[4 * i + 3])));
			}
			painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
			painter.drawImage(bar, strip);
		}
		painter.setPen(QColor(220, 220, 220));
		painter.setBrush(Qt::NoBrush);
		painter.drawRect(bar);

		painter.setPen(Qt::white);
		// Labels without a height, or heights without a label, are not drawn.
		const std::size_t count = std::min(m_labels.size(), m_heights.size());
		for (std::size_t i = 0; i < count; ++i)
		{
			// Height 0 lands on the bar's bottom edge and 1 on its top. For example, with a
			// 200-pixel bar a height of 0.25 puts the tick 50 pixels above the bottom. Heights
			// outside 0..1 are pinned to the ends.
			const int y = bar.bottom() - static_cast<int>(std::lround(std::clamp(m_heights[i], 0.0, 1.0) * bar.height()));
			painter.drawLine(bar.right(), y, bar.right() + 4, y);
			// The label box is one text line tall, centred on the tick, and runs from 8 pixels
			// right of the bar to the panel's right edge.
			painter.drawText(QRect(bar.right() + 8, y - metrics.height() / 2, area.right() - bar.right() - 8, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(m_labels[i]));
		}
		painter.restore();
	}
}
