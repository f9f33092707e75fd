// GlView.cpp - object list and the draw pass of a view.
#include "sdk/gl/scene/GlView.h"

#include "sdk/gl/scene/GlObject.h"
#include "sdk/gl/wrap/OpenGL.h"

#include <algorithm>

namespace Tervanix
{
	GlView::GlView() = default;

	GlView::~GlView() = default;

	void GlView::addObject(GlObject* object)
	{
		// Null and already-listed pointers are ignored, so each object is listed at most once and
		// drawn once per render.
		if (!object || hasObject(object))
			return;
		m_objects.push_back(object);
	}

	bool GlView::removeObject(GlObject* object)
	{
		// std::erase returns how many entries it removed, so this is false when the object was not
		// listed.
		return std::erase(m_objects, object) > 0;
	}

	bool GlView::hasObject(const GlObject* object) const
	{
		return std::find(m_objects.begin(), m_objects.end(), object) != m_objects.end();
	}

	void GlView::setViewportSize(int width, int height)
	{
		const Eigen::Vector4i old = m_viewState.viewport();
		// An unchanged size returns before the projection is touched.
		if (old[2] == width && old[3] == height)
			return;
		Eigen::Matrix4d projection = m_viewState.projectionMatrix();
		// Keep the vertical extent, widen or narrow the horizontal one with the new aspect ratio.
		if (old[3] > 0 && height > 0 && old[2] > 0)
			projection(0, 0) *= (double(old[2]) / old[3]) / (double(width) / height);
		m_viewState.setProjectionMatrix(projection);
		m_viewState.setViewport(Eigen::Vector4i(0, 0, width, height));
	}

	Geometry::AlignedBox GlView::objectBounds() const
	{
		Geometry::AlignedBox box;
		// Hidden objects add nothing; the box starts as a default box.
		for (const GlObject* o : m_objects)
			if (o->visible())
				box.addBox(o->bounds());
		return box;
	}

	void GlView::render()
	{
		const Eigen::Vector4i& vp = m_viewState.viewport();
		glViewport(vp[0], vp[1], vp[2], vp[3]);
		glClearColor(m_background[0], m_background[1], m_background[2], m_background[3]);
		glClearDepth(1.0);
		glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
		// The background is drawn after the clear and before any object; objects then draw in the
		// order they were added, later ones over earlier.
		drawBackground();
		for (GlObject* o : m_objects)
			if (o->visible())
				o->draw(*this);
		glFlush();
	}
}
