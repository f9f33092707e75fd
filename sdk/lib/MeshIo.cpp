// MeshIo.cpp - mesh files through the Open Asset Import Library for reading and a small binary PLY
// writer that replaces the target file atomically.
#include "sdk/lib/MeshIo.h"

#include "sdk/core/AtomicFile.h"
#include "sdk/core/StringUtils.h"
#include "sdk/lib/Mesh.h"
#include "sdk/lib/PointCloud.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <unordered_map>
#include <vector>

namespace Tervanix
{
	namespace
	{
		struct PositionHash
		{
			std::size_t operator()(const Eigen::Vector3d& p) const
			{
				std::size_t h = 0;
				for (int k = 0; k < 3; ++k)
				{
					// +0.0 and -0.0 are equal positions and must hash alike.
					const double v = p[k] == 0.0 ? 0.0 : p[k];
					std::uint64_t bits = 0;
					std::memcpy(&bits, &v, sizeof bits);
					h ^= std::hash<std::uint64_t>()(bits) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
				}
				return h;
			}
		};

		MeshIo::ReadResult fromScene(const aiScene* scene, bool mergePositions)
		{
			std::vector<Eigen::Vector3d> vertices;
			std::vector<Eigen::Vector3i> faces;
			std::vector<Eigen::Vector3d> normals;
			std::vector<Eigen::Vector4f> colors;
			bool allNormals = true;
			bool allColors = true;
			for (unsigned m = 0; m < scene->mNumMeshes; ++m)
			{
				const aiMesh* mesh = scene->mMeshes[m];
				allNormals = allNormals && mesh->HasNormals();
				allColors = allColors && mesh->HasVertexColors(0);
			}

			std::unordered_map<Eigen::Vector3d, int, PositionHash> merged;
			for (unsigned m = 0; m < scene->mNumMeshes; ++m)
			{
				const aiMesh* mesh = scene->mMeshes[m];
				std::vector<int> map(mesh->mNumVertices);
				for (unsigned i = 0; i < mesh->mNumVertices; ++i)
				{
					const aiVector3D& v = mesh->mVertices[i];
					const Eigen::Vector3d p(v.x, v.y, v.z);
					if (mergePositions)
					{
						const auto [it, inserted] = merged.emplace(p, static_cast<int>(vertices.size()));
						map[i] = it->second;
						if (!inserted)
							continue;
					}
					else
						map[i] = static_cast<int>(vertices.size());
					vertices.push_back(p);
					if (allNormals)
						normals.emplace_back(mesh->mNormals[i].x, mesh->mNormals[i].y, mesh->mNormals[i].z);
					if (allColors)
					{
						const aiColor4D& c = mesh->mColors[0][i];
						colors.emplace_back(c.r, c.g, c.b, c.a);
					}
				}
				for (unsigned f = 0; f < mesh->mNumFaces; ++f)
				{
					const aiFace& face = mesh->mFaces[f];
					// Points and lines of a mixed file carry no surface.
					if (face.mNumIndices != 3)
						continue;
					Eigen::Vector3i t;
					bool valid = true;
					for (int k = 0; k < 3; ++k)
					{
						valid = valid && face.mIndices[k] < mesh->mNumVertices;
						t[k] = valid ? map[face.mIndices[k]] : 0;
					}
					if (valid)
						faces.push_back(t);
				}
			}
			if (vertices.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
				return {nullptr, "the mesh has more vertices than can be indexed"};
			auto result = std::make_unique<Mesh>();
			// Merged STL corners carry one facet's normal, which is not the vertex's.
			result->assign(std::move(vertices), std::move(faces), mergePositions ? std::vector<Eigen::Vector3d>{} : std::move(normals), std::move(colors));
			return {std::move(result), {}};
		}

		MeshIo::ReadResult readWith(Assimp::Importer& importer, const std::function<const aiScene*(unsigned)>& readScene, const std::string& extension)
		{
			const std::string ext = String::toLowerCopy(extension);
			if (!MeshIo::canRead(ext))
				return {nullptr, "mesh files of type '" + extension + "' cannot be read; readable are .ply and .stl"};
			// Each face is kept as it is in the file (no vertex sharing is invented), polygons are
			// split, and the importer's own checks reject inconsistent structures.
			const unsigned flags = aiProcess_Triangulate | aiProcess_ValidateDataStructure;
			const aiScene* scene = nullptr;
			try
			{
				scene = readScene(flags);
			}
			catch (const std::exception& e)
			{
				return {nullptr, e.what()};
			}
			if (!scene)
				return {nullptr, importer.GetErrorString()};
			if (scene->mNumMeshes == 0)
				return {nullptr, "the file holds no mesh"};
			return fromScene(scene, ext == "stl");
		}

		template <typename T>
		void put(std::string& out, T value)
		{
			static_assert(std::endian::native == std::endian::little, "binary PLY is written little-endian");
			char bytes[sizeof(T)];
			std::memcpy(bytes, &value, sizeof(T));
			out.append(bytes, sizeof(T));
		}

		std::uint8_t colorByte(float c)
		{
			if (!(c > 0.0f))
				return 0;
			return static_cast<std::uint8_t>(std::lround(std::min(c, 1.0f) * 255.0f));
		}

		bool writeFile(const std::string& path, const std::string& header, const std::function<void(std::string&, std::size_t)>& body, std::size_t count, std::string* error)
		{
			// Written in blocks so that a mesh of millions of vertices needs no second copy in memory.
			constexpr std::size_t block = 1 << 16;
			const AtomicFile::Result result = AtomicFile::write(
				path,
				[&](const AtomicFile::Sink& sink) {
					if (!sink(header))
						return false;
					std::string piece;
					for (std::size_t i = 0; i < count; ++i)
					{
						body(piece, i);
						if (piece.size() >= block)
						{
							if (!sink(piece))
								return false;
							piece.clear();
						}
					}
					return piece.empty() || sink(piece);
				},
				error);
			return result == AtomicFile::Result::Ok;
		}
	}

