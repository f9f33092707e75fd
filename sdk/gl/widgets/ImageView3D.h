// ImageView3D.h - the host's 3-D view: a volume view with its overlays.
#pragma once

#include "sdk/gl/scene/GlVolumeView.h"
#include "sdk/gl/widgets/View.h"

namespace Tervanix
{
	class ImageView3D : public GUI::View
	{
		Q_OBJECT

	public:
		ImageView3D();
		~ImageView3D() override;

		GlVolumeView* volumeView() const { return static_cast<GlVolumeView*>(glView()); }
	};
}
