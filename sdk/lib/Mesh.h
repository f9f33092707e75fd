// Mesh.h - the host's triangle surface: vertices, faces, per-vertex normals and colours, placed in
// world space by its matrix.
#pragma once

#include "sdk/lib/Data.h"

#include <Eigen/Core>

#include <cstdint>
#include <string>
#include <vector>

namespace Tervanix
{
	/// Vertices are in mesh coordinates; matrixToWorld() places them in the world.
	class Mesh : public Data
	{
	public:
		/// How computeVertexNormals() weighs the normals of the faces around a vertex.
		enum NormalWeighting : int
		{
			Uniform = 0,  ///< every face counts the same
			Area = 1,	  ///< by face area
			Angle = 2,	  ///< by the face's corner angle at the vertex
		};

		explicit Mesh(const std::string& name = "Mesh");
		Mesh(const Mesh& other);
		~Mesh() override;

		Kind kind() const override { return SURFACE; }
		/// The matrix maps mesh coordinates to the world.
		int matrixConvention() const override { return 1; }
		/// The world box of every vertex; an empty box for a mesh without vertices.
		Geometry::AlignedBox bounds() const override;

		int numberOfVertices() const { return static_cast<int>(m_vertices.size()); }
		int numberOfFaces() const { return static_cast<int>(m_faces.size()); }

		/// Index i must be below numberOfVertices().
		const Eigen::Vector3d& vertex(int i) const { return m_vertices[static_cast<std::size_t>(i)]; }
		void setVertex(int i, const Eigen::Vector3d& p) { m_vertices[static_cast<std::size_t>(i)] = p; }
		const std::vector<Eigen::Vector3d>& vertices() const { return m_vertices; }
		/// Appends a vertex (normal zero, colour opaque white); returns its index.
		int addVertex(const Eigen::Vector3d& p);

		/// A triangle by vertex indices; index i must be below numberOfFaces().
		const Eigen::Vector3i& face(int i) const { return m_faces[static_cast<std::size_t>(i)]; }
		const std::vector<Eigen::Vector3i>& faces() const { return m_faces; }
		/// Appends a triangle; false, adding nothing, when an index names no vertex.
		bool addFace(const Eigen::Vector3i& face);

		/// Replaces the whole content; faces naming no vertex are dropped. Normals and colours may
		/// be empty (zero normals, opaque white) or hold one entry per vertex.
		void assign(std::vector<Eigen::Vector3d> vertices, std::vector<Eigen::Vector3i> faces, std::vector<Eigen::Vector3d> normals = {}, std::vector<Eigen::Vector4f> colors = {});

		/// Unit normals from the faces, weighted as asked; a vertex of no (or only degenerate)
		/// faces gets the zero vector. Faces are taken counter-clockwise seen from outside.
		void computeVertexNormals(int weighting = Angle);
		const Eigen::Vector3d& vertexNormal(int i) const { return m_normals[static_cast<std::size_t>(i)]; }
		void setVertexNormal(int i, const Eigen::Vector3d& n) { m_normals[static_cast<std::size_t>(i)] = n; }
		bool hasVertexNormals() const { return m_hasNormals; }

		/// RGBA, each in [0, 1].
		const Eigen::Vector4f& vertexColor(int i) const { return m_colors[static_cast<std::size_t>(i)]; }
		/// The colour scaled by the scalar, opaque: a scalar of 0 gives black, 1 the colour itself.
		/// The scalar is clamped to [0, 1]; NaN counts as 0.
		void setVertexColor(int i, const Eigen::Vector3f& color, double scalar);
		void setVertexColor(int i, const Eigen::Vector4f& rgba);
		/// True once a colour was set or read from a file.
		bool hasVertexColors() const { return m_hasColors; }

	private:
		std::vector<Eigen::Vector3d> m_vertices;
		std::vector<Eigen::Vector3i> m_faces;
		std::vector<Eigen::Vector3d> m_normals;
		std::vector<Eigen::Vector4f> m_colors;
		bool m_hasNormals = false;
		bool m_hasColors = false;
	};
}
