// View.h - one of the host's views: a GL view with its overlays, rendered offscreen into a
// picture of its size.
#pragma once

#include "sdk/gl/scene/GlView.h"
#include "sdk/gl/widgets/ViewOverlay.h"

#include <QImage>
#include <QObject>
#include <QSize>

#include <memory>
#include <vector>

namespace Tervanix::GUI
{
	class View : public QObject
	{
		Q_OBJECT

	public:
		explicit View(std::unique_ptr<GlView> glView);
		~View() override;

		GlView* glView() const { return m_glView.get(); }

		/// Adds an overlay, owned by the view from now on, at an anchor; `order` places it among
		/// the others (-1: on top). An overlay added twice stays once, at its new place.
		void addOverlay(std::unique_ptr<ViewOverlay> overlay, int anchor, int order = -1);
		/// The same for an overlay already made; the view takes it over.
		void addOverlay(ViewOverlay* overlay, int anchor, int order = -1);
		/// Destroys an overlay of this view; false when it is not one.
		bool removeOverlay(ViewOverlay* overlay);
		/// Overlays in painting order.
		std::vector<ViewOverlay*> overlays() const;
		int anchor(const ViewOverlay* overlay) const;

		/// Window size in pixels; the GL view's viewport follows.
		void setSize(const QSize& size);
		QSize size() const { return m_size; }

		/// Renders the GL view into an offscreen framebuffer of the view's size (a GL context must
		/// be current) and paints the visible overlays over it. Top row first.
		QImage render();
		/// Paints the visible overlays onto a picture of the view.
		void paintOverlays(QImage& picture) const;

	private:
		struct Placed
		{
			std::unique_ptr<ViewOverlay> overlay;
			int anchor;
		};
		std::unique_ptr<GlView> m_glView;
		std::vector<Placed> m_overlays;
		QSize m_size = QSize(512, 512);
	};
}
