// DisplayWidgetMulti.cpp - the views of the display.
#include "sdk/gl/widgets/DisplayWidgetMulti.h"

namespace Tervanix
{
	DisplayWidgetMulti::DisplayWidgetMulti(QWidget* parent)
		: QWidget(parent)
	{
		// The display starts with one 3-D view, then the axial, coronal and sagittal slice views,
		// in that order; sliceView indexes 0 to 2 rely on this order.
		m_views3D.push_back(std::make_unique<ImageView3D>());
		for (auto o : {GlSliceView::Orientation::Axial, GlSliceView::Orientation::Coronal, GlSliceView::Orientation::Sagittal})
			m_sliceViews.push_back(std::make_unique<GUI::View>(std::make_unique<GlSliceView>(o, true)));
	}

	DisplayWidgetMulti::~DisplayWidgetMulti() = default;

	ImageView3D* DisplayWidgetMulti::view3D(int i) const
	{
		// An index out of range gives null rather than throwing.
		return i >= 0 && i < numViews3D() ? m_views3D[static_cast<std::size_t>(i)].get() : nullptr;
	}

	GUI::View* DisplayWidgetMulti::sliceView(int i) const
	{
		return i >= 0 && i < numSliceViews() ? m_sliceViews[static_cast<std::size_t>(i)].get() : nullptr;
	}

	GlSliceView* DisplayWidgetMulti::glSliceView(int i) const
	{
		GUI::View* v = sliceView(i);
		// The static_cast holds because every slice view created in this class wraps a
		// GlSliceView.
		return v ? static_cast<GlSliceView*>(v->glView()) : nullptr;
	}

	GUI::View* DisplayWidgetMulti::addFlatSliceView()
	{
		// Flat views are appended after the three volume slice views, so the existing indexes stay
		// valid; each flat view starts with the Axial orientation.
		m_sliceViews.push_back(std::make_unique<GUI::View>(std::make_unique<GlSliceView>(GlSliceView::Orientation::Axial, false)));
		return m_sliceViews.back().get();
	}

	std::vector<GUI::View*> DisplayWidgetMulti::views() const
	{
		std::vector<GUI::View*> all;
		for (const auto& v : m_views3D)
			all.push_back(v.get());
		for (const auto& v : m_sliceViews)
			all.push_back(v.get());
		return all;
	}

	std::vector<GUI::View*> DisplayWidgetMulti::views(int filter) const
	{
		// Any nonzero filter other than 2 acts like 1, because (filter == 2) is then false: filter
		// 7 returns the flat views.
		if (filter == 0)
			return views();
		std::vector<GUI::View*> chosen;
		if (filter == 2)
			for (const auto& v : m_views3D)
				chosen.push_back(v.get());
		for (const auto& v : m_sliceViews)
			if (static_cast<GlSliceView*>(v->glView())->is3D() == (filter == 2))
				chosen.push_back(v.get());
		return chosen;
	}

	GUI::View* DisplayWidgetMulti::view2D(int i) const
	{
		// The list is rebuilt on every call, so indexes follow the order in which the flat views
		// were added.
		const std::vector<GUI::View*> flat = views(1);
		return i >= 0 && i < static_cast<int>(flat.size()) ? flat[static_cast<std::size_t>(i)] : nullptr;
	}

	std::vector<GUI::View*> DisplayWidgetMulti::viewGroup(int i) const
	{
		// One group per 3-D view; the volume slice views belong to the first.
		std::vector<GUI::View*> group;
		if (i < 0 || i >= numViews3D())
			return group;
		group.push_back(m_views3D[static_cast<std::size_t>(i)].get());
		// Only the first group takes the volume slice views; other groups hold just their own 3-D
		// view.
		if (i == 0)
			for (const auto& v : m_sliceViews)
				if (static_cast<GlSliceView*>(v->glView())->is3D())
					group.push_back(v.get());
		return group;
	}

	void DisplayWidgetMulti::addObject(GlObject* object, GUI::View* view)
	{
		// A null object or view makes the call do nothing.
		if (object && view)
			view->glView()->addObject(object);
	}

	void DisplayWidgetMulti::addObject(GlObject* object, const std::vector<GUI::View*>& views)
	{
		for (GUI::View* v : views)
			addObject(object, v);
	}

	void DisplayWidgetMulti::removeObject(GlObject* object, GUI::View* view)
	{
		if (object && view)
			view->glView()->removeObject(object);
	}

	void DisplayWidgetMulti::removeObject(GlObject* object, const std::vector<GUI::View*>& views)
	{
		for (GUI::View* v : views)
			removeObject(object, v);
	}
}
