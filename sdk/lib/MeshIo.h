// MeshIo.h - surface mesh and point cloud files of the host: reads PLY (ASCII and binary) and STL
// (ASCII and binary), writes binary PLY with vertex normals and colours.
#pragma once

#include <memory>
#include <string>

namespace Tervanix
{
	class Mesh;
	class PointCloud;

	class MeshIo
	{
	public:
		/// The mesh, or null and the reason in `error`.
		struct ReadResult
		{
			std::unique_ptr<Mesh> mesh;
			std::string error;
		};

		/// True for the extensions read() takes ("ply", "stl"; any case, without the dot).
		static bool canRead(const std::string& extension);
		/// True for the extensions the writers take ("ply").
		static bool canWrite(const std::string& extension);

		/// Reads a mesh; polygons become triangles, and the corners of STL facets that share a
		/// position become one vertex. PLY vertex normals and colours (integer or float) are
		/// kept. A file without faces (a point set) gives a mesh of vertices only. Malformed
		/// files give an error naming the first fault, never more data than the file holds.
		static ReadResult read(const std::string& path);
		/// The same from bytes in memory; `extension` names the format ("ply", "stl").
		static ReadResult readFromMemory(const std::string& bytes, const std::string& extension);

		/// Writes the mesh as binary PLY: world positions (the file has no matrix), normals, RGBA
		/// colours as bytes, triangles.
		/// The file is replaced only once it is written completely. False and the reason in
		/// `error` when that fails.
		static bool write(const Mesh& mesh, const std::string& path, std::string* error = nullptr);
		/// Writes the points in world coordinates as binary PLY vertices (doubles).
		static bool write(const PointCloud& cloud, const std::string& path, std::string* error = nullptr);
	};
}
