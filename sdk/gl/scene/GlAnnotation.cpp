// GlAnnotation.cpp - the annotation bases.
#include "sdk/gl/scene/GlAnnotation.h"

#include "sdk/gl/scene/GlPointBasedAnnotation.h"

namespace Tervanix
{
	GlAnnotation::GlAnnotation() = default;

	GlAnnotation::~GlAnnotation() = default;

	// Starts with numPoints zero points. GlCircle passes 1 and keeps its centre at index 0.
	GlPointBasedAnnotation::GlPointBasedAnnotation(std::size_t numPoints)
		: m_points(numPoints, Eigen::Vector3d::Zero())
	{
	}

	GlPointBasedAnnotation::~GlPointBasedAnnotation() = default;

	// With no points the box stays default-constructed.
	Geometry::AlignedBox GlPointBasedAnnotation::bounds() const
	{
		Geometry::AlignedBox box;
		for (const Eigen::Vector3d& p : m_points)
			box.addPoint(p);
		return box;
	}
}
