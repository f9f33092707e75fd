// Mesh.cpp - the host's triangle surface.
#include "sdk/lib/Mesh.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>

namespace Tervanix
{
	namespace
	{
		// Default colour for vertices that are given none: opaque white.
		const Eigen::Vector4f white(1.0f, 1.0f, 1.0f, 1.0f);

		// A face is valid only when all three indices lie in [0, n); a negative or past-the-end
		// index rejects it.
		bool validFace(const Eigen::Vector3i& f, std::size_t n)
		{
			for (int k = 0; k < 3; ++k)
				if (f[k] < 0 || static_cast<std::size_t>(f[k]) >= n)
					return false;
			return true;
		}
	}

	Mesh::Mesh(const std::string& name)
		: Data(name)
	{
	}

	Mesh::Mesh(const Mesh& other) = default;

	Mesh::~Mesh() = default;

	Geometry::AlignedBox Mesh::bounds() const
	{
		Geometry::AlignedBox box;
		const Eigen::Matrix4d m = matrixToWorld();
		// Each vertex goes through the affine part of matrixToWorld, so the box is in world
		// coordinates.
		for (const Eigen::Vector3d& v : m_vertices)
			box.addPoint(m.topLeftCorner<3, 3>() * v + m.topRightCorner<3, 1>());
		return box;
	}

	int Mesh::addVertex(const Eigen::Vector3d& p)
	{
		// Normals and colours grow with the vertices, keeping one entry per vertex in all three
		// arrays. The new vertex gets a zero normal and white.
		m_vertices.push_back(p);
		m_normals.push_back(Eigen::Vector3d::Zero());
		m_colors.push_back(white);
		return numberOfVertices() - 1;
	}

	bool Mesh::addFace(const Eigen::Vector3i& face)
	{
		// Faces may only refer to vertices already added, so the vertices must be added first.
		if (!validFace(face, m_vertices.size()))
			return false;
		m_faces.push_back(face);
		return true;
	}

	void Mesh::assign(std::vector<Eigen::Vector3d> vertices, std::vector<Eigen::Vector3i> faces, std::vector<Eigen::Vector3d> normals, std::vector<Eigen::Vector4f> colors)
	{
		const std::size_t n = vertices.size();
		m_vertices = std::move(vertices);
		m_faces.clear();
		m_faces.reserve(faces.size());
		// Invalid faces are dropped without notice.
		for (const Eigen::Vector3i& f : faces)
			if (validFace(f, n))
				m_faces.push_back(f);
		// Normals and colours are taken only when there is exactly one per vertex. Otherwise
		// defaults fill in and the flag stays false.
		m_hasNormals = normals.size() == n && n > 0;
		m_normals = m_hasNormals ? std::move(normals) : std::vector<Eigen::Vector3d>(n, Eigen::Vector3d::Zero());
		m_hasColors = colors.size() == n && n > 0;
		m_colors = m_hasColors ? std::move(colors) : std::vector<Eigen::Vector4f>(n, white);
	}

	void Mesh::computeVertexNormals(int weighting)
	{
		std::vector<Eigen::Vector3d> sums(m_vertices.size(), Eigen::Vector3d::Zero());
		for (const Eigen::Vector3i& f : m_faces)
		{
			const Eigen::Vector3d p[3] = {m_vertices[static_cast<std::size_t>(f[0])], m_vertices[static_cast<std::size_t>(f[1])], m_vertices[static_cast<std::size_t>(f[2])]};
			// Its length is twice the face's area.
			const Eigen::Vector3d cross = (p[1] - p[0]).cross(p[2] - p[0]);
			const double length = cross.norm();
			// Degenerate faces, whose cross product has zero or NaN length, are skipped.
			if (!(length > 0.0))
				continue;
			const Eigen::Vector3d unitNormal = cross / length;
			for (int k = 0; k < 3; ++k)
			{
				double weight = 1.0;
				// Area weights by the face area, which is half the cross product's length. Angle
				// weights by the interior angle at the vertex, atan2(|a x b|, a . b), which is
				// pi/2 at a right-angle corner. Any other value weights each face 1.
				if (weighting == Area)
					weight = 0.5 * length;
				else if (weighting == Angle)
				{
					const Eigen::Vector3d a = p[(k + 1) % 3] - p[k];
					const Eigen::Vector3d b = p[(k + 2) % 3] - p[k];
					weight = std::atan2(a.cross(b).norm(), a.dot(b));
				}
				sums[static_cast<std::size_t>(f[k])] += weight * unitNormal;
			}
		}
		for (Eigen::Vector3d& s : sums)
		{
			const double length = s.norm();
			// A vertex that no usable face touches keeps a zero normal.
			s = length > 0.0 ? Eigen::Vector3d(s / length) : Eigen::Vector3d::Zero();
		}
		m_normals = std::move(sums);
		m_hasNormals = !m_vertices.empty();
	}

	void Mesh::setVertexColor(int i, const Eigen::Vector3f& color, double scalar)
	{
		// The scalar is clamped to [0, 1] and scales the colour, and NaN gives black. Example: (1,
		// 0.5, 0) with scalar 0.4 gives (0.4, 0.2, 0, 1).
		const float s = std::isnan(scalar) ? 0.0f : static_cast<float>(std::clamp(scalar, 0.0, 1.0));
		setVertexColor(i, Eigen::Vector4f(color.x() * s, color.y() * s, color.z() * s, 1.0f));
	}

	void Mesh::setVertexColor(int i, const Eigen::Vector4f& rgba)
	{
		m_colors[static_cast<std::size_t>(i)] = rgba;
		m_hasColors = true;
	}
}
