// ImageView3D.cpp - the 3-D view.
#include "sdk/gl/widgets/ImageView3D.h"

namespace Tervanix
{
	ImageView3D::ImageView3D()
		: GUI::View(std::make_unique<GlVolumeView>())
	{
	}

	ImageView3D::~ImageView3D() = default;
}
