// ColorBarOverlay.h - a legend: a vertical colour bar with a title and value labels at chosen
// heights along the bar.
#pragma once

#include "sdk/gl/widgets/ViewOverlay.h"
#include "sdk/lib/TypedImage.h"

#include <memory>
#include <string>
#include <vector>

namespace Tervanix::GUI
{
	class ColorBarOverlay : public ViewOverlay
	{
		Q_OBJECT

	public:
		ColorBarOverlay();
		~ColorBarOverlay() override;

		void setTitle(const std::string& title) { m_title = title; }
		const std::string& title() const { return m_title; }
		void setLabels(const std::vector<std::string>& labels) { m_labels = labels; }
		const std::vector<std::string>& labels() const { return m_labels; }
		/// Heights of the labels along the bar: 0 at its bottom, 1 at its top.
		void setLabelHeights(const std::vector<double>& heights) { m_heights = heights; }
		const std::vector<double>& labelHeights() const { return m_heights; }
		/// The bar's colours, n x 1 x 1 pixels of 4 float channels, first entry at the bottom; owned.
		void setColormap(std::unique_ptr<TypedImage<float>> colormap) { m_colormap = std::move(colormap); }
		const TypedImage<float>* colormap() const { return m_colormap.get(); }
		/// Upper bound on the bar's width in pixels.
		void setColormapMaxSize(int pixels) { m_maxBarWidth = pixels; }
		int colormapMaxSize() const { return m_maxBarWidth; }

		void paint(QPainter& painter, const QRect& area) const override;

	private:
		std::string m_title;
		std::vector<std::string> m_labels;
		std::vector<double> m_heights;
		std::unique_ptr<TypedImage<float>> m_colormap;
		int m_maxBarWidth = 20;
	};
}
