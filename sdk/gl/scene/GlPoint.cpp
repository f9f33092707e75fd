// GlPoint.cpp - a round dot, drawn over everything else.
#include "sdk/gl/scene/GlPoint.h"

#include "sdk/gl/draw/FixedFunctionPipeline.h"
#include "sdk/gl/scene/GlView.h"
#include "sdk/gl/draw/InstanceManager.h"
#include "sdk/gl/wrap/OpenGL.h"
#include "sdk/gl/wrap/StateGuard.h"

namespace Tervanix
{
	// The base is built with room for one point; slot 0 is the one that point() and setPoint use.
	GlPoint::GlPoint(const Eigen::Vector3d& point)
		: GlPointBasedAnnotation(1)
	{
		m_points[0] = point;
	}

	GlPoint::~GlPoint() = default;

	void GlPoint::draw(const GlView& view)
	{
		// Written so that a NaN size also draws nothing; the base's default size of 0 keeps a new
		// point hidden until a size is set.
		if (!(pointSize() > 0.0))
			return;
		GL::StateGuard guard(GL::StateGuard::Enables | GL::StateGuard::LinesAndPoints);
		auto& pipeline = GL::InstanceManager<GL::FixedFunctionPipeline>::get();
		pipeline.enable(view.viewState(), GL::FixedFunctionPipeline::PointShader, nullptr);
		pipeline.setModelMatrix(matrix());
		// A mark for the user's eye: never hidden behind the data it marks.
		glDisable(GL_DEPTH_TEST);
		// The point colour wins over the object's colour when set; alpha is always 1.
		const Eigen::Vector3d c = pointColor().value_or(color());
		pipeline.setDefaultColor(Eigen::Vector4d(c[0], c[1], c[2], 1.0));
		// Smoothing gives the round dot, so it is off when points are to show as crosses.
		pipeline.setPointSmoothing(!showPointsAsCrosses());
		pipeline.setPointSize(pointSize());
		glBegin(GL_POINTS);
		// The vertex is in object coordinates; the model matrix set above places it.
		glVertex3dv(point().data());
		glEnd();
		pipeline.disable();
	}
}
