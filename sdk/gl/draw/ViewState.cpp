// ViewState.cpp - projection matrices in OpenGL's conventions and their inverses.
#include "sdk/gl/draw/ViewState.h"

#include <Eigen/Geometry>
#include <Eigen/LU>

#include <cmath>
#include <numbers>

namespace Tervanix::GL
{
	// All three matrices start as identity, so the stored inverse already matches projection times
	// view without calling updateInverse.
	ViewState::ViewState()
		: m_projection(Eigen::Matrix4d::Identity())
		, m_view(Eigen::Matrix4d::Identity())
		, m_inverse(Eigen::Matrix4d::Identity())
		, m_viewport(0, 0, 1, 1)
	{
	}

	ViewState::ViewState(const Eigen::Matrix4d& projection, const Eigen::Matrix4d& view, const Eigen::Vector4i& viewport)
		: m_projection(projection)
		, m_view(view)
		, m_viewport(viewport)
	{
		// m_inverse caches the inverse of projection times view for unproject; any change to
		// either matrix must recompute it, as the two setters below do.
		updateInverse();
	}

	ViewState ViewState::orthographic(const Eigen::Vector3d& eye, const Eigen::Vector3d& center, const Eigen::Vector3d& up, double worldHeight, int width, int height, double depthRange)
	{
		// A zero or negative height falls back to an aspect of 1 instead of dividing by it.
		// Example: 800 by 400 pixels and worldHeight 10 give h 5 and w 10, so x spans -10 to 10.
		const double aspect = height > 0 ? double(width) / height : 1.0;
		const double h = 0.5 * worldHeight;
		const double w = h * aspect;
		const double distance = (center - eye).norm();
		// Near and far are distances from the eye along the view direction, so the depth slab is
		// centred on center. Example: an eye 10 units away and depthRange 3 give planes at 7 and
		// 13, and center lands at window depth 0.5.
		const Eigen::Matrix4d projection = orthoMatrix(-w, w, -h, h, distance - depthRange, distance + depthRange);
		return ViewState(projection, lookAt(eye, center, up), Eigen::Vector4i(0, 0, width, height));
	}

	ViewState ViewState::perspective(const Eigen::Vector3d& eye, const Eigen::Vector3d& center, const Eigen::Vector3d& up, double fovyDegrees, int width, int height, double nearPlane, double farPlane)
	{
		const double aspect = height > 0 ? double(width) / height : 1.0;
		return ViewState(perspectiveMatrix(fovyDegrees, aspect, nearPlane, farPlane), lookAt(eye, center, up), Eigen::Vector4i(0, 0, width, height));
	}

	// Same matrix as glOrtho: it maps the box to [-1, 1] on each axis and negates z because view
	// space looks down -z; equal bounds on any axis divide by zero.
	Eigen::Matrix4d ViewState::orthoMatrix(double l, double r, double b, double t, double n, double f)
	{
		Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
		m(0, 0) = 2.0 / (r - l);
		m(1, 1) = 2.0 / (t - b);
		m(2, 2) = -2.0 / (f - n);
		m(0, 3) = -(r + l) / (r - l);
		m(1, 3) = -(t + b) / (t - b);
		m(2, 3) = -(f + n) / (f - n);
		return m;
	}

	Eigen::Matrix4d ViewState::perspectiveMatrix(double fovyDegrees, double aspect, double n, double f)
	{
		// c is the cotangent of half the vertical angle, e.g. 1 for 90 degrees. Row 3 copies -z
		// into w, so view depth -n maps to NDC z -1 and -f to +1 after the divide.
		const double c = 1.0 / std::tan(0.5 * fovyDegrees * std::numbers::pi / 180.0);
		Eigen::Matrix4d m = Eigen::Matrix4d::Zero();
		m(0, 0) = c / aspect;
		m(1, 1) = c;
		m(2, 2) = (f + n) / (n - f);
		m(2, 3) = 2.0 * f * n / (n - f);
		m(3, 2) = -1.0;
		return m;
	}

	Eigen::Matrix4d ViewState::lookAt(const Eigen::Vector3d& eye, const Eigen::Vector3d& center, const Eigen::Vector3d& up)
	{
		const Eigen::Vector3d f = (center - eye).normalized();
		const Eigen::Vector3d s = f.cross(up).normalized();
		const Eigen::Vector3d u = s.cross(f);
		Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
		// Rows hold the screen's right, up and minus the viewing direction, as gluLookAt builds
		// them; the translation column then moves the eye to the origin.
		m.block<1, 3>(0, 0) = s.transpose();
		m.block<1, 3>(1, 0) = u.transpose();
		m.block<1, 3>(2, 0) = -f.transpose();
		m(0, 3) = -s.dot(eye);
		m(1, 3) = -u.dot(eye);
		// Row 2 is -f, so its translation -(-f)·eye carries a plus sign.
		m(2, 3) = f.dot(eye);
		return m;
	}

