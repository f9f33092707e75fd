// ComputeDiametersBench.cpp - diameter measurement on a 256^3 label image holding a tree of
// cylinders (radii 10 down to 2 voxels), its graph sampled like a skeleton (an edge every 2 voxels):
// the ring search (computeDiameters), the vessel diameter (computeVesselDiameters) and the ring
// search on an image that is foreground everywhere, where every search runs to the image's border.
// The counter "per_edge" is the time per edge.
#include "graph/ComputeCommonGraphFeaturesAlgorithm.h"
#include "sdk/lib/SharedImage.h"
#include "sdk/lib/TypedImage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace Tervanix;

namespace
{
	constexpr std::int64_t s_side = 256;

	struct Branch
	{
		Eigen::Vector3d a, b;
		double radius;
	};

	/// A binary tree grown from a trunk along z, in pixel coordinates of the 256^3 volume: every
	/// branch splits into two thinner, shorter ones, turned apart about alternating axes.
	std::vector<Branch> makeTree()
	{
		std::vector<Branch> branches;
		struct Tip
		{
			Eigen::Vector3d from, direction;
			double radius, length;
		};
		std::vector<Tip> tips{{{128, 128, 20}, {0, 0, 1}, 10.0, 70.0}};
		for (int level = 0; level < 5; ++level)
		{
			std::vector<Tip> next;
			for (const Tip& t : tips)
			{
				const Eigen::Vector3d to = t.from + t.length * t.direction;
				branches.push_back({t.from, to, t.radius});
				const Eigen::Vector3d side = (level % 2 == 0 ? Eigen::Vector3d(1, 0, 0) : Eigen::Vector3d(0, 1, 0));
				for (double sign : {-1.0, 1.0})
				{
					const Eigen::Vector3d d = (t.direction + 0.8 * sign * side).normalized();
					next.push_back({to, d, std::max(2.0, t.radius * 0.75), t.length * 0.7});
				}
			}
			tips = std::move(next);
		}
		return branches;
	}

	double distanceToSegment(const Eigen::Vector3d& p, const Eigen::Vector3d& a, const Eigen::Vector3d& b)
	{
		const Eigen::Vector3d ab = b - a;
		const double t = std::clamp((p - a).dot(ab) / ab.squaredNorm(), 0.0, 1.0);
		return (p - (a + t * ab)).norm();
	}

	struct Scene
	{
		std::shared_ptr<SharedImage> tree;
		std::shared_ptr<SharedImage> full;
		std::unique_ptr<Graph> graph;
	};

	const Scene& scene()
	{
		static const Scene s = [] {
			Scene s;
			const std::vector<Branch> branches = makeTree();
			auto tree = TypedImage<unsigned char>::zeros(Vector3i64(s_side, s_side, s_side), 1);
			for (const Branch& br : branches)
			{
				Eigen::Vector3d lo = br.a.cwiseMin(br.b).array() - br.radius - 1;
				Eigen::Vector3d hi = br.a.cwiseMax(br.b).array() + br.radius + 1;
				lo = lo.cwiseMax(Eigen::Vector3d::Zero());
				hi = hi.cwiseMin(Eigen::Vector3d::Constant(s_side - 1));
				for (auto z = std::int64_t(lo.z()); z <= std::int64_t(hi.z()); ++z)
					for (auto y = std::int64_t(lo.y()); y <= std::int64_t(hi.y()); ++y)
						for (auto x = std::int64_t(lo.x()); x <= std::int64_t(hi.x()); ++x)
							if (distanceToSegment(Eigen::Vector3d(double(x), double(y), double(z)), br.a, br.b) <= br.radius)
								tree->at(x, y, z) = 1;
			}
			s.tree = std::make_shared<SharedImage>(std::shared_ptr<MemImage>(std::move(tree)));
			auto full = TypedImage<unsigned char>::zeros(Vector3i64(s_side, s_side, s_side), 1);
			full->fill(1);
			s.full = std::make_shared<SharedImage>(std::shared_ptr<MemImage>(std::move(full)));

			// The graph in image coordinates (the images sit at the identity, spacing 1).
			const Eigen::Vector3d toImage = Eigen::Vector3d::Constant(-(s_side - 1) * 0.5);
			s.graph = std::make_unique<Graph>(Graph::Type::Undirected, Graph::Dimension::ThreeD);
			for (const Branch& br : branches)
			{
				const int pieces = std::max(1, static_cast<int>((br.b - br.a).norm() / 2.0));
				unsigned long previous = s.graph->addNode({br.a + toImage, {}});
				for (int i = 1; i <= pieces; ++i)
				{
					const unsigned long next = s.graph->addNode({br.a + (br.b - br.a) * (double(i) / pieces) + toImage, {}});
					s.graph->addEdge(previous, next, {});
					previous = next;
				}
			}
			return s;
		}();
		return s;
	}

	void perEdge(benchmark::State& state, int edges)
	{
		state.counters["edges"] = edges;
		state.counters["per_edge"] = benchmark::Counter(double(edges), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
	}

	void BM_RingSearchTree(benchmark::State& state)
	{
		const Scene& s = scene();
		Graph g = *s.graph;
		for (auto _ : state)
			benchmark::DoNotOptimize(ComputeCommonGraphFeaturesAlgorithm::computeDiameters(g, *s.tree, false, 0.5));
		perEdge(state, g.numEdges());
	}

	void BM_VesselDiameterTree(benchmark::State& state)
	{
		const Scene& s = scene();
		Graph g = *s.graph;
		for (auto _ : state)
			benchmark::DoNotOptimize(ComputeCommonGraphFeaturesAlgorithm::computeVesselDiameters(g, *s.tree, true, 3, false, 0.5));
		perEdge(state, g.numEdges());
	}

	void BM_RingSearchForegroundEverywhere(benchmark::State& state)
	{
		// Every n-th edge of the tree, in an image without any background. Each call first finds the
		// solid blocks of the image once (a pass over all of its voxels), then every search passes
		// its rings through them up to the image's border.
		const Scene& s = scene();
		Graph g = *s.graph;
		const int stride = static_cast<int>(state.range(0));
		int k = 0;
		std::vector<std::pair<unsigned long, unsigned long>> drop;
		g.forEachEdge([&](const Graph::EdgeInfo&, unsigned long a, unsigned long b) {
			if (k++ % stride != 0)
				drop.emplace_back(a, b);
		});
		for (auto [a, b] : drop)
			g.removeEdge(a, b);
		for (auto _ : state)
			benchmark::DoNotOptimize(ComputeCommonGraphFeaturesAlgorithm::computeDiameters(g, *s.full, false, 0.5));
		perEdge(state, g.numEdges());
	}
}

BENCHMARK(BM_RingSearchTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VesselDiameterTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RingSearchForegroundEverywhere)->Arg(10)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
