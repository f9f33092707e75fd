// GlCircle.cpp - a circle outline from two axis vectors, drawn over everything else.
#include "sdk/gl/scene/GlCircle.h"

#include "sdk/gl/draw/FixedFunctionPipeline.h"
#include "sdk/gl/scene/GlView.h"
#include "sdk/gl/draw/InstanceManager.h"
#include "sdk/gl/wrap/OpenGL.h"
#include "sdk/gl/wrap/StateGuard.h"

#include <cmath>
#include <numbers>

namespace Tervanix
{
	GlCircle::GlCircle()
		: GlPointBasedAnnotation(1)
	{
	}

	GlCircle::~GlCircle() = default;

	// Fewer than 3 segments becomes 3. The angles are equal steps with no repeated end point: 4
	// segments give centre + r u, + r v, - r u, - r v.
	std::vector<Eigen::Vector3d> GlCircle::outline(int segments) const
	{
		std::vector<Eigen::Vector3d> points;
		if (segments < 3)
			segments = 3;
		points.reserve(static_cast<std::size_t>(segments));
		for (int i = 0; i < segments; ++i)
		{
			const double t = 2.0 * std::numbers::pi * i / segments;
			points.push_back(center() + m_radius * (std::cos(t) * m_u + std::sin(t) * m_v));
		}
		return points;
	}

	Geometry::AlignedBox GlCircle::bounds() const
	{
		Geometry::AlignedBox box;
		for (const Eigen::Vector3d& p : outline(16))
			box.addPoint(p);
		return box;
	}

	void GlCircle::draw(const GlView& view)
	{
		// The guard restores enables and line and point state at scope exit, so turning off the
		// depth test and turning on line smoothing do not leak.
		GL::StateGuard guard(GL::StateGuard::Enables | GL::StateGuard::LinesAndPoints);
		auto& pipeline = GL::InstanceManager<GL::FixedFunctionPipeline>::get();
		pipeline.enable(view.viewState(), GL::FixedFunctionPipeline::LineShader, nullptr);
		pipeline.setModelMatrix(matrix());
		// With depth off, the circle draws over everything.
		glDisable(GL_DEPTH_TEST);
		glEnable(GL_LINE_SMOOTH);
		pipeline.setDefaultColor(Eigen::Vector4d(color()[0], color()[1], color()[2], 1.0));
		pipeline.setLineWidth(std::max(lineWidth(), 1.0f));
		glBegin(GL_LINE_LOOP);
		// The segment count is the truncated radius clamped to 24..128: radius 10 gives 24, 100
		// gives 100, and 500 gives 128.
		for (const Eigen::Vector3d& p : outline(std::clamp(static_cast<int>(m_radius), 24, 128)))
			glVertex3dv(p.data());
		glEnd();
		// The centre dot is drawn only for a positive point size.
		if (pointSize() > 0.0)
		{
			pipeline.setPointSize(pointSize());
			glBegin(GL_POINTS);
			glVertex3dv(center().data());
			glEnd();
		}
		pipeline.disable();
	}
}
