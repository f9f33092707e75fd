// ViewState.h - what a view renders with: projection, view matrix and viewport, and the mapping
// between world points and window pixels that picking, labels and pixel-sized geometry need.
#pragma once

#include <Eigen/Core>

#include <array>

namespace Tervanix::GL
{
	class ViewState
	{
	public:
		/// Identity matrices and a 1x1 viewport.
		ViewState();
		ViewState(const Eigen::Matrix4d& projection, const Eigen::Matrix4d& view, const Eigen::Vector4i& viewport);

		/// An orthographic view looking from `eye` at `center` with `up` pointing up on screen; the
		/// window shows `worldHeight` world units from bottom to top, the width follows the aspect
		/// ratio of the viewport; depth covers `depthRange` units on both sides of the centre.
		static ViewState orthographic(const Eigen::Vector3d& eye, const Eigen::Vector3d& center, const Eigen::Vector3d& up, double worldHeight, int width, int height, double depthRange);
		/// A perspective view with a vertical field of view in degrees.
		static ViewState perspective(const Eigen::Vector3d& eye, const Eigen::Vector3d& center, const Eigen::Vector3d& up, double fovyDegrees, int width, int height, double nearPlane, double farPlane);

		static Eigen::Matrix4d orthoMatrix(double left, double right, double bottom, double top, double nearPlane, double farPlane);
		static Eigen::Matrix4d perspectiveMatrix(double fovyDegrees, double aspect, double nearPlane, double farPlane);
		static Eigen::Matrix4d lookAt(const Eigen::Vector3d& eye, const Eigen::Vector3d& center, const Eigen::Vector3d& up);

		const Eigen::Matrix4d& projectionMatrix() const { return m_projection; }
		const Eigen::Matrix4d& viewMatrix() const { return m_view; }
		/// (x, y, width, height) in pixels, origin bottom left as in OpenGL.
		const Eigen::Vector4i& viewport() const { return m_viewport; }
		int width() const { return m_viewport[2]; }
		int height() const { return m_viewport[3]; }

		void setProjectionMatrix(const Eigen::Matrix4d& m);
		void setViewMatrix(const Eigen::Matrix4d& m);
		void setViewport(const Eigen::Vector4i& viewport) { m_viewport = viewport; }

		Eigen::Matrix4d viewProjection() const { return m_projection * m_view; }
		bool isOrthographic() const;

		/// World point to window coordinates: pixels (origin bottom left, pixel centres at .5) and
		/// depth in [0, 1].
		Eigen::Vector3d project(const Eigen::Vector3d& world) const;
		/// Window coordinates (pixels and depth) back to the world point.
		Eigen::Vector3d unproject(const Eigen::Vector3d& window) const;
		/// The world displacement of one pixel to the right and of one pixel up, at the depth of
		/// `world` (exact for orthographic views, the local derivative for perspective ones).
		std::array<Eigen::Vector3d, 2> unprojectPixelIncrement(const Eigen::Vector3d& world) const;
		/// World length of one pixel at `world`: the mean of the two increments' lengths.
		double pixelSize(const Eigen::Vector3d& world) const;
		/// World length of one pixel at the centre of the view's depth range.
		double pixelSize() const;

		/// Unit vector from the scene towards the viewer, in world coordinates.
		Eigen::Vector3d zDir() const;
		/// Unit vectors of the screen's right and up directions, in world coordinates.
		Eigen::Vector3d xDir() const;
		Eigen::Vector3d yDir() const;
		/// The camera position in world coordinates (for orthographic views a point on the axis).
		Eigen::Vector3d cameraPosition() const;

	private:
		Eigen::Matrix4d m_projection;
		Eigen::Matrix4d m_view;
		Eigen::Matrix4d m_inverse;
		Eigen::Vector4i m_viewport;
		void updateInverse();
	};
}
