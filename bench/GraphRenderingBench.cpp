// GraphRenderingBench.cpp - drawing a vessel-like tree of 10^5 and 10^6 edges, coloured by
// its diameter, into a 1920x1080 framebuffer on the headless context (llvmpipe on CI machines).
//
//   DrawFrame           one full frame: vertex arrays rebuilt from the graph, uploaded, points and
//                       lines rasterised, glFinish; the rate counter "fps" is frames per second
//                       of wall-clock time (llvmpipe rasterises on its own threads)
//   RebuildAfterFeature the colour feature switched (diameter <-> length), the mapper rebuilt for
//                       the new range, and one draw into a 1x1 viewport: the vertex-buffer rebuild
//                       with next to no rasterisation
//   BuildVertexArrays   the point and line arrays alone, coloured by the diameter, as every draw
//                       builds them; "edges" turns the times into times per edge (CPU: the
//                       calling thread's, the one the frame waits for with the helpers); the
//                       second argument sets the nodes per range (0: the default); run under
//                       taskset -c N, the real time is the work of all threads together
//   WalkNodes           the graph's own walk over its nodes (positions read), which the rebuild
//                       makes once on the calling thread: the floor under its cost
//
// Goal: 10^5 edges at >= 10 frames per second on llvmpipe, lines and points smoothed; the arrays'
// cost per edge the same at 10^5 and 10^6 edges.

#include "gui/GlGraph.h"
#include "graph/Graph.h"
#include "gui/GraphDataController.h"
#include "gui/GraphVertexArrays.h"

#include "sdk/gl/wrap/Context.h"
#include "sdk/gl/wrap/Framebuffer.h"
#include "sdk/gl/scene/GlVolumeView.h"
#include "sdk/gl/draw/InstanceManager.h"
#include "sdk/gl/wrap/OpenGL.h"

#include <Eigen/Geometry>
#include <benchmark/benchmark.h>

#include <cmath>
#include <iostream>
#include <map>
#include <memory>
#include <random>

using namespace Tervanix;

namespace
{
	// A vessel-like tree: branches of 20 segments that wander a little and split in two at their
	// end, diameters shrinking along the way; a "length" feature per edge. Grown breadth-first
	// until it has the asked number of edges.
	std::unique_ptr<Graph> makeTree(int edges)
	{
		auto g = std::make_unique<Graph>(Graph::Type::Undirected, Graph::Dimension::ThreeD);
		g->addEdgeFeatureDescriptors({{"length", 0.0}});
		std::mt19937 random(11);
		std::uniform_real_distribution<double> wander(-0.3, 0.3);
		struct Tip
		{
			unsigned long node;
			Eigen::Vector3d position;
			Eigen::Vector3d direction;
			double diameter;
		};
		std::vector<Graph::EdgeToAdd> list;
		list.reserve(static_cast<std::size_t>(edges));
		std::vector<Tip> tips{{g->addNode(Graph::NodeInfo(Eigen::Vector3d::Zero(), {})), Eigen::Vector3d::Zero(), Eigen::Vector3d(0, 0, 1), 10.0}};
		for (std::size_t t = 0; t < tips.size() && static_cast<int>(list.size()) < edges; ++t)
		{
			Tip tip = tips[t];
			for (int i = 0; i < 20 && static_cast<int>(list.size()) < edges; ++i)
			{
				tip.direction = (tip.direction + Eigen::Vector3d(wander(random), wander(random), wander(random))).normalized();
				const Eigen::Vector3d p = tip.position + tip.direction;
				const unsigned long id = g->addNode(Graph::NodeInfo(p, {}));
				tip.diameter = std::max(0.5, tip.diameter * 0.998);
				list.push_back({tip.node, id, Graph::EdgeInfo{{tip.diameter, 1.0}, {}}});
				tip.node = id;
				tip.position = p;
			}
			const Eigen::Vector3d side = tip.direction.unitOrthogonal();
			for (double s : {-1.0, 1.0})
				tips.push_back({tip.node, tip.position, (tip.direction + s * 0.8 * side).normalized(), tip.diameter * 0.8});
		}
		g->addEdges(std::move(list));
		return g;
	}

	struct Scene
	{
		std::unique_ptr<Graph> graph;
		std::unique_ptr<GlGraph> object;
		GlVolumeView view;
	};