	bool MeshIo::canRead(const std::string& extension)
	{
		const std::string ext = String::toLowerCopy(extension);
		return ext == "ply" || ext == "stl";
	}

	bool MeshIo::canWrite(const std::string& extension)
	{
		return String::toLowerCopy(extension) == "ply";
	}

	MeshIo::ReadResult MeshIo::read(const std::string& path)
	{
		const std::size_t dot = path.find_last_of('.');
		const std::string extension = dot == std::string::npos ? std::string() : path.substr(dot + 1);
		std::ifstream probe(path, std::ios::binary);
		if (!probe)
			return {nullptr, "cannot open '" + path + "'"};
		Assimp::Importer importer;
		ReadResult result = readWith(importer, [&](unsigned flags) { return importer.ReadFile(path, flags); }, extension);
		if (!result.mesh && !result.error.empty())
			result.error = "cannot read '" + path + "': " + result.error;
		return result;
	}

	MeshIo::ReadResult MeshIo::readFromMemory(const std::string& bytes, const std::string& extension)
	{
		Assimp::Importer importer;
		const std::string hint = String::toLowerCopy(extension);
		return readWith(importer, [&](unsigned flags) { return importer.ReadFileFromMemory(bytes.data(), bytes.size(), flags, hint.c_str()); }, extension);
	}

	bool MeshIo::write(const Mesh& mesh, const std::string& path, std::string* error)
	{
		std::ostringstream header;
		header << "ply\nformat binary_little_endian 1.0\ncomment written by tervanix\n"
			   << "element vertex " << mesh.numberOfVertices() << "\n"
			   << "property float x\nproperty float y\nproperty float z\n"
			   << "property float nx\nproperty float ny\nproperty float nz\n"
			   << "property uchar red\nproperty uchar green\nproperty uchar blue\nproperty uchar alpha\n"
			   << "element face " << mesh.numberOfFaces() << "\n"
			   << "property list uchar int vertex_indices\nend_header\n";
		const std::size_t nv = static_cast<std::size_t>(mesh.numberOfVertices());
		const std::size_t nf = static_cast<std::size_t>(mesh.numberOfFaces());
		// A PLY file has no matrix: positions go out in world coordinates.
		const Eigen::Matrix4d m = mesh.matrixToWorld();
		const Eigen::Matrix3d linear = m.topLeftCorner<3, 3>();
		const Eigen::Vector3d translation = m.topRightCorner<3, 1>();
		const Eigen::Matrix3d normalMatrix = linear.inverse().transpose();
		return writeFile(
			path, header.str(),
			[&](std::string& out, std::size_t i) {
				if (i < nv)
				{
					const int v = static_cast<int>(i);
					const Eigen::Vector3d p = linear * mesh.vertex(v) + translation;
					const Eigen::Vector3d n = (normalMatrix * mesh.vertexNormal(v)).stableNormalized();
					for (int k = 0; k < 3; ++k)
						put(out, static_cast<float>(p[k]));
					for (int k = 0; k < 3; ++k)
						put(out, static_cast<float>(n[k]));
					for (int k = 0; k < 4; ++k)
						put(out, colorByte(mesh.vertexColor(v)[k]));
					return;
				}
				const Eigen::Vector3i& f = mesh.face(static_cast<int>(i - nv));
				put(out, std::uint8_t(3));
				for (int k = 0; k < 3; ++k)
					put(out, static_cast<std::int32_t>(f[k]));
			},
			nv + nf, error);
	}

	bool MeshIo::write(const PointCloud& cloud, const std::string& path, std::string* error)
	{
		std::ostringstream header;
		header << "ply\nformat binary_little_endian 1.0\ncomment written by tervanix\n"
			   << "element vertex " << cloud.numberOfPoints() << "\n"
			   << "property double x\nproperty double y\nproperty double z\nend_header\n";
		const Eigen::Matrix4d m = cloud.matrixToWorld();
		return writeFile(
			path, header.str(),
			[&](std::string& out, std::size_t i) {
				const Eigen::Vector3d p = m.topLeftCorner<3, 3>() * cloud.point(static_cast<int>(i)) + m.topRightCorner<3, 1>();
				for (int k = 0; k < 3; ++k)
					put(out, p[k]);
			},
			static_cast<std::size_t>(cloud.numberOfPoints()), error);
	}
}
