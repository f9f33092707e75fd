// GlMesh.cpp - immediate-mode triangles with a headlight.
#include "sdk/gl/scene/GlMesh.h"

#include "sdk/gl/draw/FixedFunctionPipeline.h"
#include "sdk/gl/scene/GlView.h"
#include "sdk/gl/draw/InstanceManager.h"
#include "sdk/gl/wrap/OpenGL.h"
#include "sdk/gl/wrap/StateGuard.h"
#include "sdk/lib/Mesh.h"

#include <Eigen/Geometry>

#include <cmath>

namespace Tervanix
{
	// The handler lives through m_receiver. On deletion the pointer is nulled, after which draw
	// does nothing and bounds is default.
	GlMesh::GlMesh(const Mesh* mesh)
		: m_mesh(mesh)
	{
		if (m_mesh)
			m_mesh->signalDeleted.connect(&m_receiver, [this](const Data*) { m_mesh = nullptr; });
	}

	GlMesh::~GlMesh() = default;

	Geometry::AlignedBox GlMesh::bounds() const
	{
		return m_mesh ? m_mesh->bounds() : Geometry::AlignedBox();
	}

	void GlMesh::draw(const GlView& view)
	{
		if (!m_mesh || m_mesh->numberOfFaces() == 0)
			return;
		const Eigen::Matrix4d toWorld = m_mesh->matrixToWorld();
		// Face normals are taken to world space with the upper 3 x 3 of toWorld and normalised
		// afterwards.
		const Eigen::Matrix3d rotation = toWorld.topLeftCorner<3, 3>();
		const Eigen::Vector3d towardsEye = view.viewState().zDir();

		GL::StateGuard guard(GL::StateGuard::Enables | GL::StateGuard::DepthBuffer | GL::StateGuard::LinesAndPoints);
		auto& pipeline = GL::InstanceManager<GL::FixedFunctionPipeline>::get();
		pipeline.enable(view.viewState(), GL::FixedFunctionPipeline::LineShader, nullptr);
		pipeline.setModelMatrix(toWorld);
		glEnable(GL_DEPTH_TEST);
		// LEQUAL also passes fragments at equal depth.
		glDepthFunc(GL_LEQUAL);
		glBegin(GL_TRIANGLES);
		for (const Eigen::Vector3i& face : m_mesh->faces())
		{
			const Eigen::Vector3d& a = m_mesh->vertex(face[0]);
			const Eigen::Vector3d& b = m_mesh->vertex(face[1]);
			const Eigen::Vector3d& c = m_mesh->vertex(face[2]);
			// A degenerate face gives a zero cross product, and normalising it is not finite, so
			// that face gets only the 0.35 floor.
			const Eigen::Vector3d normal = (rotation * (b - a).cross(c - a)).normalized();
			// Both sides lit: meshes from files do not all wind their faces the same way.
			const double light = normal.allFinite() ? 0.35 + 0.65 * std::abs(normal.dot(towardsEye)) : 0.35;
			for (int corner = 0; corner < 3; ++corner)
			{
				const Eigen::Vector4f& colour = m_mesh->vertexColor(face[corner]);
				// Only RGB is scaled by the light; alpha stays as stored.
				glColor4f(static_cast<float>(colour[0] * light), static_cast<float>(colour[1] * light), static_cast<float>(colour[2] * light), colour[3]);
				glVertex3dv(m_mesh->vertex(face[corner]).data());
			}
		}
		glEnd();
		pipeline.disable();
	}
}