	Scene& scene(int edges)
	{
		static std::map<int, std::unique_ptr<Scene>> scenes;
		auto& s = scenes[edges];
		if (!s)
		{
			s = std::make_unique<Scene>();
			s->graph = makeTree(edges);
			auto& options = s->graph->components().getOrCreate<GlGraph::DisplayOptions>();
			options.featureColorMapOptions->edgeFeatureName.setValue(std::string("diameter"));
			options.featureColorMapOptions->colormap.setValue(GlColormap::Preset::Viridis);
			s->graph->components().getOrCreate<GraphDataController::FeatureColorMapper>(GlColormap::Preset::Viridis, 256, 0.5, 10.0);
			s->object = std::make_unique<GlGraph>(s->graph.get());
			s->view.setViewportSize(1920, 1080);
			s->view.addObject(s->object.get());
			s->view.fitToBounds(s->graph->bounds());
		}
		return *s;
	}

	void DrawFrame(benchmark::State& state)
	{
		Scene& s = scene(static_cast<int>(state.range(0)));
		GL::Framebuffer framebuffer(1920, 1080);
		framebuffer.bind();
		for (auto _ : state)
		{
			s.view.render();
			glFinish();
		}
		framebuffer.release();
		state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
		state.counters["lineVertices"] = static_cast<double>(s.object->lastDraw().lineVertices);
	}

	void RebuildAfterFeature(benchmark::State& state)
	{
		Scene& s = scene(static_cast<int>(state.range(0)));
		GL::Framebuffer framebuffer(1, 1);
		framebuffer.bind();
		const GL::ViewState full = s.view.viewState();
		GL::ViewState tiny = full;
		tiny.setViewport(Eigen::Vector4i(0, 0, 1, 1));
		s.view.setViewState(tiny);
		auto& options = s.graph->components().getOrCreate<GlGraph::DisplayOptions>();
		auto& mapper = s.graph->components().getOrCreate<GraphDataController::FeatureColorMapper>();
		bool byLength = false;
		for (auto _ : state)
		{
			byLength = !byLength;
			const std::string feature = byLength ? "length" : "diameter";
			options.featureColorMapOptions->edgeFeatureName.setValue(feature);
			const auto [lo, hi] = computeFeatureRange(s.graph.get(), feature, detail::FeatureKind::Edge);
			mapper.update(GlColormap::Preset::Viridis, 256, lo, hi);
			s.view.render();
			glFinish();
		}
		s.view.setViewState(full);
		options.featureColorMapOptions->edgeFeatureName.setValue(std::string("diameter"));
		framebuffer.release();
	}

	void BuildVertexArrays(benchmark::State& state)
	{
		Scene& s = scene(static_cast<int>(state.range(0)));
		const Graph& graph = *s.graph;
		const auto& mapper = s.graph->components().getOrCreate<GraphDataController::FeatureColorMapper>();
		detail::GraphVertexArrays::Settings settings;
		settings.points = true;
		settings.pointColor = Eigen::Vector4f(1, 0, 0, 1);
		settings.lines = true;
		settings.edgeFeature = *graph.getEdgeFeatureIdx("diameter");
		settings.mapper = [&mapper]() -> const GraphDataController::FeatureColorMapper& { return mapper; };
		// Arg 1: nodes per range (0: the default).
		detail::GraphVertexArrays arrays = state.range(1) ? detail::GraphVertexArrays(static_cast<std::size_t>(state.range(1))) : detail::GraphVertexArrays();
		for (auto _ : state)
		{
			arrays.build(graph, settings);
			benchmark::DoNotOptimize(arrays.lines().positions.data());
		}
		state.counters["edges"] = static_cast<double>(graph.numEdges());
		state.counters["lineVertices"] = static_cast<double>(arrays.lines().positions.size());
	}

	// The floor under BuildVertexArrays: the graph's own walk over its nodes in id order,
	// reading each position, which every rebuild makes once on the calling thread.
	void WalkNodes(benchmark::State& state)
	{
		Scene& s = scene(static_cast<int>(state.range(0)));
		for (auto _ : state)
		{
			Eigen::Vector3d sum = Eigen::Vector3d::Zero();
			s.graph->forEachNode([&sum](unsigned long, const Graph::NodeInfo& node) { sum += node.position; });
			benchmark::DoNotOptimize(sum);
		}
		state.counters["nodes"] = static_cast<double>(s.graph->numNodes());
	}
}

BENCHMARK(DrawFrame)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(RebuildAfterFeature)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BuildVertexArrays)->ArgsProduct({{100000, 1000000}, {0}})->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(WalkNodes)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

int main(int argc, char** argv)
{
	std::string reason;
	if (!GL::Context::makeSharedCurrent(&reason))
	{
		std::cerr << "GraphRenderingBench: no OpenGL context: " << reason << "\n";
		return 1;
	}
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	GL::InstanceManagerBase::clear();
	return 0;
}
