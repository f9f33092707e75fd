// fuzz_mesh_reader.cpp - feeds arbitrary bytes to the PLY and STL readers (the first byte picks
// the format); every mesh they accept must index only its own vertices.
#include "sdk/lib/Mesh.h"
#include "sdk/lib/MeshIo.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	if (size == 0)
		return 0;
	const std::string extension = data[0] & 1 ? "stl" : "ply";
	const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
	const Tervanix::MeshIo::ReadResult result = Tervanix::MeshIo::readFromMemory(bytes, extension);
	if (result.mesh)
	{
		const Tervanix::Mesh& mesh = *result.mesh;
		for (const Eigen::Vector3i& f : mesh.faces())
			for (int k = 0; k < 3; ++k)
				if (f[k] < 0 || f[k] >= mesh.numberOfVertices())
				{
					std::fprintf(stderr, "face names vertex %d of %d\n", f[k], mesh.numberOfVertices());
					std::abort();
				}
	}
	else if (result.error.empty())
		std::abort();
	return 0;
}
