// TextRenderer.h - text in GL views: laid out and rasterised by Qt, drawn as pixels at a window
// position. A shared instance (InstanceManager); needs a QGuiApplication for the fonts.
#pragma once

#include "sdk/gl/draw/InstanceManager.h"

#include <Eigen/Core>

#include <QImage>

#include <list>
#include <string>
#include <unordered_map>

namespace Tervanix::GL
{
	class ViewState;

	class TextRenderer : public InstanceManagerBase
	{
	public:
		struct Font
		{
			std::string family = "DejaVu Sans";
			/// In points at 96 dots per inch.
			int size = 9;
			/// 0 regular, 1 bold.
			int weight = 0;
			/// 1 smooths the glyph edges.
			int antialiased = 1;
			Eigen::Vector4f color = Eigen::Vector4f(1, 1, 1, 1);
		};

		/// Horizontal: 0 left edge, 1 centre, 2 right edge at the position. Vertical: 0 top edge,
		/// 1 centre, 2 bottom edge (the text stands above the position).
		TextRenderer();
		~TextRenderer() override;

		/// Draws text at the projection of a world point, over everything drawn so far. Nothing is
		/// drawn for a point outside the depth range.
		void renderTextWorld(const ViewState& viewState, const Eigen::Vector3d& position, const std::string& text, const Font& font, int hAlign, int vAlign, bool overlay);
		/// Draws text at a window position (pixels, origin bottom left).
		void renderTextWindow(const ViewState& viewState, const Eigen::Vector2d& position, const std::string& text, const Font& font, int hAlign, int vAlign);

		/// The text as an image (premultiplied ARGB, top row first), as it is drawn.
		QImage rasterise(const std::string& text, const Font& font);

	private:
		struct Entry
		{
			QImage image;		// RGBA, bottom row first, ready for glDrawPixels
			std::list<std::string>::iterator age;
		};
		const Entry& cached(const std::string& text, const Font& font);

		std::unordered_map<std::string, Entry> m_cache;
		std::list<std::string> m_ages;
	};
}
