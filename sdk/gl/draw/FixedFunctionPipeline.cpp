// FixedFunctionPipeline.cpp - matrix stacks and point/line state of the compatibility profile.
#include "sdk/gl/draw/FixedFunctionPipeline.h"

#include "sdk/gl/wrap/OpenGL.h"
#include "sdk/gl/draw/ViewState.h"

namespace Tervanix::GL
{
	FixedFunctionPipeline::FixedFunctionPipeline() = default;

	FixedFunctionPipeline::~FixedFunctionPipeline() = default;

	void FixedFunctionPipeline::enable(const ViewState& viewState, int, OrderIndependentTransparency*)
	{
		// State and both matrices are pushed only on the first enable. Repeated enable calls just
		// reload the matrices, and one disable restores the original state.
		if (!m_enabled)
		{
			glPushAttrib(GL_ENABLE_BIT | GL_POINT_BIT | GL_LINE_BIT | GL_CURRENT_BIT | GL_TRANSFORM_BIT);
			glMatrixMode(GL_PROJECTION);
			glPushMatrix();
			glMatrixMode(GL_MODELVIEW);
			glPushMatrix();
			m_enabled = true;
		}
		// A bound shader program, lighting or texturing would override the fixed-pipeline colours
		// set later.
		glUseProgram(0);
		glDisable(GL_LIGHTING);
		glDisable(GL_TEXTURE_2D);
		m_view = viewState.viewMatrix();
		glMatrixMode(GL_PROJECTION);
		// Eigen stores matrices column-major by default, which is the layout glLoadMatrixd
		// expects.
		glLoadMatrixd(viewState.projectionMatrix().data());
		glMatrixMode(GL_MODELVIEW);
		glLoadMatrixd(m_view.data());
	}

	void FixedFunctionPipeline::disable()
	{
		if (!m_enabled)
			return;
		// Pops in reverse order of enable. glPopAttrib comes last and also restores the matrix
		// mode saved with GL_TRANSFORM_BIT.
		glMatrixMode(GL_PROJECTION);
		glPopMatrix();
		glMatrixMode(GL_MODELVIEW);
		glPopMatrix();
		glPopAttrib();
		m_enabled = false;
	}

	void FixedFunctionPipeline::setModelMatrix(const Eigen::Matrix4d& model)
	{
		// The fixed pipeline has a single modelview matrix, so the model matrix is premultiplied
		// by the view saved at enable.
		const Eigen::Matrix4d modelView = m_view * model;
		glMatrixMode(GL_MODELVIEW);
		glLoadMatrixd(modelView.data());
	}

	void FixedFunctionPipeline::setDefaultColor(const Eigen::Vector4d& color)
	{
		glColor4d(color[0], color[1], color[2], color[3]);
	}

	void FixedFunctionPipeline::setPointSmoothing(bool smooth)
	{
		if (smooth)
			glEnable(GL_POINT_SMOOTH);
		else
			glDisable(GL_POINT_SMOOTH);
	}

	void FixedFunctionPipeline::setPointSize(double size)
	{
		glPointSize(static_cast<GLfloat>(size));
	}

	void FixedFunctionPipeline::setLineWidth(double width)
	{
		glLineWidth(static_cast<GLfloat>(width));
	}

	void FixedFunctionPipeline::draw(const VertexBuffer& buffer, VertexBuffer::Primitive primitive)
	{
		buffer.draw(primitive);
	}
}