	void ViewState::setProjectionMatrix(const Eigen::Matrix4d& m)
	{
		m_projection = m;
		updateInverse();
	}

	void ViewState::setViewMatrix(const Eigen::Matrix4d& m)
	{
		m_view = m;
		updateInverse();
	}

	void ViewState::updateInverse()
	{
		m_inverse = (m_projection * m_view).inverse();
	}

	bool ViewState::isOrthographic() const
	{
		// A perspective matrix carries -1 at (3, 2); an orthographic one has zeros in the bottom
		// row apart from (3, 3).
		return m_projection(3, 0) == 0.0 && m_projection(3, 1) == 0.0 && m_projection(3, 2) == 0.0;
	}

	Eigen::Vector3d ViewState::project(const Eigen::Vector3d& world) const
	{
		const Eigen::Vector4d clip = m_projection * m_view * world.homogeneous();
		// Perspective divide; a point on the eye plane has w 0 and gives non-finite coordinates.
		const Eigen::Vector3d ndc = clip.head<3>() / clip.w();
		// Example: viewport (0, 0, 800, 600) maps NDC (0, 0, 0) to window (400, 300, 0.5).
		return Eigen::Vector3d(m_viewport[0] + 0.5 * (ndc.x() + 1.0) * m_viewport[2], m_viewport[1] + 0.5 * (ndc.y() + 1.0) * m_viewport[3], 0.5 * (ndc.z() + 1.0));
	}

	Eigen::Vector3d ViewState::unproject(const Eigen::Vector3d& window) const
	{
		// Undoes project's viewport and depth mapping, then applies the cached inverse matrix and
		// divides by w.
		const Eigen::Vector4d ndc(2.0 * (window.x() - m_viewport[0]) / m_viewport[2] - 1.0, 2.0 * (window.y() - m_viewport[1]) / m_viewport[3] - 1.0, 2.0 * window.z() - 1.0, 1.0);
		const Eigen::Vector4d w = m_inverse * ndc;
		return w.head<3>() / w.w();
	}

	std::array<Eigen::Vector3d, 2> ViewState::unprojectPixelIncrement(const Eigen::Vector3d& world) const
	{
		// Stepping one pixel at the window depth of world ties the result to that depth, which
		// matters in perspective views where a pixel covers more world the farther it is.
		const Eigen::Vector3d window = project(world);
		const Eigen::Vector3d origin = unproject(window);
		return {unproject(window + Eigen::Vector3d(1, 0, 0)) - origin, unproject(window + Eigen::Vector3d(0, 1, 0)) - origin};
	}

	double ViewState::pixelSize(const Eigen::Vector3d& world) const
	{
		const auto j = unprojectPixelIncrement(world);
		return 0.5 * (j[0].norm() + j[1].norm());
	}

	double ViewState::pixelSize() const
	{
		// Window depth 0.5 is NDC z 0; for views built by orthographic() that is the depth of
		// center.
		const Eigen::Vector3d centre = unproject(Eigen::Vector3d(m_viewport[0] + 0.5 * m_viewport[2], m_viewport[1] + 0.5 * m_viewport[3], 0.5));
		return pixelSize(centre);
	}

	Eigen::Vector3d ViewState::xDir() const
	{
		// The view matrix's first three rows hold the screen axes in world coordinates (see
		// lookAt); normalizing removes any scale the matrix carries.
		return m_view.block<1, 3>(0, 0).transpose().normalized();
	}

	Eigen::Vector3d ViewState::yDir() const
	{
		return m_view.block<1, 3>(1, 0).transpose().normalized();
	}

	Eigen::Vector3d ViewState::zDir() const
	{
		// Row 2 is minus the viewing direction, so it points towards the viewer.
		return m_view.block<1, 3>(2, 0).transpose().normalized();
	}

	Eigen::Vector3d ViewState::cameraPosition() const
	{
		// The translation column of the inverse is where the view's origin, the eye, sits in the
		// world.
		const Eigen::Matrix4d inv = m_view.inverse();
		return inv.block<3, 1>(0, 3);
	}
}
