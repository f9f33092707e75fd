// GlMesh.h - draws a surface mesh: its triangles in their vertex colours, shaded by a light at
// the eye so that the shape reads in 3-D.
#pragma once

#include "sdk/core/Signal.h"
#include "sdk/gl/scene/GlObject.h"

namespace Tervanix
{
	class Mesh;

	class GlMesh : public GlObject
	{
	public:
		/// The mesh is not owned; the object forgets it when it is deleted.
		explicit GlMesh(const Mesh* mesh);
		~GlMesh() override;

		const Mesh* mesh() const { return m_mesh; }

		void draw(const GlView& view) override;
		Geometry::AlignedBox bounds() const override;
		std::string typeName() const override { return "GlMesh"; }

	private:
		const Mesh* m_mesh;
		SignalReceiver m_receiver;
	};
}
