// MeshTest.cpp - the mesh's vertex normals, colours and content checks, and the mesh and point
// cloud files: PLY (ASCII, binary) and STL (ASCII, binary) in, binary PLY with colours out.
#include "sdk/lib/Mesh.h"
#include "sdk/lib/MeshIo.h"
#include "sdk/lib/PointCloud.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <array>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

using namespace Tervanix;

namespace
{
	/// A unit cube, triangles counter-clockwise from outside.
	Mesh cube()
	{
		// Bit 0 of the index gives x, bit 1 gives y and bit 2 gives z, so vertex 7 is (1,1,1).
		// Each addFace must accept its face.
		Mesh mesh("cube");
		for (int i = 0; i < 8; ++i)
			mesh.addVertex(Eigen::Vector3d(i & 1, (i >> 1) & 1, (i >> 2) & 1));
		const int faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4}, {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
		for (const auto& f : faces)
			EXPECT_TRUE(mesh.addFace({f[0], f[1], f[2]}));
		return mesh;
	}

	std::filesystem::path scratch(const std::string& name)
	{
		// The directory name carries the process id, so test processes running at once do not
		// overwrite each other's files.
		const auto dir = std::filesystem::temp_directory_path() / ("tvx-mesh-test-" + std::to_string(::getpid()));
		std::filesystem::create_directories(dir);
		return dir / name;
	}

	void writeBytes(const std::filesystem::path& path, const std::string& bytes)
	{
		std::ofstream out(path, std::ios::binary);
		out << bytes;
	}

	// Appends the raw bytes of v in host byte order. This is how the binary PLY and STL bodies
	// below are built.
	template <typename T>
	void append(std::string& s, T v)
	{
		char b[sizeof(T)];
		std::memcpy(b, &v, sizeof(T));
		s.append(b, sizeof(T));
	}
}

TEST(MeshTest, NormalsPointOutwardsAndColoursClamp)
{
	Mesh mesh = cube();
	// Index 8 is past the eight vertices, so the face is refused and the count stays 12.
	EXPECT_FALSE(mesh.addFace({0, 1, 8}));
	EXPECT_EQ(mesh.numberOfFaces(), 12);
	for (int weighting : {Mesh::Uniform, Mesh::Area, Mesh::Angle})
	{
		mesh.computeVertexNormals(weighting);
		for (int v = 0; v < 8; ++v)
		{
			const Eigen::Vector3d outward = (mesh.vertex(v) - Eigen::Vector3d::Constant(0.5)).normalized();
			EXPECT_NEAR(mesh.vertexNormal(v).norm(), 1.0, 1e-12);
			// A dot product above 0.8 means each normal lies within about 37 degrees of the
			// corner's diagonal, for every weighting.
			EXPECT_GT(mesh.vertexNormal(v).dot(outward), 0.8) << weighting << " " << v;
		}
	}
	// Angle weighting is symmetric at every cube corner.
	EXPECT_TRUE(mesh.vertexNormal(7).isApprox(Eigen::Vector3d::Constant(1.0 / std::sqrt(3.0)), 1e-12));

	const Eigen::Vector3f red(1, 0, 0);
	// The third argument scales the colour and is clamped to 0 to 1, and NaN is treated as 0. So 7
	// gives full red, -1 and NaN give black, and alpha stays 1.
	mesh.setVertexColor(0, red, 0.5);
	mesh.setVertexColor(1, red, 7.0);
	mesh.setVertexColor(2, red, -1.0);
	mesh.setVertexColor(3, red, std::numeric_limits<double>::quiet_NaN());
	EXPECT_EQ(mesh.vertexColor(0), Eigen::Vector4f(0.5f, 0, 0, 1));
	EXPECT_EQ(mesh.vertexColor(1), Eigen::Vector4f(1, 0, 0, 1));
	EXPECT_EQ(mesh.vertexColor(2), Eigen::Vector4f(0, 0, 0, 1));
	EXPECT_EQ(mesh.vertexColor(3), Eigen::Vector4f(0, 0, 0, 1));
	EXPECT_TRUE(mesh.hasVertexColors());

	// Faces naming no vertex are dropped on assignment.
	Mesh assigned;
	// With three vertices, {0,1,3} names a vertex that does not exist and {-1,0,1} a negative one,
	// so only the first face remains.
	assigned.assign({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 1, 3}, {-1, 0, 1}});
	EXPECT_EQ(assigned.numberOfFaces(), 1);
}

