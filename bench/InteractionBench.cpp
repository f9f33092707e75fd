// InteractionBench.cpp - what a mouse move costs while a graph is edited: the manipulator with the
// four editing tools hands one move to each Passive tool (two node picks, two circle tests) on a
// 3-D graph in a perspective view and in a flat graph in an orthographic view.
#include "graph/Graph.h"
#include "gui/DrawGraphInteraction.h"
#include "gui/GraphManipulator.h"
#include "gui/MoveNodeInteraction.h"
#include "gui/NodesWithinRadiusInteraction.h"
#include "sdk/gl/draw/ViewState.h"

#include <QMouseEvent>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

using namespace Tervanix;

namespace
{
	/// Nodes spread over a 200-unit cube around the origin, as a chain.
	std::unique_ptr<Graph> randomGraph(long nodes, Graph::Dimension dimension)
	{
		auto graph = std::make_unique<Graph>(Graph::Type::Undirected, dimension);
		std::mt19937 random(7);
		std::uniform_real_distribution<double> coordinate(-100.0, 100.0);
		unsigned long previous = 0;
		for (long i = 0; i < nodes; ++i)
		{
			const unsigned long id = graph->addNode(Graph::NodeInfo(Eigen::Vector3d(coordinate(random), coordinate(random), dimension == Graph::Dimension::TwoD ? 0.0 : coordinate(random)), {}));
			if (previous)
				graph->addEdge(previous, id, {});
			previous = id;
		}
		return graph;
	}

	void mouseMove(benchmark::State& state, Graph::Dimension dimension)
	{
		const std::unique_ptr<Graph> graph = randomGraph(state.range(0), dimension);
		const GL::ViewState view = dimension == Graph::Dimension::ThreeD
			? GL::ViewState::perspective(Eigen::Vector3d(0, -400, 100), Eigen::Vector3d::Zero(), Eigen::Vector3d::UnitZ(), 30.0, 1024, 768, 200.0, 700.0)
			: GL::ViewState::orthographic(Eigen::Vector3d(0, 0, 300), Eigen::Vector3d::Zero(), Eigen::Vector3d::UnitY(), 220.0, 1024, 768, 50.0);
		GraphManipulator manipulator(*graph);
		std::vector<std::shared_ptr<GraphManipulator::Interaction>> tools = {std::make_shared<DrawGraphInteraction>(), std::make_shared<MoveNodeInteraction>(), std::make_shared<MoveNodesInteraction>(), std::make_shared<DeleteNodesInteraction>()};
		for (const auto& tool : tools)
		{
			tool->setGraph(graph.get());
			manipulator.addInteraction(tool);
		}
		int x = 0;
		for (auto _ : state)
		{
			QMouseEvent move(QEvent::MouseMove, QPointF(300 + (x++ % 400), 384), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
			benchmark::DoNotOptimize(manipulator.viewEvent(&move, view));
		}
		state.counters["nodes"] = static_cast<double>(state.range(0));
	}
}

BENCHMARK_CAPTURE(mouseMove, graph3D, Graph::Dimension::ThreeD)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(mouseMove, graph2D, Graph::Dimension::TwoD)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
