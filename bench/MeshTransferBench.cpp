// MeshTransferBench.cpp - the mesh transfer at full size: a vessel-like tree of 10^5 nodes with
// diameters and a tube mesh of 10^6 vertices around it. Times the whole compute() and, apart, the
// k-d tree build plus one sorted radius query per vertex; writes the nodes, the query points and
// the radius for bench/mesh_transfer_compare.py, which runs scipy's cKDTree on the same points.
//
//   MeshTransferBench [OUT_DIR]
#include "algorithms/TransferGraphFeatureToMeshAlgorithm.h"
#include "sdk/lib/Mesh.h"
#include "sdk/lib/MeshIo.h"
#include "sdk/lib/NearestNeighborSearch.h"

#include <Eigen/Geometry>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

using namespace Tervanix;

namespace
{
	constexpr int kNodes = 100000;
	constexpr int kRing = 5;  // vertices per ring; two rings per edge give 10^6 vertices

	double seconds(std::chrono::steady_clock::time_point since)
	{
		return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
	}

	void writeDoubles(const std::string& path, const std::vector<Eigen::Vector3d>& points)
	{
		std::ofstream out(path, std::ios::binary);
		for (const Eigen::Vector3d& p : points)
			out.write(reinterpret_cast<const char*>(p.data()), 3 * sizeof(double));
	}
}

int main(int argc, char** argv)
{
	const std::string outDir = argc > 1 ? argv[1] : ".";
	std::mt19937 random(7);
	std::normal_distribution<double> wobble(0.0, 0.15);
	std::uniform_real_distribution<double> unit(0.0, 1.0);

	// A tree of unit steps that branches now and then; the diameter shrinks along each branch.
	Graph graph(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	std::vector<Eigen::Vector3d> position{Eigen::Vector3d::Zero()};
	std::vector<Eigen::Vector3d> direction{Eigen::Vector3d::UnitX()};
	std::vector<double> diameter{6.0};
	graph.addNode(Graph::NodeInfo(position[0], {}));
	Mesh mesh;
	for (int i = 1; i < kNodes; ++i)
	{
		const int parent = unit(random) < 0.025 ? static_cast<int>(unit(random) * i) : i - 1;
		Eigen::Vector3d d = direction[static_cast<std::size_t>(parent)] + Eigen::Vector3d(wobble(random), wobble(random), wobble(random));
		d.normalize();
		const Eigen::Vector3d from = position[static_cast<std::size_t>(parent)];
		position.push_back(from + d);
		direction.push_back(d);
		diameter.push_back(std::max(0.5, diameter[static_cast<std::size_t>(parent)] * (parent == i - 1 ? 0.9995 : 0.7)));
		const unsigned long id = graph.addNode(Graph::NodeInfo(position.back(), {}));
		Graph::EdgeInfo edge;
		edge.features = {diameter.back()};
		graph.addEdge(static_cast<unsigned long>(parent + 1), id, edge);

		// A short tube around the edge: a ring at each end, triangles facing outwards.
		const Eigen::Vector3d e1 = d.unitOrthogonal();
		const Eigen::Vector3d e2 = d.cross(e1);
		const double r = 0.5 * diameter.back();
		const int base = mesh.numberOfVertices();
		for (const Eigen::Vector3d& centre : {from, position.back()})
			for (int s = 0; s < kRing; ++s)
			{
				const double a = 2.0 * std::numbers::pi * s / kRing;
				mesh.addVertex(centre + r * (std::cos(a) * e1 + std::sin(a) * e2));
			}
		for (int s = 0; s < kRing; ++s)
		{
			const int a = base + s, b = base + (s + 1) % kRing;
			mesh.addFace({a, b, a + kRing});
			mesh.addFace({b, b + kRing, a + kRing});
		}
	}
	std::printf("graph: %d nodes, %d edges; mesh: %d vertices, %d faces\n", graph.numNodes(), graph.numEdges(), mesh.numberOfVertices(), mesh.numberOfFaces());

	TransferGraphFeatureToMeshAlgorithm algorithm(graph, mesh);
	algorithm.m_edgeFeatureName.setValue(std::string("diameter"));
	auto start = std::chrono::steady_clock::now();
	algorithm.compute();
	const double total = seconds(start);
	int coloured = 0;
	for (int v = 0; v < mesh.numberOfVertices(); ++v)
		coloured += mesh.vertexColor(v).x() > 0.0f;
	std::printf("transfer compute: %.3f s (status %d, %d vertices coloured above the minimum)\n", total, algorithm.status(), coloured);

	// The search alone, as the transfer runs it: all nodes with edges, one sorted radius query per vertex.
	const double radius = 0.9 * algorithm.maximum();
	start = std::chrono::steady_clock::now();
	NearestNeighborSearch search;
	search.buildIndex<double, 3>(position);
	const double build = seconds(start);
	start = std::chrono::steady_clock::now();
	std::vector<int> found;
	std::size_t pairs = 0;
	for (int v = 0; v < mesh.numberOfVertices(); ++v)
	{
		search.findNearestNeighborsRadius(mesh.vertex(v), radius, found);
		pairs += found.size();
	}
	const double query = seconds(start);
	std::printf("nanoflann: build %.3f s, %d sorted radius queries (r = %.3f) %.3f s, %zu pairs\n", build, mesh.numberOfVertices(), radius, query, pairs);

	// The coloured mesh through the host's PLY writer and reader.
	const std::string ply = outDir + "/mesh_transfer_coloured.ply";
	start = std::chrono::steady_clock::now();
	const bool written = MeshIo::write(mesh, ply);
	const double writeTime = seconds(start);
	start = std::chrono::steady_clock::now();
	const MeshIo::ReadResult back = MeshIo::read(ply);
	const double readTime = seconds(start);
	std::printf("binary PLY of the coloured mesh: write %.3f s (%s), read %.3f s (%d vertices)\n", writeTime, written ? "ok" : "failed", readTime, back.mesh ? back.mesh->numberOfVertices() : -1);

	writeDoubles(outDir + "/mesh_transfer_nodes.bin", position);
	writeDoubles(outDir + "/mesh_transfer_vertices.bin", mesh.vertices());
	std::ofstream(outDir + "/mesh_transfer_radius.txt") << radius << " " << pairs << "\n";
	std::printf("RESULT total=%.4f build=%.4f query=%.4f pairs=%zu\n", total, build, query, pairs);
	return 0;
}
