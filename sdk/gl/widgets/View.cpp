// View.cpp - overlays and offscreen rendering of a view.
#include "sdk/gl/widgets/View.h"

#include "sdk/gl/wrap/Framebuffer.h"

#include <QPainter>

#include <algorithm>

namespace Tervanix::GUI
{
	View::View(std::unique_ptr<GlView> glView)
		: m_glView(std::move(glView))
	{
		// The GL view's viewport starts at the view's default size, so a render before any setSize
		// already matches the picture.
		m_glView->setViewportSize(m_size.width(), m_size.height());
	}

	View::~View() = default;

	void View::addOverlay(std::unique_ptr<ViewOverlay> overlay, int anchor, int order)
	{
		// A null overlay is ignored, so the list never holds an empty entry.
		if (!overlay)
			return;
		ViewOverlay* raw = overlay.get();
		auto it = std::find_if(m_overlays.begin(), m_overlays.end(), [raw](const Placed& p) { return p.overlay.get() == raw; });
		// Re-adding an overlay the view already holds moves its entry: ownership is dropped from
		// the argument, the stored entry is taken out and erased, and its pointer goes back into
		// the argument, so one object keeps exactly one owner.
		if (it != m_overlays.end())
		{
			// Already ours: the unique_ptr passed in must not free it a second time.
			(void)overlay.release();
			Placed placed = std::move(*it);
			m_overlays.erase(it);
			placed.anchor = anchor;
			overlay.reset(placed.overlay.release());
		}
		// Negative order appends on top; otherwise the index is clamped to the list length after
		// any erase above. With 3 overlays, order 10 gives position 3 and order 1 gives position
		// 1.
		const std::size_t position = order < 0 ? m_overlays.size() : std::min<std::size_t>(static_cast<std::size_t>(order), m_overlays.size());
		m_overlays.insert(m_overlays.begin() + static_cast<std::ptrdiff_t>(position), Placed{std::move(overlay), anchor});
	}

	void View::addOverlay(ViewOverlay* overlay, int anchor, int order)
	{
		// Wrapping the raw pointer hands it to the owning overload, so the view deletes it on
		// removal or destruction.
		addOverlay(std::unique_ptr<ViewOverlay>(overlay), anchor, order);
	}

	bool View::removeOverlay(ViewOverlay* overlay)
	{
		// Erasing the entry destroys its unique_ptr and with it the overlay; the count returned
		// tells whether anything matched.
		return std::erase_if(m_overlays, [overlay](const Placed& p) { return p.overlay.get() == overlay; }) > 0;
	}

	std::vector<ViewOverlay*> View::overlays() const
	{
		std::vector<ViewOverlay*> list;
		for (const Placed& p : m_overlays)
			list.push_back(p.overlay.get());
		return list;
	}

	int View::anchor(const ViewOverlay* overlay) const
	{
		for (const Placed& p : m_overlays)
			if (p.overlay.get() == overlay)
				return p.anchor;
		// -1 marks an overlay that is not in this view.
		return -1;
	}

	void View::setSize(const QSize& size)
	{
		// Each side is clamped to at least one pixel because render builds a Framebuffer of this
		// size, and that constructor throws for empty sizes.
		m_size = QSize(std::max(size.width(), 1), std::max(size.height(), 1));
		m_glView->setViewportSize(m_size.width(), m_size.height());
	}

	void View::paintOverlays(QImage& picture) const
	{
		QPainter painter(&picture);
		// Overlays paint in list order, so later entries land over earlier ones, and hidden ones
		// are skipped without changing their place.
		for (const Placed& p : m_overlays)
			if (p.overlay->isVisible())
				p.overlay->paint(painter, p.overlay->placement(picture.size(), p.anchor));
	}

	QImage View::render()
	{
		const int w = m_size.width();
		const int h = m_size.height();
		// The viewport is set again so the GL view renders at the current size even if its
		// viewport was changed elsewhere.
		m_glView->setViewportSize(w, h);
		GL::Framebuffer framebuffer(w, h);
		framebuffer.bind();
		m_glView->render();
		const std::vector<std::uint8_t> rgba = framebuffer.readColor();
		// Releasing restores the draw and read bindings and the viewport that were in force before
		// bind.
		framebuffer.release();
		// OpenGL rows run from the bottom; pictures from the top.
		QImage picture = QImage(rgba.data(), w, h, 4 * w, QImage::Format_RGBA8888).mirrored(false, true).convertToFormat(QImage::Format_ARGB32);
		// Overlays are painted after the flip, in window coordinates with the origin at the top
		// left.
		paintOverlays(picture);
		return picture;
	}
}
