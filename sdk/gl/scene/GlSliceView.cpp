// GlSliceView.cpp - slice camera and the image slice drawn as a textured quad.
#include "sdk/gl/scene/GlSliceView.h"

#include "sdk/gl/wrap/Context.h"
#include "sdk/gl/wrap/OpenGL.h"
#include "sdk/lib/ImageDescriptorWorld.h"
#include "sdk/lib/MemImage.h"
#include "sdk/lib/SharedImage.h"
#include "sdk/lib/SharedImageSet.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Tervanix
{
	namespace
	{
		// Pixel axis that the orientation slices through in an image stored in the world's axis order.
		int sliceAxis(GlSliceView::Orientation o)
		{
			switch (o)
			{
			case GlSliceView::Orientation::Coronal:
				return 1;
			case GlSliceView::Orientation::Sagittal:
				return 0;
			case GlSliceView::Orientation::Axial:
			default:
				return 2;
			}
		}

		// The image axis whose direction lies nearest to the normal: a slice across any other lies
		// edge-on in the view. A tie keeps the orientation's own axis.
		int nearestAxis(const ImageDescriptorWorld& geometry, const Eigen::Vector3d& normal, int own)
		{
			const Eigen::Matrix3d toWorld = geometry.pixelToWorldMatrix().topLeftCorner<3, 3>();
			auto alignment = [&](int a) {
				const double length = toWorld.col(a).norm();
				const double c = length > 0.0 ? std::abs(toWorld.col(a).dot(normal)) / length : 0.0;
				return std::isfinite(c) ? c : 0.0;
			};
			int best = own;
			for (int a = 0; a < 3; ++a)
				if (alignment(a) > alignment(best) + 1e-9)
					best = a;
			return best;
		}

		Eigen::Vector3d upVector(GlSliceView::Orientation o)
		{
			return o == GlSliceView::Orientation::Axial ? Eigen::Vector3d(0, -1, 0) : Eigen::Vector3d(0, 0, 1);
		}

		// Distinct, calm colours for label values; 0 and values no label holds (NaN, infinities)
		// stay clear.
		Eigen::Vector4f labelColor(double value)
		{
			static const float palette[][3] = {{0.85f, 0.85f, 0.85f}, {0.95f, 0.55f, 0.35f}, {0.45f, 0.75f, 0.95f}, {0.65f, 0.9f, 0.5f}, {0.9f, 0.75f, 0.3f}, {0.8f, 0.55f, 0.9f}};
			const double rounded = std::round(value);
			if (rounded == 0.0 || !std::isfinite(rounded))
				return Eigen::Vector4f::Zero();
			// In doubles: a value beyond the integers' range picks a colour too.
			const double k = std::fmod(rounded - 1.0, 6.0);
			const float* c = palette[static_cast<std::size_t>(k < 0.0 ? k + 6.0 : k)];
			return Eigen::Vector4f(c[0], c[1], c[2], 1.0f);
		}

		// The grey of a value in the window [lo, hi] of the slice's finite values (lo > hi: none).
		// A window of one value reaches to 0, so that a mask stored as 1 on NaN shows bright and an
		// empty one dark. NaN and the infinities, which no label holds as vessel, stay clear as the
		// background does.
		Eigen::Vector4f greyColor(double value, double lo, double hi)
		{
			if (!std::isfinite(value))
				return Eigen::Vector4f::Zero();
			if (lo >= hi)
			{
				lo = std::min(lo, 0.0);
				hi = std::max(hi, 0.0);
			}
			const float g = hi > lo ? float((value - lo) / (hi - lo)) : 0.0f;
			return Eigen::Vector4f(g, g, g, 1.0f);
		}
	}

	GlSliceView::GlSliceView(Orientation orientation, bool volumeData)
		: m_orientation(orientation)
		, m_volumeData(volumeData)
	{
	}

	GlSliceView::~GlSliceView()
	{
		// The texture belongs to the context current while the view drew; release it only when a
		// context is current, never call GL without one.
		if (m_texture && GL::Context::hasCurrent())
			glDeleteTextures(1, &m_texture);
	}

	void GlSliceView::setOrientation(Orientation orientation)
	{
		m_orientation = orientation;
	}

	Eigen::Vector3d GlSliceView::normal() const
	{
		switch (m_orientation)
		{
		case Orientation::Coronal:
			return Eigen::Vector3d(0, 1, 0);
		case Orientation::Sagittal:
			return Eigen::Vector3d(-1, 0, 0);
		case Orientation::Axial:
		default:
			return Eigen::Vector3d(0, 0, 1);
		}
	}

	void GlSliceView::setImage(const SharedImageSet* image)
	{
		m_image = image;
	}

	int GlSliceView::imageAxis() const
	{
		const SharedImage* image = m_image && !m_image->empty() ? m_image->get() : nullptr;
		return image ? imageAxisOf(*image) : sliceAxis(m_orientation);
	}

	int GlSliceView::imageAxisOf(const SharedImage& image) const
	{
		return nearestAxis(image.descriptorWorld(), normal(), sliceAxis(m_orientation));
	}

	std::int64_t GlSliceView::shownSlice() const
	{
		const SharedImage* image = m_image && !m_image->empty() ? m_image->get() : nullptr;
		if (!image)
			return -1;
		const ImageDescriptorWorld geometry = image->descriptorWorld();
		const int axis = imageAxis();
		const std::int64_t dims[3] = {geometry.width(), geometry.height(), geometry.slices()};
		// Stepping along the image axis from the image's middle, not along the normal: in an image
		// placed at a slant the two part, and the slice whose middle lies at the position is the
		// one to show.
		const Eigen::Vector3d middle(0.5 * static_cast<double>(dims[0] - 1), 0.5 * static_cast<double>(dims[1] - 1), 0.5 * static_cast<double>(dims[2] - 1));
		const Eigen::Vector3d centre = geometry.pixelToWorld(middle);
		const double step = (geometry.pixelToWorld(middle + Eigen::Vector3d::Unit(axis)) - centre).dot(normal());
		const double k = middle[axis] + (m_slicePosition - centre.dot(normal())) / step;
		// Written so that NaN fails the test.
		if (!(k > -0.5 && k < static_cast<double>(dims[axis]) - 0.5))
			return -1;
		return static_cast<std::int64_t>(std::llround(k));
	}

	void GlSliceView::setSlicePosition(double position)
	{
		// The camera moves with the slice: window depth 0.5 stays on the slice shown, where the
		// editing tools place their cursor and what they measure stacked nodes against.
		const Eigen::Vector3d step = (position - m_slicePosition) * normal();
		m_slicePosition = position;
		GL::ViewState state = viewState();
		Eigen::Matrix4d view = state.viewMatrix();
		view.topRightCorner<3, 1>() -= view.topLeftCorner<3, 3>() * step;
		state.setViewMatrix(view);
		setViewState(state);
	}

	void GlSliceView::centreSlice()
	{
		if (!m_image || m_image->empty())
			return;
		const Geometry::AlignedBox box = m_image->bounds();
		if (box.isValid())
			setSlicePosition(box.center().dot(normal()));
	}

	void GlSliceView::fitToBounds(const Geometry::AlignedBox& box)
	{
		if (!box.isValid())
			return;
		const Eigen::Vector3d n = normal();
		const Eigen::Vector3d up = upVector(m_orientation);
		const Eigen::Vector3d right = n.cross(up);
		const Eigen::Vector3d e = box.extent();
		const double w = std::abs(right.dot(e));
		const double h = std::abs(up.dot(e));
		const int width = std::max(viewState().width(), 1);
		const int height = std::max(viewState().height(), 1);
		const double worldHeight = 1.1 * std::max({h, w * height / width, 1e-6});
		Eigen::Vector3d centre = box.center();
		if (!m_image)
			m_slicePosition = centre.dot(n);
		centre += (m_slicePosition - centre.dot(n)) * n;
		const double depth = 0.5 * e.norm() + 1.0;
		setViewState(GL::ViewState::orthographic(centre - 2.0 * depth * n, centre, up, worldHeight, width, height, 2.0 * depth));
	}

	void GlSliceView::drawBackground()
	{
		if (!m_image || m_image->empty())
			return;
		const SharedImage* image = m_image->get();
		const MemImage* mem = image ? image->mem() : nullptr;
		if (!mem || mem->width() <= 0 || mem->height() <= 0 || mem->slices() <= 0)
			return;
		const ImageDescriptorWorld geometry = image->descriptorWorld();
		const int axis = imageAxis();
		const int u = axis == 0 ? 1 : 0;
		const int v = axis == 2 ? 1 : 2;
		const std::int64_t dims[3] = {mem->width(), mem->height(), mem->slices()};
		const std::int64_t k = shownSlice();
		if (k < 0 || k >= dims[axis])
			return;

		const std::int64_t nu = dims[u];
		const std::int64_t nv = dims[v];
		const bool labels = m_image->modality() == Data::LABEL || image->modality() == Data::LABEL;
		std::vector<float> rgba(static_cast<std::size_t>(nu * nv * 4));
		double lo = std::numeric_limits<double>::max();
		double hi = std::numeric_limits<double>::lowest();
		std::vector<double> values(static_cast<std::size_t>(nu * nv));
		for (std::int64_t j = 0; j < nv; ++j)
			for (std::int64_t i = 0; i < nu; ++i)
			{
				std::int64_t p[3];
				p[axis] = k;
				p[u] = i;
				p[v] = j;
				const double value = mem->elementAsDouble(p[0], p[1], p[2], 0);
				values[static_cast<std::size_t>(j * nu + i)] = value;
				// The window comes from the finite values: one NaN or infinity would leave every
				// other value black.
				if (std::isfinite(value))
				{
					lo = std::min(lo, value);
					hi = std::max(hi, value);
				}
			}
		for (std::size_t n = 0; n < values.size(); ++n)
		{
			Eigen::Vector4f c = labels ? labelColor(values[n]) : greyColor(values[n], lo, hi);
			c[3] *= m_opacity;
			std::copy(c.data(), c.data() + 4, rgba.begin() + static_cast<std::ptrdiff_t>(4 * n));
		}

		if (!m_texture)
			glGenTextures(1, &m_texture);
		glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_TRANSFORM_BIT);
		glBindTexture(GL_TEXTURE_2D, m_texture);
		glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
		glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, GLsizei(nu), GLsizei(nv), 0, GL_RGBA, GL_FLOAT, rgba.data());
		glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
		glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
		glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
		glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
		glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
		glEnable(GL_TEXTURE_2D);
		glEnable(GL_BLEND);
		glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
		// The slice lies behind everything drawn on it.
		glDisable(GL_DEPTH_TEST);
		glUseProgram(0);
		glMatrixMode(GL_PROJECTION);
		glPushMatrix();
		glLoadMatrixd(viewState().projectionMatrix().data());
		glMatrixMode(GL_MODELVIEW);
		glPushMatrix();
		glLoadMatrixd(viewState().viewMatrix().data());

		auto corner = [&](double a, double b) {
			Eigen::Vector3d p;
			p[axis] = double(k);
			p[u] = a;
			p[v] = b;
			return geometry.pixelToWorld(p);
		};
		const Eigen::Vector3d c00 = corner(-0.5, -0.5), c10 = corner(nu - 0.5, -0.5), c11 = corner(nu - 0.5, nv - 0.5), c01 = corner(-0.5, nv - 0.5);
		glBegin(GL_QUADS);
		glTexCoord2d(0, 0);
		glVertex3dv(c00.data());
		glTexCoord2d(1, 0);
		glVertex3dv(c10.data());
		glTexCoord2d(1, 1);
		glVertex3dv(c11.data());
		glTexCoord2d(0, 1);
		glVertex3dv(c01.data());
		glEnd();

		glMatrixMode(GL_PROJECTION);
		glPopMatrix();
		glMatrixMode(GL_MODELVIEW);
		glPopMatrix();
		glBindTexture(GL_TEXTURE_2D, 0);
		glPopAttrib();
	}
}
