// GraphToLabelMapBench.cpp - rasterises the centerline graph of a vessel-tree phantom into an N^3
// label grid: the CPU rasteriser on one thread and on all threads, and the compute-shader path.
//
//   GraphToLabelMapBench N OUT_DIR
//
// Writes OUT_DIR/phantomN.txt (one edge per line: end points in voxel indices and the radius in
// voxels) and OUT_DIR/labelN.raw (the label grid, x fastest), and prints one JSON line per case
// with the best of three wall times and voxels per second. graph_to_label_compare.py runs it beside
// a numpy/scipy rasteriser.
#include "extraction/EdgeRasterizer.h"
#include "extraction/GraphToLabelMapAlgorithm.h"
#include "graph/Graph.h"
#include "plugin/TervanixGraphRepository.h"
#include "sdk/core/Log.h"
#include "sdk/core/ThreadPool.h"
#include "sdk/gl/wrap/Context.h"
#include "sdk/gl/wrap/VersionInfo.h"
#include "sdk/lib/Resource.h"
#include "sdk/lib/SharedImageSet.h"

#include <Eigen/Geometry>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace Tervanix;

namespace
{
	struct Edge
	{
		Eigen::Vector3d a;
		Eigen::Vector3d b;
		double radius;
	};

	/// A branching tree from the bottom centre upwards: each branch a chain of edges about 2 voxels long (as a
	/// centerline extraction gives them), radius shrinking by a factor 0.75 per generation.
	std::vector<Edge> phantom(int n)
	{
		std::mt19937 random(7);
		std::uniform_real_distribution<double> jitter(-1.0, 1.0);
		std::vector<Edge> edges;
		const double scale = n / 256.0;
		std::function<void(Eigen::Vector3d, Eigen::Vector3d, double, double, int)> branch = [&](Eigen::Vector3d p, Eigen::Vector3d dir, double length, double radius, int generation) {
			const int pieces = std::max(1, int(length / 2.0));
			for (int i = 0; i < pieces; ++i)
			{
				dir = (dir + 0.08 * Eigen::Vector3d(jitter(random), jitter(random), jitter(random))).normalized();
				const Eigen::Vector3d q = p + dir * (length / pieces);
				edges.push_back({p, q, radius});
				p = q;
			}
			if (generation == 0 || radius < 0.8)
				return;
			const Eigen::Vector3d side = dir.cross(Eigen::Vector3d(jitter(random), jitter(random), jitter(random))).normalized();
			for (double sign : {-1.0, 1.0})
				branch(p, (dir + 0.9 * sign * side).normalized(), 0.72 * length, 0.75 * radius, generation - 1);
		};
		branch(Eigen::Vector3d(n / 2.0, n / 2.0, 4.0), Eigen::Vector3d(0, 0, 1), 0.3 * n, 9.0 * scale, 9);
		// Keep what lies in the grid's interior box; the rest is clipped by the rasterisers anyway.
		return edges;
	}

	template <typename F>
	double bestOfThree(F&& f)
	{
		double best = 1e300;
		for (int i = 0; i < 3; ++i)
		{
			const auto t0 = std::chrono::steady_clock::now();
			f();
			best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
		}
		return best;
	}
}

