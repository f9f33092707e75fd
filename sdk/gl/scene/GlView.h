// GlView.h - a GL view: the objects it draws, the view state it draws them with, and the
// background it clears to. Objects are not owned.
#pragma once

#include "sdk/gl/draw/ViewState.h"
#include "sdk/lib/AlignedBox.h"

#include <Eigen/Core>

#include <vector>

namespace Tervanix
{
	class GlObject;

	namespace GL
	{
		class OrderIndependentTransparency;
	}

	class GlView
	{
	public:
		/// What a view shows, as objects ask it to decide what to draw.
		enum Kind : int
		{
			Slice2D = 0,	///< a slice view of flat data
			Slice3D = 1,	///< a slice through volume data
			Volume = 2,		///< a 3-D view
		};

		GlView();
		GlView(const GlView&) = delete;
		GlView& operator=(const GlView&) = delete;
		virtual ~GlView();

		virtual int kind() const = 0;

		/// Adds an object to draw; adding one that is drawn already changes nothing.
		void addObject(GlObject* object);
		/// Takes an object out; false when it was not in the view.
		bool removeObject(GlObject* object);
		bool hasObject(const GlObject* object) const;
		const std::vector<GlObject*>& objects() const { return m_objects; }

		const GL::ViewState& viewState() const { return m_viewState; }
		void setViewState(const GL::ViewState& state) { m_viewState = state; }
		/// Keeps the camera, changes the window size (and the projection's aspect ratio with it).
		virtual void setViewportSize(int width, int height);

		/// None by default: transparent geometry blends in drawing order.
		virtual GL::OrderIndependentTransparency* orderIndependentTransparency() const { return nullptr; }

		const Eigen::Vector4f& backgroundColor() const { return m_background; }
		void setBackgroundColor(const Eigen::Vector4f& color) { m_background = color; }

		/// World box of the visible objects (empty when none has bounds).
		Geometry::AlignedBox objectBounds() const;
		/// Places the camera so that the box fills the view.
		virtual void fitToBounds(const Geometry::AlignedBox& box) = 0;

		/// Clears the current framebuffer's viewport and draws the background and every visible
		/// object; a GL context must be current.
		void render();

	protected:
		/// What lies behind the objects (an image slice, a box); nothing by default.
		virtual void drawBackground() {}

	private:
		std::vector<GlObject*> m_objects;
		GL::ViewState m_viewState;
		Eigen::Vector4f m_background = Eigen::Vector4f(0, 0, 0, 1);
	};
}
