// TextRenderer.cpp - QPainter rasterises each distinct text once; drawing blends the cached pixels
// at the window position.
#include "sdk/gl/draw/TextRenderer.h"

#include "sdk/gl/wrap/OpenGL.h"
#include "sdk/gl/draw/ViewState.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <cmath>

namespace Tervanix::GL
{
	namespace
	{
		// Largest number of rasterised texts kept; beyond it the least recently used entry is
		// evicted.
		constexpr std::size_t cacheLimit = 2048;

		QFont qFont(const TextRenderer::Font& font)
		{
			// Point size is converted to pixels, so 12 points give 16 px, and sizes that round to
			// 0 become 1 px. Any non-zero weight means bold.
			QFont f(QString::fromStdString(font.family));
			// Points at 96 dpi, independent of the paint device's resolution.
			f.setPixelSize(std::max(1, static_cast<int>(std::lround(font.size * 96.0 / 72.0))));
			f.setBold(font.weight != 0);
			f.setStyleStrategy(font.antialiased ? QFont::PreferAntialias : QFont::NoAntialias);
			return f;
		}

		std::string cacheKey(const std::string& text, const TextRenderer::Font& font)
		{
			// Every property that changes the pixels is part of the key. Fields are joined by a
			// separator character so neighbouring fields cannot run together. Colour channels are
			// rounded to 0–255, so colours closer than one step share an image.
			std::string key = font.family;
			key += '\x1f' + std::to_string(font.size) + '\x1f' + std::to_string(font.weight) + '\x1f' + std::to_string(font.antialiased);
			for (int i = 0; i < 4; ++i)
				key += '\x1f' + std::to_string(std::lround(font.color[i] * 255.0f));
			key += '\x1f';
			key += text;
			return key;
		}
	}

	TextRenderer::TextRenderer() = default;

	TextRenderer::~TextRenderer() = default;

	QImage TextRenderer::rasterise(const std::string& text, const Font& font)
	{
		const QFont f = qFont(font);
		const QFontMetrics metrics(f);
		const QString s = QString::fromStdString(text);
		// Two extra pixels of width and drawing at x = 1 leave a one-pixel margin on each side, so
		// a 40 px advance gives a 42 px image. The baseline sits at the ascent so the full line
		// height fits.
		const int w = std::max(1, metrics.horizontalAdvance(s) + 2);
		const int h = std::max(1, metrics.height());
		QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
		image.fill(Qt::transparent);
		QPainter painter(&image);
		painter.setRenderHint(QPainter::TextAntialiasing, font.antialiased != 0);
		painter.setFont(f);
		painter.setPen(QColor::fromRgbF(font.color[0], font.color[1], font.color[2], font.color[3]));
		painter.drawText(QPoint(1, metrics.ascent()), s);
		painter.end();
		return image;
	}

	const TextRenderer::Entry& TextRenderer::cached(const std::string& text, const Font& font)
	{
		const std::string key = cacheKey(text, font);
		auto it = m_cache.find(key);
		if (it != m_cache.end())
		{
			// A hit moves the key to the front of m_ages, the recency list. The back holds the
			// least recently used key, which is evicted when the cache is full.
			m_ages.splice(m_ages.begin(), m_ages, it->second.age);
			return it->second;
		}
		if (m_cache.size() >= cacheLimit)
		{
			m_cache.erase(m_ages.back());
			m_ages.pop_back();
		}
		// glDrawPixels wants RGBA bytes, bottom row first; blending uses straight alpha.
		QImage image = rasterise(text, font).convertToFormat(QImage::Format_RGBA8888).mirrored(false, true);
		m_ages.push_front(key);
		return m_cache.emplace(key, Entry{std::move(image), m_ages.begin()}).first->second;
	}

	void TextRenderer::renderTextWorld(const ViewState& viewState, const Eigen::Vector3d& position, const std::string& text, const Font& font, int hAlign, int vAlign, bool overlay)
	{
		const Eigen::Vector3d window = viewState.project(position);
		// Points that do not project to finite coordinates, or that fall outside the 0–1 depth
		// range, are not drawn.
		if (!window.allFinite() || window.z() < 0.0 || window.z() > 1.0)
			return;
		// Labels are always legible: drawn over the geometry whatever `overlay` asks.
		(void)overlay;
		renderTextWindow(viewState, window.head<2>(), text, font, hAlign, vAlign);
	}

	void TextRenderer::renderTextWindow(const ViewState&, const Eigen::Vector2d& position, const std::string& text, const Font& font, int hAlign, int vAlign)
	{
		if (text.empty())
			return;
		const Entry& entry = cached(text, font);
		const int w = entry.image.width();
		const int h = entry.image.height();
		double x = std::floor(position.x());
		double y = std::floor(position.y());
		// hAlign 1 centres and 2 right-aligns. vAlign 0 puts the text below the point, 1 centres
		// it, and anything else puts its bottom on the point. Halving uses integer division: a 41
		// px image at x = 100, centred, starts at 80.
		if (hAlign == 1)
			x -= w / 2;
		else if (hAlign == 2)
			x -= w;
		if (vAlign == 0)
			y -= h;
		else if (vAlign == 1)
			y -= h / 2;
		glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_PIXEL_MODE_BIT | GL_CURRENT_BIT);
		glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
		// A bound pixel-unpack buffer would make glDrawPixels read from it instead of from the
		// cached image, so it is unbound here and rebound after drawing.
		GLint unpackBuffer = 0;
		glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer);
		glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
		glUseProgram(0);
		// Depth testing is off so the text lands over the geometry.
		glDisable(GL_DEPTH_TEST);
		glDisable(GL_TEXTURE_2D);
		glEnable(GL_BLEND);
		glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
		// RGBA8888 rows use 4 bytes per pixel, so alignment 4 and row length 0 match the image's
		// tightly packed rows.
		glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
		glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
		glPixelZoom(1.0f, 1.0f);
		glWindowPos2d(x, y);
		glDrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, entry.image.constBits());
		glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(unpackBuffer));
		glPopClientAttrib();
		glPopAttrib();
	}
}
