// GlObject.cpp - defaults of drawable objects.
#include "sdk/gl/scene/GlObject.h"

#include "sdk/core/Properties.h"

namespace Tervanix
{
	GlObject::GlObject() = default;

	GlObject::~GlObject() = default;

	// Reads the two visibility flags from the properties under the keys "visible" and
	// "alwaysVisible", then hands the properties to the base class; a null pointer changes
	// nothing.
	void GlObject::configure(const Properties* properties)
	{
		if (!properties)
			return;
		properties->param("visible", m_visible);
		properties->param("alwaysVisible", m_alwaysVisible);
		Configurable::configure(properties);
	}

	// Writes the same two keys that configure reads, so its output can be passed back to
	// configure.
	void GlObject::configuration(Properties* properties) const
	{
		if (!properties)
			return;
		properties->setParam("visible", m_visible);
		properties->setParam("alwaysVisible", m_alwaysVisible);
		Configurable::configuration(properties);
	}

	Geometry::AlignedBox GlObject::bounds() const
	{
		return {};
	}

	Geometry::AlignedBox GlObject::boundsSpherical() const
	{
		// An invalid box is returned as it is, so no radius is taken from its extent.
		const Geometry::AlignedBox box = bounds();
		if (!box.isValid())
			return box;
		// Half the diagonal is the radius of the sphere through the box's corners; for example, a
		// 2×2×1 box has diagonal 3, so r = 1.5 and the result is a cube of side 3 about the same
		// centre.
		const double r = 0.5 * box.extent().norm();
		return Geometry::AlignedBox(box.center().array() - r, box.center().array() + r);
	}

	void GlObject::setMatrix(const Eigen::Matrix4d& matrix)
	{
		m_matrix = matrix;
	}

	Eigen::Matrix4d GlObject::matrix() const
	{
		return m_matrix;
	}

	void GlObject::setVisible(bool visible)
	{
		m_visible = visible;
	}

	bool GlObject::visible() const
	{
		return m_visible;
	}

	void GlObject::setAlwaysVisible(bool alwaysVisible)
	{
		m_alwaysVisible = alwaysVisible;
	}

	bool GlObject::alwaysVisible() const
	{
		return m_alwaysVisible;
	}
}