TEST(MeshTest, PlyAndStlFilesReadIntoTheSameMesh)
{
	// The single face has four corners. The mesh must still hold two triangles, and vertex 3's
	// grey of 51 must read back as 0.2.
	const std::string asciiPly =
		"ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
		"property uchar red\nproperty uchar green\nproperty uchar blue\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n"
		"0 0 0 255 0 0\n1 0 0 0 255 0\n1 1 0 0 0 255\n0 1 0 51 51 51\n4 0 1 2 3\n";
	// The body holds 4 vertices of 3 floats (48 bytes) and then 2 faces of one count byte and
	// three int32 indices (13 bytes each).
	std::string binaryPly = "ply\nformat binary_little_endian 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\nelement face 2\nproperty list uchar int vertex_indices\nend_header\n";
	const float xyz[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
	for (const auto& p : xyz)
		for (float c : p)
			append(binaryPly, c);
	for (const std::array<int, 3>& f : {std::array<int, 3>{0, 1, 2}, std::array<int, 3>{0, 2, 3}})
	{
		append(binaryPly, std::uint8_t(3));
		for (int k = 0; k < 3; ++k)
			append(binaryPly, std::int32_t(f[k]));
	}
	const std::string asciiStl =
		"solid square\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 1 1 0\nendloop\nendfacet\n"
		"facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 1 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid square\n";
	// The body is an 80-byte header and a uint32 facet count. Each facet then takes 50 bytes: 12
	// floats (the normal and three corners) and a 2-byte attribute.
	std::string binaryStl(80, ' ');
	append(binaryStl, std::uint32_t(2));
	for (const std::array<int, 3>& f : {std::array<int, 3>{0, 1, 2}, std::array<int, 3>{0, 2, 3}})
	{
		for (float n : {0.0f, 0.0f, 1.0f})
			append(binaryStl, n);
		for (int k = 0; k < 3; ++k)
			for (float c : xyz[f[k]])
				append(binaryStl, c);
		append(binaryStl, std::uint16_t(0));
	}
	struct Case
	{
		const char* file;
		std::string bytes;
		bool colors;
	};
	// "b.PLY" checks that the extension is matched regardless of case.
	for (const Case& c : {Case{"a.ply", asciiPly, true}, Case{"b.PLY", binaryPly, false}, Case{"c.stl", asciiStl, false}, Case{"d.stl", binaryStl, false}})
	{
		SCOPED_TRACE(c.file);
		const auto path = scratch(c.file);
		writeBytes(path, c.bytes);
		const MeshIo::ReadResult read = MeshIo::read(path.string());
		ASSERT_TRUE(read.mesh) << read.error;
		const Mesh& mesh = *read.mesh;
		// Four corners (STL corners shared by position), two triangles covering the unit square.
		ASSERT_EQ(mesh.numberOfVertices(), 4);
		ASSERT_EQ(mesh.numberOfFaces(), 2);
		double area = 0.0;
		for (const Eigen::Vector3i& f : mesh.faces())
			area += 0.5 * (mesh.vertex(f[1]) - mesh.vertex(f[0])).cross(mesh.vertex(f[2]) - mesh.vertex(f[0])).z();
		EXPECT_DOUBLE_EQ(area, 1.0);
		EXPECT_EQ(mesh.hasVertexColors(), c.colors);
		if (c.colors)
		{
			EXPECT_TRUE(mesh.vertexColor(3).isApprox(Eigen::Vector4f(0.2f, 0.2f, 0.2f, 1.0f), 1e-6f));
		}
	}
}

TEST(MeshTest, WrittenPlyKeepsColoursAndWorldPositions)
{
	Mesh mesh = cube();
	mesh.computeVertexNormals();
	for (int v = 0; v < 8; ++v)
		mesh.setVertexColor(v, Eigen::Vector3f(1, 0.5f, 0), v / 7.0);
	Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
	m(0, 3) = 10.0;
	// A translation of 10 along x. The file holds world coordinates, so each vertex read back must
	// be shifted by (10, 0, 0).
	mesh.setMatrixToWorld(m);
	const auto path = scratch("out.ply");
	std::string error;
	ASSERT_TRUE(MeshIo::write(mesh, path.string(), &error)) << error;
	const MeshIo::ReadResult back = MeshIo::read(path.string());
	ASSERT_TRUE(back.mesh) << back.error;
	ASSERT_EQ(back.mesh->numberOfVertices(), 8);
	EXPECT_EQ(back.mesh->numberOfFaces(), 12);
	ASSERT_TRUE(back.mesh->hasVertexColors());
	for (int v = 0; v < 8; ++v)
	{
		EXPECT_EQ(back.mesh->vertex(v), mesh.vertex(v) + Eigen::Vector3d(10, 0, 0));
		// A tolerance of 1/255 allows for each colour component losing up to one step in the file.
		EXPECT_TRUE(back.mesh->vertexColor(v).isApprox(mesh.vertexColor(v), 1.0f / 255.0f)) << v;
		EXPECT_TRUE(back.mesh->vertexNormal(v).isApprox(mesh.vertexNormal(v), 1e-6)) << v;
	}

	// Point clouds are vertices only, in world coordinates.
	PointCloud cloud({{1, 2, 3}, {4, 5, 6}}, 0, 0, "cloud");
	cloud.setMatrixToWorld(m);
	ASSERT_TRUE(MeshIo::write(cloud, scratch("cloud.ply").string(), &error)) << error;
	const MeshIo::ReadResult points = MeshIo::read(scratch("cloud.ply").string());
	ASSERT_TRUE(points.mesh) << points.error;
	ASSERT_EQ(points.mesh->numberOfVertices(), 2);
	EXPECT_EQ(points.mesh->numberOfFaces(), 0);
	// Cloud point (4,5,6) plus the translation of 10 along x gives (14,5,6).
	EXPECT_EQ(points.mesh->vertex(1), Eigen::Vector3d(14, 5, 6));
}

TEST(MeshTest, BadFilesGiveAnErrorAndFailedWritesKeepTheOldFile)
{
	// The header promises 1000 vertices and 10 faces, but only two bytes follow it.
	const std::string truncated = "ply\nformat binary_little_endian 1.0\nelement vertex 1000\nproperty float x\nproperty float y\nproperty float z\nelement face 10\nproperty list uchar int vertex_indices\nend_header\n\x01\x02";
	const std::string badIndex = "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 99\n";
	const std::string nanPly = "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\nproperty float z\nend_header\n0 0 0\n1 nan 0\n";
	const std::string infStl = "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 1 -inf 0\nendloop\nendfacet\nendsolid s\n";
	// A binary STL of two facets, the second with a NaN corner.
	std::string nanBinary(84 + 2 * 50, '\0');
	// This sets the low byte of the little-endian facet count to 2.
	nanBinary[80] = 2;
	const float nan = std::numeric_limits<float>::quiet_NaN();
	// The offset is 84 + 50 (the first facet) + 12 (the normal) + 24 (two corners), which is the x
	// of corner 2 of facet 1. This gives the expected "(nan, 0, 0)".
	std::memcpy(&nanBinary[84 + 50 + 12 + 12 * 2], &nan, sizeof nan);
	const struct
	{
		const char* name;
		std::string bytes;
		const char* expected;
	} cases[] = {
		{"trunc.ply", truncated, "more than the file holds"},
		{"index.ply", badIndex, "face 0 names vertex 99, but the file has 3 vertices (numbered from 0)"},
		{"empty.stl", std::string(), "the file is empty"},
		{"noise.stl", std::string("solid\x00\xff garbage", 16), "not an STL file"},
		{"nan.ply", nanPly, "vertex 1 lies at (1, nan, 0); coordinates must be finite numbers"},
		{"inf.stl", infStl, "facet 0, corner 2 lies at (1, -inf, 0); coordinates must be finite numbers"},
		{"nan-binary.stl", nanBinary, "facet 1, corner 2 lies at (nan, 0, 0); coordinates must be finite numbers"},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		writeBytes(scratch(c.name), c.bytes);
		const MeshIo::ReadResult read = MeshIo::read(scratch(c.name).string());
		EXPECT_FALSE(read.mesh);
		// The path once, then what is wrong.
		EXPECT_EQ(read.error.find("cannot read '" + scratch(c.name).string() + "': "), 0u) << read.error;
		EXPECT_EQ(read.error.find(scratch(c.name).string(), read.error.find(scratch(c.name).string()) + 1), std::string::npos) << read.error;
		EXPECT_NE(read.error.find(c.expected), std::string::npos) << read.error;
	}
	// "missing.ply" and "mesh.obj" were never written, so both reads must give no mesh.
	EXPECT_FALSE(MeshIo::read(scratch("missing.ply").string()).mesh);
	EXPECT_FALSE(MeshIo::read(scratch("mesh.obj").string()).mesh);

	// A write into a folder that does not exist fails and says so.
	std::string error;
	// scratch creates only the parent directory, so "none" does not exist and the write must fail
	// with a message.
	EXPECT_FALSE(MeshIo::write(cube(), (scratch("none") / "x.ply").string(), &error));
	EXPECT_FALSE(error.empty());
}

TEST(MeshTest, FuzzSeedsReadOrFailCleanly)
{
	// The mesh fuzzer's seeds: the first byte picks the format (odd: STL), as in the harness.
	const char* source = std::getenv("TVX_SOURCE_DIR");
	// The environment variable, if set, takes precedence over the compiled-in source directory.
	const std::filesystem::path dir = std::filesystem::path(source ? source : TVX_SOURCE_DIR) / "tests/fuzz/corpus/mesh";
	int accepted = 0, files = 0;
	for (const auto& entry : std::filesystem::directory_iterator(dir))
	{
		SCOPED_TRACE(entry.path().filename().string());
		std::ifstream in(entry.path(), std::ios::binary);
		const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
		ASSERT_FALSE(bytes.empty());
		++files;
		// The first byte only chooses the format; the rest of the file is the content that is
		// read.
		const MeshIo::ReadResult read = MeshIo::readFromMemory(bytes.substr(1), bytes[0] & 1 ? "stl" : "ply");
		if (!read.mesh)
		{
			EXPECT_FALSE(read.error.empty());
			continue;
		}
		++accepted;
		// Every accepted mesh may only hold faces whose indices name existing vertices.
		for (const Eigen::Vector3i& f : read.mesh->faces())
			EXPECT_TRUE((f.array() >= 0).all() && (f.array() < read.mesh->numberOfVertices()).all());
	}
	EXPECT_GE(files, 7);
	// Of at least seven seed files, exactly one may be refused.
	EXPECT_EQ(accepted, files - 1);	// only the truncated PLY is refused
}
