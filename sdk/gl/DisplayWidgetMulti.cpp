// DisplayWidgetMulti.cpp - the views of the display.
#include "sdk/gl/DisplayWidgetMulti.h"

namespace Tervanix
{
	DisplayWidgetMulti::DisplayWidgetMulti(QWidget* parent)
		: QWidget(parent)
	{
		// One 3D view, then slice views 0, 1 and 2 in axial, coronal, sagittal order; views added
		// later follow from index 3.
		m_views3D.push_back(std::make_unique<ImageView3D>());
		for (auto o : {GlSliceView::Orientation::Axial, GlSliceView::Orientation::Coronal, GlSliceView::Orientation::Sagittal})
			m_sliceViews.push_back(std::make_unique<GUI::View>(std::make_unique<GlSliceView>(o, true)));
	}

	DisplayWidgetMulti::~DisplayWidgetMulti() = default;

	ImageView3D* DisplayWidgetMulti::view3D(int i) const
	{
		// An index out of range gives nullptr rather than reaching outside the vector.
		return i >= 0 && i < numViews3D() ? m_views3D[static_cast<std::size_t>(i)].get() : nullptr;
	}

	GUI::View* DisplayWidgetMulti::sliceView(int i) const
	{
		return i >= 0 && i < numSliceViews() ? m_sliceViews[static_cast<std::size_t>(i)].get() : nullptr;
	}

	GlSliceView* DisplayWidgetMulti::glSliceView(int i) const
	{
		GUI::View* v = sliceView(i);
		// The unchecked cast relies on every view this file puts in m_sliceViews wrapping a
		// GlSliceView.
		return v ? static_cast<GlSliceView*>(v->glView()) : nullptr;
	}

	GUI::View* DisplayWidgetMulti::addFlatSliceView()
	{
		m_sliceViews.push_back(std::make_unique<GUI::View>(std::make_unique<GlSliceView>(GlSliceView::Orientation::Axial, false)));
		// The view is appended after the existing slice views, so its index is numSliceViews() -
		// 1; the widget keeps ownership.
		return m_sliceViews.back().get();
	}

	std::vector<GUI::View*> DisplayWidgetMulti::views() const
	{
		// 3D views come first, then slice views in index order; the pointers stay owned by this
		// widget.
		std::vector<GUI::View*> all;
		for (const auto& v : m_views3D)
			all.push_back(v.get());
		for (const auto& v : m_sliceViews)
			all.push_back(v.get());
		return all;
	}
}
