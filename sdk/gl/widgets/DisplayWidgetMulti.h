// DisplayWidgetMulti.h - the host's display of several views: 3-D views and slice views.
#pragma once

#include "sdk/gl/widgets/DisplayBase.h"
#include "sdk/gl/scene/GlSliceView.h"
#include "sdk/gl/widgets/ImageView3D.h"

#include <QWidget>

#include <memory>
#include <vector>

namespace Tervanix
{
	class DisplayWidgetMulti : public QWidget, public GUI::DisplayBase
	{
		Q_OBJECT

	public:
		/// One 3-D view and the three slice views of volume data.
		explicit DisplayWidgetMulti(QWidget* parent = nullptr);
		~DisplayWidgetMulti() override;

		int numViews3D() const { return static_cast<int>(m_views3D.size()); }
		/// The i-th 3-D view, or null.
		ImageView3D* view3D(int i) const;
		int numSliceViews() const { return static_cast<int>(m_sliceViews.size()); }
		/// The i-th slice view, or null; 0 axial, 1 coronal, 2 sagittal.
		GUI::View* sliceView(int i) const;
		GlSliceView* glSliceView(int i) const;
		/// Adds a slice view of flat data (its slice views show 2-D objects).
		GUI::View* addFlatSliceView();
		/// Every view: the 3-D views first, then the slice views.
		std::vector<GUI::View*> views() const;
		/// The views a filter selects: 0 every view, 1 the views of flat data, 2 the views of
		/// volume data (3-D views and their slice views).
		std::vector<GUI::View*> views(int filter) const;
		/// The i-th view of flat data, or null.
		GUI::View* view2D(int i) const;
		/// The views of the i-th group: the i-th 3-D view and the slice views of volume data that
		/// go with it; empty when there is no such group.
		std::vector<GUI::View*> viewGroup(int i) const;

		/// Adds an object to the GL view of a view, or of every view of a list (null views are
		/// passed over); adding one twice changes nothing.
		void addObject(GlObject* object, GUI::View* view);
		void addObject(GlObject* object, const std::vector<GUI::View*>& views);
		/// Takes it out again; views that do not hold it are passed over.
		void removeObject(GlObject* object, GUI::View* view);
		void removeObject(GlObject* object, const std::vector<GUI::View*>& views);

	private:
		std::vector<std::unique_ptr<ImageView3D>> m_views3D;
		std::vector<std::unique_ptr<GUI::View>> m_sliceViews;
	};
}