int main(int argc, char** argv)
{
	if (argc != 3)
	{
		std::fprintf(stderr, "usage: %s N OUT_DIR\n", argv[0]);
		return 2;
	}
	const int n = std::atoi(argv[1]);
	const std::string dir = argv[2];
	const std::vector<Edge> edges = phantom(n);

	// Graph in world coordinates of a grid of spacing 1 centred on the origin: world = index - (n - 1) / 2.
	Graph graph(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	const Eigen::Vector3d shift = Eigen::Vector3d::Constant((n - 1) / 2.0);
	std::ofstream text(dir + "/phantom" + std::to_string(n) + ".txt");
	unsigned long previous = 0;
	Eigen::Vector3d previousEnd(-1e9, -1e9, -1e9);
	for (const Edge& e : edges)
	{
		const unsigned long a = e.a == previousEnd ? previous : graph.addNode(Graph::NodeInfo(e.a - shift, {}));
		const unsigned long b = graph.addNode(Graph::NodeInfo(e.b - shift, {}));
		Graph::EdgeInfo info;
		info.features = {2.0 * e.radius};
		graph.addEdge(a, b, info);
		previous = b;
		previousEnd = e.b;
		text << e.a.x() << ' ' << e.a.y() << ' ' << e.a.z() << ' ' << e.b.x() << ' ' << e.b.y() << ' ' << e.b.z() << ' ' << e.radius << '\n';
	}
	text.close();

	ImageDescriptor descriptor(ImageDescriptor::UnsignedByte, Vector3i64(n, n, n), 1);
	const ImageDescriptorWorld target(descriptor);
	const double voxels = double(n) * n * n;
	Log::Capture quiet;

	auto report = [&](const char* name, int threads, double seconds) {
		std::printf("{\"case\": \"%s\", \"n\": %d, \"edges\": %zu, \"threads\": %d, \"seconds\": %.4f, \"voxelsPerSecond\": %.4g}\n", name, n, edges.size(), threads, seconds, voxels / seconds);
		std::fflush(stdout);
	};

	// The CPU rasteriser with a chosen thread count: the algorithm's own inputs, built as compute() builds them.
	std::vector<Eigen::Vector4f> nodes;
	graph.forEachNode([&](unsigned long, const Graph::NodeInfo& info) { nodes.emplace_back(float(info.position.x()), float(info.position.y()), float(info.position.z()), 0.0f); });
	std::vector<Eigen::Vector2i> indices;
	std::vector<float> radii;
	graph.forEachEdge([&](const Graph::EdgeInfo& e, unsigned long a, unsigned long b) {
		indices.emplace_back(int(a - 1), int(b - 1));
		radii.push_back(float(0.5 * e.features[0]));
	});
	const detail::EdgeRasterizer rasterizer(nodes, indices, radii, int(indices.size()), target.dimensions(), target.worldToPixelMatrix(), Eigen::Vector3d::Ones(), 1.0f, detail::EdgeRasterizer::Shape::Centerline);
	const int all = Threading::hardwareThreads();
	report("cpu", 1, bestOfThree([&] { rasterizer.rasterize(1); }));
	report("cpu", all, bestOfThree([&] { rasterizer.rasterize(all); }));

	// The whole algorithm, CPU and GPU, as the host runs it.
	std::shared_ptr<SharedImage> label;
	auto run = [&](bool forceCPU) {
		GraphToLabelMapAlgorithm algorithm(graph, target);
		algorithm.m_forceCPU = forceCPU;
		algorithm.compute();
		if (algorithm.status() != Algorithm::Success)
			throw std::runtime_error("rasterisation failed: " + (quiet.messages().empty() ? std::string() : quiet.messages().back().text));
		label = algorithm.output()->getShared(0);
	};
	report("algorithmCpu", all, bestOfThree([&] { run(true); }));
	const auto cpuLabel = label;
	{
		std::ofstream raw(dir + "/label" + std::to_string(n) + ".raw", std::ios::binary);
		raw.write(reinterpret_cast<const char*>(cpuLabel->typedMem<unsigned char>()->pointer()), std::streamsize(voxels));
	}
	// The plug-in's repository serves the compute shader, as after the plug-in's start-up.
	Repository_TervanixGraph repository;
	Resource::addRepository(&repository);
	std::string reason;
	if (GL::Context::makeSharedCurrent(&reason) && GL::versionInfo().atLeast(4, 3))
	{
		// The labels stay in a texture; reading them into memory, as a host that saves them does,
		// also waits for the GPU to finish.
		report("algorithmGpu", all, bestOfThree([&] {
			run(false);
			label->mem();
		}));
		const auto* a = cpuLabel->typedMem<unsigned char>();
		const auto* b = label->typedMem<unsigned char>();
		std::int64_t differ = 0;
		for (std::int64_t i = 0; i < a->numElements(); ++i)
			differ += a->pointer()[i] != b->pointer()[i];
		std::printf("{\"case\": \"gpuEqualsCpu\", \"n\": %d, \"differingVoxels\": %lld, \"renderer\": \"%s\"}\n", n, static_cast<long long>(differ), GL::versionInfo().renderer.c_str());
	}
	else
		std::printf("{\"case\": \"algorithmGpu\", \"n\": %d, \"skipped\": \"%s\"}\n", n, reason.c_str());
	return 0;
}
