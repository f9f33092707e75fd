// FixedFunctionPipeline.h - drawing of vertex buffers through the compatibility profile's fixed
// pipeline: a view's matrices, a model matrix, a default colour, point and line settings.
#pragma once

#include "sdk/gl/draw/InstanceManager.h"
#include "sdk/gl/wrap/VertexBuffer.h"
#include "sdk/gl/wrap/VertexData.h"

#include <Eigen/Core>

namespace Tervanix::GL
{
	class ViewState;
	class OrderIndependentTransparency;

	class FixedFunctionPipeline : public InstanceManagerBase
	{
	public:
		/// Vertex arrays for this pipeline: positions, a one-float attribute (texture coordinate) and
		/// colours of four floats.
		template <typename P, typename A, typename B>
		using VertexData = GL::VertexData<P, A, B>;

		/// Shader selections: what kind of geometry follows.
		enum Shader : int
		{
			PointShader = 0,
			LineShader = 1,
		};

		FixedFunctionPipeline();
		~FixedFunctionPipeline() override;

		/// Takes over the view's projection and view matrices (saved and restored by disable()).
		/// Transparency objects are accepted for the host's interface; geometry blends in drawing
		/// order here.
		void enable(const ViewState& viewState, int shader, OrderIndependentTransparency* transparency);
		/// Restores the matrices and the settings changed since enable(); nothing when not enabled.
		void disable();
		bool isEnabled() const { return m_enabled; }

		/// Object to world matrix of what is drawn next.
		void setModelMatrix(const Eigen::Matrix4d& model);
		/// Colour of vertices without a colour array.
		void setDefaultColor(const Eigen::Vector4d& color);
		void setPointSmoothing(bool smooth);
		void setPointSize(double size);
		void setLineWidth(double width);

		/// Draws the bound buffer's vertices with the current settings.
		void draw(const VertexBuffer& buffer, VertexBuffer::Primitive primitive);

	private:
		bool m_enabled = false;
		Eigen::Matrix4d m_view = Eigen::Matrix4d::Identity();
	};
}
