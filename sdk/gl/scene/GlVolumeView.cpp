// GlVolumeView.cpp - orbit camera and the outline of the reference box.
#include "sdk/gl/scene/GlVolumeView.h"

#include "sdk/gl/wrap/OpenGL.h"

#include <Eigen/Geometry>
#include <Eigen/LU>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Tervanix
{
	GlVolumeView::GlVolumeView() = default;

	GlVolumeView::~GlVolumeView() = default;

	void GlVolumeView::setCameraAngles(double azimuthDegrees, double elevationDegrees)
	{
		m_azimuth = azimuthDegrees;
		// Elevation stays short of ±90 so that the direction towards the camera never lines up
		// with the up vector (0,0,1) passed to the camera below.
		m_elevation = std::clamp(elevationDegrees, -89.0, 89.0);
	}

	void GlVolumeView::fitToBounds(const Geometry::AlignedBox& box)
	{
		if (!box.isValid())
			return;
		const double a = m_azimuth * std::numbers::pi / 180.0;
		const double e = m_elevation * std::numbers::pi / 180.0;
		// From the target towards the camera: azimuth 0 looks from -y towards +y.
		const Eigen::Vector3d back(std::sin(a) * std::cos(e), -std::cos(a) * std::cos(e), std::sin(e));
		// The floor keeps the radius positive for a box of a single point.
		const double radius = std::max(0.5 * box.extent().norm(), 1e-6);
		const Eigen::Vector3d centre = box.center();
		// At least one pixel each way, so the aspect ratio never divides by zero.
		const int width = std::max(viewState().width(), 1);
		const int height = std::max(viewState().height(), 1);
		const double aspect = double(width) / height;
		const double fovy = 30.0;
		if (m_perspective)
		{
			// Start far enough for the bounding sphere, then move in until the box's corners fill
			// about 90 % of the window (the sphere is loose for flat or long boxes).
			const double half = 0.5 * fovy * std::numbers::pi / 180.0;
			// The horizontal half-angle follows from the vertical one and the aspect ratio.
			const double halfH = std::atan(std::tan(half) * aspect);
			// The sphere must fit the narrower half-angle; for example, fovy 30° and aspect 1 give
			// sin 15° ≈ 0.259, so the distance is about 4.06 × radius.
			double distance = 1.05 * radius / std::sin(std::min(half, halfH));
			// Three passes of refinement; each measures the projected corners from the current
			// distance.
			for (int iteration = 0; iteration < 3; ++iteration)
			{
				const GL::ViewState vs = GL::ViewState::perspective(centre + distance * back, centre, Eigen::Vector3d(0, 0, 1), fovy, width, height, 1.0, 2.0);
				double extent = 0.0;
				for (int c = 0; c < 8; ++c)
				{
					const Eigen::Vector3d corner((c & 1) ? box.max().x() : box.min().x(), (c & 2) ? box.max().y() : box.min().y(), (c & 4) ? box.max().z() : box.min().z());
					const Eigen::Vector4d clip = vs.viewProjection() * corner.homogeneous();
					// A corner at or behind the camera counts as filling the window, so the camera
					// backs off by 1/0.9.
					if (clip.w() <= 0.0)
					{
						extent = 1.0;
						break;
					}
					// The largest absolute x or y in normalised device coordinates among the eight
					// corners.
					extent = std::max({extent, std::abs(clip.x() / clip.w()), std::abs(clip.y() / clip.w())});
				}
				if (extent <= 0.0)
					break;
				// Keep the camera outside the bounding sphere.
				distance = std::max(distance * extent / 0.9, 1.05 * radius);
			}
			// Near and far planes bracket the bounding sphere; the near plane stays at least
			// 1/1000 of the distance, so it is positive even when the camera sits inside 2 ×
			// radius.
			setViewState(GL::ViewState::perspective(centre + distance * back, centre, Eigen::Vector3d(0, 0, 1), fovy, width, height, std::max(distance - 2 * radius, 1e-3 * distance), distance + 2 * radius));
		}
		else
		{
			// Height 2.1 × radius leaves a small margin, and more when the window is taller than
			// wide, so the sphere's width fits too.
			const double worldHeight = 2.1 * radius * std::max(1.0, 1.0 / aspect);
			setViewState(GL::ViewState::orthographic(centre + 3 * radius * back, centre, Eigen::Vector3d(0, 0, 1), worldHeight, width, height, 2 * radius));
		}
	}

	void GlVolumeView::drawBackground()
	{
		if (!m_outline.isValid())
			return;
		// Every push here is matched by a pop at the end, so the objects drawn next find the
		// matrices and attributes as they were.
		glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_CURRENT_BIT | GL_TRANSFORM_BIT);
		glUseProgram(0);
		glMatrixMode(GL_PROJECTION);
		glPushMatrix();
		glLoadMatrixd(viewState().projectionMatrix().data());
		glMatrixMode(GL_MODELVIEW);
		glPushMatrix();
		glLoadMatrixd(viewState().viewMatrix().data());
		glLineWidth(1.0f);
		glColor4f(0.45f, 0.45f, 0.45f, 1.0f);
		const Eigen::Vector3d lo = m_outline.min(), hi = m_outline.max();
		glBegin(GL_LINES);
		for (int edge = 0; edge < 12; ++edge)
		{
			// 12 box edges: along each axis, the 4 combinations of the other two.
			const int axis = edge / 4;
			// a and b are the other two axes; for example, edge 5 gives axis 1, a = 2 and b = 0,
			// with bit 0 set choosing z = hi and bit 1 clear choosing x = lo.
			const int a = (axis + 1) % 3, b = (axis + 2) % 3;
			Eigen::Vector3d p0, p1;
			p0[axis] = lo[axis];
			p1[axis] = hi[axis];
			p0[a] = p1[a] = (edge & 1) ? hi[a] : lo[a];
			p0[b] = p1[b] = (edge & 2) ? hi[b] : lo[b];
			glVertex3dv(p0.data());
			glVertex3dv(p1.data());
		}
		glEnd();
		glMatrixMode(GL_PROJECTION);
		glPopMatrix();
		glMatrixMode(GL_MODELVIEW);
		glPopMatrix();
		glPopAttrib();
	}
}
